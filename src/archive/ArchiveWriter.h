#pragma once

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveTypes.h"
#include "archive/MeetingSnapshot.h"
#include "storage/ArchiveRecords.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

// The file work of the archive, run synchronously on whatever thread calls it (the archive's
// worker thread in the application), one call at a time, with its own connection to the store
// (ArchiveRecords), opened by the first call on that thread.
//
// The folder is the person's too. The writer knows its own files by the store's record of what
// it wrote, never by what a file says: it replaces, moves or removes a file only when the file
// is absent, or when it is at the path recorded for the meeting and its bytes are one of the
// versions recorded as written there. Every other file (an edited one, a copy, another
// machine's meeting, a name like a temporary file's) stays as it is; the meeting gets a file
// of its own beside it, and the person is told (notices()).
//
// A write is recorded as under way before the file is written, and confirmed after, so a
// process ended at any step leaves a file that a record names: the next start finishes the
// write (the file holds the bytes recorded) or forgets it (it does not).
//
// "index.json" is written for the folder's readers from the records alone, whole, after the
// files, only when what it shows changes; it decides nothing here. One that cannot be written
// keeps no meeting's file from being written: it is said once (notices()) and written with the
// next change or writeIndex().
class ArchiveWriter final
{
public:
    ArchiveWriter(QString root, QString storeFile);
    ~ArchiveWriter();

    // Writes the meeting's file and record. Returns why it did not, in words for the person
    // (a path and the system's reason, or the names that are not free); every file of the
    // meeting is then as it was.
    std::optional<QString> archive(const MeetingSnapshot& snapshot);

    // Archives every snapshot whose meeting has no record yet, 100 at a time. Failures are
    // skipped. Returns files written.
    int backfill(const QList<MeetingSnapshot>& snapshots);

    // Removes the file of a meeting the store deleted, while it is what Quillet wrote, and
    // forgets its record; an unrecorded meeting changes nothing. Returns the failure when the
    // file or the record could not be removed (both stay, for the next try).
    std::optional<QString> remove(const QUuid& meetingId);

    // Records the file each meeting an import read came from. Returns the failure when the
    // records could not be written.
    std::optional<QString> adopt(const QList<ArchiveImportedFile>& files);

    // A store from before the records: each of these meetings' file (the one the earlier index
    // listed, or under the name Quillet gives it) becomes Quillet's own when its bytes are
    // exactly Quillet's rendering of the snapshot; a listed file that is not stays the
    // person's. `gone`: meetings no longer in the store. Only meetings still due are looked at.
    void adoptEarlier(const QList<MeetingSnapshot>& snapshots, const QList<QUuid>& gone);

    // The meetings with a record.
    QSet<QUuid> recordedIds();

    // Writes "index.json" again when an earlier write of it failed.
    void writeIndex();

    // The first job of a launch: finishes or forgets the writes a process ended in the middle
    // of, removes their temporary files (only those whose bytes are the write's), and writes
    // "index.json" again when it does not show the records (missing, damaged, out of date).
    void start();

    // Closes the store connection, on the thread that used it.
    void close();

    QString indexFilePath() const;

    // Called on the writer's thread with each thing to tell the person.
    void setNotices(std::function<void(const ArchiveNotice&)> notices) { m_notices = std::move(notices); }

    // The moments between the steps of a change, where a process may end. Tests end it there.
    enum class Step { recordCommitted, fileWritten, earlierRemoved, recordConfirmed, indexWritten };
    void setStepHook(std::function<void(Step)> hook) { m_stepHook = std::move(hook); }

private:
    // What a file on disk is to a meeting's record.
    enum class FileState { absent, recorded, other, unsafe };
    struct Target
    {
        QString path;
        bool keepsPath = false;
        // The file already holds the bytes to write.
        bool holds = false;
        // The meeting's file that is the person's now.
        QString left;
    };

    std::optional<QString> ready();
    std::optional<QString> load();
    void readEarlierListing();
    // Finishes or forgets the write recorded as under way; false when the record could not be
    // written.
    bool settle(const QUuid& id);
    void removeTemporaries(const QString& relativePath, const ArchiveFingerprint& bytes) const;
    FileState fileState(const QString& relativePath, const QList<ArchiveFingerprint>& known,
        std::optional<ArchiveFingerprint>* matched = nullptr) const;
    std::optional<QString> target(const MeetingSnapshot& snapshot, const ArchiveFileRecord* record,
        const ArchiveFingerprint& bytes, Target& target) const;
    bool claimedByOther(const QString& relativePath, const QUuid& id) const;
    // Decides the record of a meeting of an earlier store from its snapshot, into `change`.
    bool adoptInto(const MeetingSnapshot& snapshot, ArchiveRecordChange& change) const;
    std::optional<QString> adoptIfDue(const MeetingSnapshot& snapshot);
    std::optional<QString> commit(const ArchiveRecordChange& change);
    void putInMemory(const ArchiveFileRecord& record);
    void dropFromMemory(const QUuid& id);
    void forget(const QUuid& id);
    // Writes the index when an entry changed (or `check`) and it differs from the file as last
    // seen, or when it could not be written.
    void saveIndex(bool check = false);
    void tellFileLeft(const QString& left, const QString& title, const QString& writtenTo) const;
    QString ownPath(const MeetingSnapshot& snapshot) const;
    QString absolute(const QString& relativePath) const;
    std::optional<QString> unsafeWriteTarget(const QString& relativePath) const;
    void step(Step step) const;

    QString m_root;
    QString m_storeFile;
    std::unique_ptr<ArchiveRecords> m_records;
    // The store's records, as last committed.
    QHash<QUuid, ArchiveFileRecord> m_files;
    // Normalised path (recorded and under way) to the meetings that claim it.
    QMultiHash<QString, QUuid> m_claims;
    QHash<QUuid, ArchiveAdoption> m_adoptions;
    // What "index.json" shows: the records' entries.
    ArchiveIndex m_index;
    std::optional<ArchiveFingerprint> m_indexWritten;
    bool m_indexChanged = false;
    bool m_indexUnwritable = false;
    std::function<void(const ArchiveNotice&)> m_notices;
    std::function<void(Step)> m_stepHook;
};
