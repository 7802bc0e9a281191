#pragma once

// An archiver that keeps what it was handed instead of writing files, for tests of the
// archive's callers; its writes report the failure a test sets.

#include "archive/MeetingArchiver.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QUuid>

class RecordingArchiver final : public MeetingArchiver
{
public:
    QString archiveRoot() const override { return QStringLiteral("/nonexistent/QuilletNotes"); }
    QFuture<WriteOutcome> archive(const Snapshot& snapshot) override
    {
        archived.append(snapshot);
        return QtFuture::makeReadyFuture(failure);
    }
    void backfill(const QList<Snapshot>& snapshots) override { backfills.append(snapshots); }
    QFuture<bool> remove(const QUuid& meetingId) override
    {
        removed.append(meetingId);
        return QtFuture::makeReadyFuture(true);
    }
    // What real records would hold: every meeting archived or backfilled here, minus removals.
    QFuture<QSet<QUuid>> recordedIds() override
    {
        QSet<QUuid> ids;
        for (const Snapshot& snapshot : std::as_const(archived))
            ids.insert(snapshot.id);
        for (const QList<Snapshot>& batch : std::as_const(backfills))
            for (const Snapshot& snapshot : batch)
                ids.insert(snapshot.id);
        for (const QUuid& id : std::as_const(removed))
            ids.remove(id);
        return QtFuture::makeReadyFuture(ids);
    }
    void adopt(const ImportedFiles& files) override { adopted.append(files); }
    void adoptEarlier(const QList<Snapshot>& snapshots, const QList<QUuid>&) override
    {
        adoptedEarlier.append(snapshots);
    }
    void writeIndex() override { ++indexWrites; }
    QFuture<void> idle() override { return QtFuture::makeReadyFuture(); }
    void setNotices(Notices told) override { notices = std::move(told); }

    // What every write reports; nothing: written.
    WriteOutcome failure;
    QList<Snapshot> archived;
    QList<QList<Snapshot>> backfills;
    QList<QUuid> removed;
    ImportedFiles adopted;
    // The snapshots handed over for meetings of an earlier store.
    QList<Snapshot> adoptedEarlier;
    int indexWrites = 0;
    // What the archive would call to tell the person something.
    Notices notices;
};

// The meetings of a batch the archive was handed, in no order.
inline QSet<QUuid> idsOf(const QList<MeetingArchiver::Snapshot>& snapshots)
{
    QSet<QUuid> ids;
    for (const MeetingArchiver::Snapshot& snapshot : snapshots)
        ids.insert(snapshot.id);
    return ids;
}
