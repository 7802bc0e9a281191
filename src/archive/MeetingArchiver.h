#pragma once

#include "archive/ArchiveTypes.h"
#include "archive/MeetingSnapshot.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class ArchiveWriter;
class Meeting;

// Mirrors every meeting as a markdown file under the user's home folder, with an
// "index.json" that maps each meeting's identifier to its file. Callers on the main thread
// take a Snapshot and hand it over; the file work then runs elsewhere, one job after another
// in the order they were queued, so the caller never waits for the disk and no record ever
// leaves the main thread. Failures are logged; a write's future tells its caller the outcome.
//
// The archive knows its own files by what it wrote, kept in the store (ArchiveRecords): a file
// it did not write as it is now is the person's, never written over, moved or deleted.
//
// The application makes one MarkdownArchiver and hands it down; tests may hand in a fake.
class MeetingArchiver
{
    Q_DISABLE_COPY_MOVE(MeetingArchiver)

public:
    // A plain copy of a meeting, safe to hand to another thread.
    using Snapshot = MeetingSnapshot;

    MeetingArchiver() = default;
    virtual ~MeetingArchiver() = default;

    // The archive folder.
    virtual QString archiveRoot() const = 0;

    // What became of a write: nothing once the file and its record are written, else why not
    // (the archive's words: a path and the system's reason, or the names that are not free).
    using WriteOutcome = std::optional<QString>;

    // Queues writing the meeting's file; returns at once. The future finishes once the job has
    // run, with its outcome (a failure is logged as well, once for each reason).
    virtual QFuture<WriteOutcome> archive(const Snapshot& snapshot) = 0;

    // Queues one job that archives every meeting of the list that has no record yet.
    virtual void backfill(const QList<Snapshot>& snapshots) = 0;

    // Queues recording the file each meeting an import read from the archive folder came from,
    // whether Quillet's own or the person's. Queue it before any write of those meetings.
    using ImportedFiles = QList<ArchiveImportedFile>;
    virtual void adopt(const ImportedFiles& files) = 0;

    // A store from before the records: queues recognising these meetings' files (ArchiveWriter::
    // adoptEarlier; ModelContext::archiveAdoptionsDue tells which are due). `gone`: meetings
    // due that are no longer in the store.
    virtual void adoptEarlier(const QList<Snapshot>& snapshots, const QList<QUuid>& gone) = 0;

    // Queues removing the file of a meeting the store deleted. The future finishes once the job
    // has run: true when its record is gone (false: the file or the record could not be
    // removed; the failure is logged).
    virtual QFuture<bool> remove(const QUuid& meetingId) = 0;

    // Queues a job that reads which meetings have a record. The future finishes with their
    // identifiers once every job queued before it has run; continue it on the main thread
    // (QFuture::then with a context object) to take snapshots of only the meetings it lacks.
    virtual QFuture<QSet<QUuid>> recordedIds() = 0;

    // Queues writing "index.json" again after it could not be written.
    virtual void writeIndex() = 0;

    // Finishes once every job queued before this call has run. Tests and tools wait on it; the
    // application never needs to.
    virtual QFuture<void> idle() = 0;

    // Told, on the main thread, what the archive has to say to the person (ArchiveNotice). A
    // notice that came before the hook was set is told once it is.
    using Notices = std::function<void(const ArchiveNotice&)>;
    virtual void setNotices(Notices notices) = 0;

    // "$HOME/QuilletNotes", or "$HOME/QuilletNotes-Test" for test builds.
    static QString defaultRoot();
};

// The archive on disk. Jobs run on one worker thread of this object
// ("com.orvane.quillet.archiver"), through one ArchiveWriter with a connection of its own to
// the store file; the first finishes what a process ended in the middle of. Destroying the
// object runs the jobs still queued, closes that connection, then ends the thread, so what was
// handed over before the application quits is written.
class MarkdownArchiver final : public MeetingArchiver
{
public:
    // `storeFile`: the store whose meetings these are, opened (and its schema made) already.
    MarkdownArchiver(QString root, QString storeFile);
    ~MarkdownArchiver() override;

    QString archiveRoot() const override { return m_root; }
    QFuture<WriteOutcome> archive(const Snapshot& snapshot) override;
    void backfill(const QList<Snapshot>& snapshots) override;
    void adopt(const ImportedFiles& files) override;
    void adoptEarlier(const QList<Snapshot>& snapshots, const QList<QUuid>& gone) override;
    QFuture<bool> remove(const QUuid& meetingId) override;
    QFuture<QSet<QUuid>> recordedIds() override;
    void writeIndex() override;
    QFuture<void> idle() override;
    void setNotices(Notices notices) override;

private:
    void post(std::function<void()> job);
    void tell(const ArchiveNotice& notice);
    template <typename T> QFuture<T> ask(std::function<T()> question);

    const QString m_root;
    // Main thread: where the writer's notices are told, and those told before a hook was set.
    std::unique_ptr<QObject> m_main;
    Notices m_notices;
    QList<ArchiveNotice> m_untold;
    // Used on the worker thread only.
    std::unique_ptr<ArchiveWriter> m_writer;
    // The reason last logged for each meeting whose writes fail, so that a retry that fails for
    // the same reason is not logged again.
    QHash<QUuid, QString> m_logged;
    QThread m_thread;
    std::unique_ptr<QObject> m_worker;
};
