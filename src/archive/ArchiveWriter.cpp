/*
 * Writes each meeting's Markdown file and "index.json" under the notes folder, keeping in the
 * store, through ArchiveRecords, a record per meeting of its file's path and the fingerprints of
 * the bytes Quillet put there. Every write is first recorded as pending (path and fingerprint),
 * then the file is replaced, then the record is confirmed; a pending record found later is settled
 * by comparing the bytes on disk. A file whose bytes match no recorded fingerprint is treated as
 * the person's: it is never overwritten or removed, only reported through the notices callback.
 * Memory mirrors the records in m_files, the path claims in m_claims and the index entries in
 * m_index, loaded lazily by ready() and changed only after a store commit succeeds.
 */
#include "archive/ArchiveWriter.h"

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveMarkdown.h"
#include "platform/FileReplace.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Backfill commits this many pending records together, writes their files, then confirms them in a
// second commit.
constexpr int kBackfillBatch = 100;
const QString kIndexFileName = QStringLiteral("index.json");
// QSaveFile writes into an unnamed file and links it under "<name>.XXXXXX" only to rename it
// over an existing file.
constexpr qsizetype kTemporarySuffix = 7;

// "2026/2026-03-14-0905-x.md" -> "2026/2026-03-14-0905-x-1a2b3c4d.md"
QString withIdSuffix(const QString& relativePath, const QUuid& id)
{
    // Takes the first digits of the id's brace-less hex form and inserts them, after a dash,
    // before the last three characters, so the inserted text is kIdSuffixBytes characters long and
    // the path keeps its ".md" ending.
    const QString hex = id.toString(QUuid::Id128).left(ArchiveMarkdown::kIdSuffixBytes - 1).toLower();
    QString path = relativePath;
    path.insert(path.size() - 3, u'-' + hex);
    return path;
}

bool samePath(const QString& a, const QString& b)
{
    // A path that normalises to empty never matches anything, not even another empty one, so a
    // record without a path is never the same as a target.
    const QString normalised = ArchiveIndex::normalisedPath(a);
    return !normalised.isEmpty() && normalised == ArchiveIndex::normalisedPath(b);
}

ArchiveIndexEntry indexEntry(const ArchiveFileRecord& record)
{
    // Only the fields the index shows; the record's written fingerprints and pending state stay
    // out of the index.
    ArchiveIndexEntry entry;
    entry.title = record.title;
    entry.date = record.date;
    entry.durationMinutes = record.durationMinutes;
    entry.path = record.path;
    entry.hasSummary = record.hasSummary;
    return entry;
}

void showIn(ArchiveFileRecord& record, const MeetingSnapshot& snapshot)
{
    // Sets only what the index shows; the path, the written fingerprints and the pending state are
    // left to the caller.
    record.meetingId = snapshot.id;
    record.title = snapshot.title;
    record.date = snapshot.date.toUTC();
    // The index and the file show whole seconds; the record keeps what they show.
    record.date.setTime(QTime(record.date.time().hour(), record.date.time().minute(), record.date.time().second()));
    record.durationMinutes = ArchiveMarkdown::wholeMinutes(snapshot.duration);
    // A summary that is present but empty counts as none.
    record.hasSummary = snapshot.summary && !snapshot.summary->isEmpty();
}

// `bytes` first, then what was there before, without repeats, at most kWrittenKept.
QList<ArchiveFingerprint> writtenAfter(const ArchiveFingerprint& bytes, const QList<ArchiveFingerprint>& before)
{
    // With kWrittenKept at 3, bytes C after [A, C, B, D] gives [C, A, B]: the repeat of C is
    // skipped and D falls off the end.
    QList<ArchiveFingerprint> written { bytes };
    for (const ArchiveFingerprint& earlier : before) {
        if (written.size() >= ArchiveFileRecord::kWrittenKept)
            break;
        if (!written.contains(earlier))
            written.append(earlier);
    }
    return written;
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ArchiveWriter::ArchiveWriter(QString root, QString storeFile)
    : m_root(QDir::cleanPath(std::move(root)))
    , m_storeFile(std::move(storeFile))
{ }

ArchiveWriter::~ArchiveWriter() = default;

QString ArchiveWriter::indexFilePath() const
{
    return m_root + u'/' + kIndexFileName;
}

QString ArchiveWriter::absolute(const QString& relativePath) const
{
    return m_root + u'/' + ArchiveIndex::normalisedPath(relativePath);
}

void ArchiveWriter::step(Step step) const
{
    if (m_stepHook)
        m_stepHook(step);
}

void ArchiveWriter::close()
{
    // Dropping the records makes the next ready() reopen the store and rebuild every in-memory
    // table.
    m_records.reset();
}

// Each public entry point starts here and does nothing further when it returns a reason; the
// records are opened on first use or after close().
std::optional<QString> ArchiveWriter::ready()
{
    if (m_records)
        return std::nullopt;
    return load();
}

std::optional<QString> ArchiveWriter::load()
{
    const auto unreadable = [](const QString& why) {
        return QStringLiteral("Quillet's record of the files it wrote could not be read from its store: %1").arg(why);
    };
    auto opened = ArchiveRecords::open(m_storeFile);
    if (!opened.ok())
        return unreadable(opened.error().message);
    std::unique_ptr<ArchiveRecords> records = std::move(opened).value();
    const auto files = records->files();
    const auto adoptions = records->adoptions();
    const auto listingRead = records->earlierIndexRead();
    const auto indexPending = records->indexPending();
    // All four reads are checked before anything in memory is touched, so a failed load leaves
    // m_records empty and the next call tries again.
    if (!files.ok() || !adoptions.ok() || !listingRead.ok() || !indexPending.ok()) {
        // Reports the first failing read, in the order files, adoptions, listing flag, pending
        // index.
        for (const StoreError* error : { files.ok() ? nullptr : &files.error(),
                 adoptions.ok() ? nullptr : &adoptions.error(), listingRead.ok() ? nullptr : &listingRead.error(),
                 indexPending.ok() ? nullptr : &indexPending.error() }) {
            if (error)
                return unreadable(error->message);
        }
    }
    // The mirror is rebuilt wholly from the records: claims and index entries are derived again
    // through putInMemory.
    m_records = std::move(records);
    m_files.clear();
    m_claims.clear();
    m_index = ArchiveIndex();
    for (const ArchiveFileRecord& record : files.value())
        putInMemory(record);
    m_adoptions.clear();
    for (const ArchiveAdoption& adoption : adoptions.value())
        m_adoptions.insert(adoption.meetingId, adoption);
    // The earlier index is read only while meetings remain to be adopted and the records say it
    // has not been read yet.
    if (!m_adoptions.isEmpty() && !listingRead.value())
        readEarlierListing();
    // A recorded pending index means a write of "index.json" may have been cut short; its
    // temporary files holding exactly those bytes are removed.
    if (const std::optional<ArchiveFingerprint>& pending = indexPending.value())
        removeTemporaries(kIndexFileName, *pending);
    // What the index file holds now, to tell whether it shows the records.
    const QFileInfo index(indexFilePath());
    // A folder or link at the index's name gets size -1, which no rendering can match, so
    // saveIndex never takes it for the current index.
    m_indexWritten.reset();
    if (index.isFile() && !index.isSymLink())
        m_indexWritten = ArchiveMarkdown::fingerprint(readWhole(index.filePath()));
    else if (index.exists() || index.isSymLink())
        m_indexWritten = ArchiveFingerprint { -1, {} };

    // Collected first because settle commits, which changes m_files while it would be iterated; a
    // record without a path is dropped by settle.
    QList<QUuid> unsettled;
    for (const ArchiveFileRecord& record : std::as_const(m_files)) {
        if (record.pending || record.path.isEmpty())
            unsettled.append(record.meetingId);
    }
    for (const QUuid& id : std::as_const(unsettled))
        settle(id);
    return std::nullopt;
}

void ArchiveWriter::readEarlierListing()
{
    // Read once, before this writer writes the index again: it is all an earlier Quillet kept
    // of which file was a meeting's. It decides nothing alone (adoptInto compares the bytes).
    QString unreadable;
    const std::optional<ArchiveIndex> earlier = ArchiveIndex::load(indexFilePath(), unreadable);
    QList<ArchiveAdoption> listed;
    if (earlier) {
        // Each meeting still to adopt gets the path the earlier index gave it, only as a candidate
        // for adoptInto to check.
        for (auto it = m_adoptions.begin(); it != m_adoptions.end(); ++it) {
            const auto entry = earlier->entry(ArchiveMarkdown::idString(it.key()));
            if (entry && !ArchiveIndex::normalisedPath(entry->path).isEmpty()) {
                it->listedPath = ArchiveIndex::normalisedPath(entry->path);
                listed.append(*it);
            }
        }
    }
    ArchiveRecordChange change;
    change.listed = listed;
    // A failed commit is only logged; load carries on without it.
    if (const auto error = m_records->commit(change))
        Log::line("[Quillet] Archive failed: could not record the earlier index: %@", *error);
}

std::optional<QString> ArchiveWriter::commit(const ArchiveRecordChange& change)
{
    // The store is written first and memory follows only on success, so memory never shows a
    // record the store lacks.
    if (const auto error = m_records->commit(change))
        return QStringLiteral("Quillet could not record in its store what it writes to the notes folder: %1")
            .arg(*error);
    for (const ArchiveFileRecord& record : change.put)
        putInMemory(record);
    for (const QUuid& id : change.dropped)
        dropFromMemory(id);
    for (const QUuid& id : change.adopted)
        m_adoptions.remove(id);
    return std::nullopt;
}

void ArchiveWriter::putInMemory(const ArchiveFileRecord& record)
{
    // The entry shown before is read first, since forget removes it.
    const QString key = ArchiveMarkdown::idString(record.meetingId);
    const std::optional<ArchiveIndexEntry> shown = m_index.entry(key);
    forget(record.meetingId);
    m_files.insert(record.meetingId, record);
    // Both the confirmed and the pending path are claimed, so no other meeting can take either
    // while a write is under way.
    for (const QString& path : { record.path, record.pendingPath }) {
        const QString normalised = ArchiveIndex::normalisedPath(path);
        // Skips the second claim when the pending path equals the confirmed one.
        if (!normalised.isEmpty() && !m_claims.contains(normalised, record.meetingId))
            m_claims.insert(normalised, record.meetingId);
    }
    // The index shows only a confirmed path; a record with only a pending path is absent from it.
    const std::optional<ArchiveIndexEntry> showing
        = record.path.isEmpty() ? std::nullopt : std::optional<ArchiveIndexEntry>(indexEntry(record));
    if (showing)
        m_index.put(key, *showing);
    m_indexChanged = m_indexChanged || showing != shown;
}

void ArchiveWriter::dropFromMemory(const QUuid& id)
{
    // Taken before forget so that only a meeting that was actually shown marks the index as
    // changed.
    m_indexChanged = m_index.take(ArchiveMarkdown::idString(id)).has_value() || m_indexChanged;
    forget(id);
}

// Leaves m_indexChanged alone: each caller decides whether the index changed.
void ArchiveWriter::forget(const QUuid& id)
{
    const auto it = m_files.constFind(id);
    if (it == m_files.constEnd())
        return;
    for (const QString& path : { it->path, it->pendingPath })
        m_claims.remove(ArchiveIndex::normalisedPath(path), id);
    m_index.take(ArchiveMarkdown::idString(id));
    m_files.erase(it);
}

bool ArchiveWriter::claimedByOther(const QString& relativePath, const QUuid& id) const
{
    const QString normalised = ArchiveIndex::normalisedPath(relativePath);
    for (auto it = m_claims.constFind(normalised); it != m_claims.constEnd() && it.key() == normalised; ++it) {
        if (it.value() != id)
            return true;
    }
    return false;
}

ArchiveWriter::FileState ArchiveWriter::fileState(const QString& relativePath, const QList<ArchiveFingerprint>& known,
    std::optional<ArchiveFingerprint>* matched) const
{
    // Returns unsafe for a path that may not be written, absent when nothing at all is there,
    // other for a folder, a link or bytes matching none of `known`, and recorded, with the match
    // in `matched`, when the bytes are one of them.
    if (unsafeWriteTarget(relativePath))
        return FileState::unsafe;
    const QFileInfo info(absolute(relativePath));
    // A dangling link does not exist yet is a link: it counts as other, never absent.
    if (!info.exists() && !info.isSymLink())
        return FileState::absent;
    if (!info.isFile() || info.isSymLink())
        return FileState::other;
    // Read only when the size is one recorded: a file of another size is not one of them.
    const qint64 size = info.size();
    if (std::none_of(known.begin(), known.end(), [size](const ArchiveFingerprint& f) { return f.size == size; }))
        return FileState::other;
    const ArchiveFingerprint found = ArchiveMarkdown::fingerprint(readWhole(info.filePath()));
    if (!known.contains(found))
        return FileState::other;
    if (matched)
        *matched = found;
    return FileState::recorded;
}

void ArchiveWriter::removeTemporaries(const QString& relativePath, const ArchiveFingerprint& bytes) const
{
    // Only a name beside a recorded path, holding exactly the bytes recorded as being written
    // there: whatever else looks like a temporary file is someone's.
    const QString path = ArchiveIndex::normalisedPath(relativePath);
    if (path.isEmpty() || unsafeWriteTarget(path))
        return;
    const QFileInfo target(absolute(path));
    const QDir folder = target.dir();
    const QString prefix = target.fileName() + u'.';
    for (const QFileInfo& entry : folder.entryInfoList(
             { prefix + QStringLiteral("??????") }, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System)) {
        // The length check repeats the glob's six characters after the dot; the size check avoids
        // reading files that cannot hold the bytes.
        if (entry.fileName().size() != target.fileName().size() + kTemporarySuffix || entry.size() != bytes.size)
            continue;
        if (ArchiveMarkdown::fingerprint(readWhole(entry.filePath())) == bytes)
            QFile::remove(entry.filePath());
    }
}

bool ArchiveWriter::settle(const QUuid& id)
{
    // A meeting without a record yields an empty one, which ends up dropped because its path is
    // empty.
    const ArchiveFileRecord record = m_files.value(id);
    ArchiveFileRecord settled = record;
    settled.pendingPath.clear();
    settled.pending.reset();
    // When the pending path holds exactly the pending bytes, the write went through and becomes
    // the record's; otherwise the earlier path and history stay and the pending write is
    // forgotten.
    if (record.pending) {
        // Temporaries are cleared first, whatever the outcome, since they can only be leftovers of
        // this recorded write.
        removeTemporaries(record.pendingPath, *record.pending);
        if (fileState(record.pendingPath, { *record.pending }) == FileState::recorded) {
            // The write went through before the process ended.
            if (samePath(record.pendingPath, record.path)) {
                // Written in place: the new bytes head the history of that path.
                settled.written = writtenAfter(*record.pending, record.written);
            } else {
                if (!record.path.isEmpty()) {
                    // The meeting moved: its earlier file goes if it still holds Quillet's bytes
                    // and is reported as left if it was edited; an absent one needs nothing.
                    const FileState earlier = fileState(record.path, record.written);
                    if (earlier == FileState::recorded)
                        QFile::remove(absolute(record.path));
                    else if (earlier == FileState::other)
                        tellFileLeft(record.path, record.title, record.pendingPath);
                }
                settled.path = ArchiveIndex::normalisedPath(record.pendingPath);
                // A pending path other than the record's was never the kept path, which target
                // always tries first, so the record stops keeping one.
                settled.keepsPath = false;
                settled.written = { *record.pending };
            }
        }
    }
    ArchiveRecordChange change;
    if (settled.path.isEmpty())
        change.dropped = { id };
    else
        change.put = { settled };
    // Returns whether the store took the settled record.
    return !commit(change);
}

QString ArchiveWriter::ownPath(const MeetingSnapshot& snapshot) const
{
    // The name Quillet would choose itself: the year folder of the meeting's date, then the file
    // name rendered from the snapshot.
    return ArchiveMarkdown::yearFolder(snapshot.date) + u'/' + ArchiveMarkdown::fileName(snapshot);
}

std::optional<QString> ArchiveWriter::target(const MeetingSnapshot& snapshot, const ArchiveFileRecord* record,
    const ArchiveFingerprint& bytes, Target& target) const
{
    // Tries, in order, the path the record keeps (only when keepsPath is set), the meeting's own
    // name, then that name with the id suffix.
    const QString own = ownPath(snapshot);
    QStringList candidates;
    if (record && record->keepsPath && !record->path.isEmpty())
        candidates.append(record->path);
    candidates << own << withIdSuffix(own, snapshot.id);
    QStringList taken;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString candidate = ArchiveIndex::normalisedPath(candidates.at(i));
        // Candidates are compared normalised, so a kept path equal to the own name is tried once.
        if (candidate.isEmpty() || taken.contains(candidate))
            continue;
        // An unsafe candidate ends the search with its reason; later candidates are not tried.
        if (auto unsafe = unsafeWriteTarget(candidate))
            return unsafe;
        // A name another meeting claims is never taken, even when nothing is on disk there yet.
        if (claimedByOther(candidate, snapshot.id)) {
            taken.append(candidate);
            continue;
        }
        // At the record's own path the file may hold bytes Quillet wrote earlier or exactly those
        // about to be written; the latter sets holds so no write is needed.
        const bool recorded = record && samePath(candidate, record->path);
        if (recorded) {
            // What Quillet wrote there, or the bytes it is about to write.
            std::optional<ArchiveFingerprint> matched;
            const FileState state
                = fileState(candidate, record->written + QList<ArchiveFingerprint> { bytes }, &matched);
            // The record's file was edited outside Quillet: it is kept as target.left and reported
            // after the write goes elsewhere.
            if (state == FileState::other) {
                target.left = candidate;
                taken.append(candidate);
                continue;
            }
            target.holds = matched == bytes;
        } else {
            // At any other name, anything already there, even a dangling link, belongs to someone
            // else.
            const QFileInfo info(absolute(candidate));
            if (info.exists() || info.isSymLink()) {
                taken.append(candidate);
                continue;
            }
        }
        target.path = candidate;
        // True only when the record's kept path was a candidate and was chosen; a record without
        // one never gains it here.
        target.keepsPath = i == 0 && candidates.size() == 3;
        return std::nullopt;
    }
    const QString title = ArchiveMarkdown::singleLineTitle(snapshot.title);
    // `taken` lists the refused names without repeats; with none, the own name is named instead.
    if (taken.size() < 2)
        return QStringLiteral("no file name is free for \u201C%1\u201D: %2 holds a file Quillet may not replace")
            .arg(title, taken.value(0, own));
    return QStringLiteral("no file name is free for \u201C%1\u201D: %2 and %3 hold files Quillet may not replace")
        .arg(title, taken.at(taken.size() - 2), taken.last());
}

std::optional<QString> ArchiveWriter::archive(const MeetingSnapshot& snapshot)
{
    // Writes one meeting; any failing step returns its reason, and a pending record left by a
    // failure is settled at the next write or load.
    if (auto error = ready())
        return error;
    if (auto error = adoptIfDue(snapshot))
        return error;
    // A write of this run whose record could not be confirmed is settled first.
    if (const auto it = m_files.constFind(snapshot.id); it != m_files.constEnd() && it->pending && !settle(snapshot.id))
        return QStringLiteral("Quillet could not record in its store what it wrote to the notes folder");

    const QByteArray bytes = ArchiveMarkdown::markdown(snapshot);
    const ArchiveFingerprint fingerprint = ArchiveMarkdown::fingerprint(bytes);
    // Read after the settle above, so it reflects any write that went through before.
    const std::optional<ArchiveFileRecord> earlier
        = m_files.contains(snapshot.id) ? std::optional<ArchiveFileRecord>(m_files.value(snapshot.id)) : std::nullopt;
    Target target;
    // The file comes first in the `if` only to return the refusal; `target` is filled when nothing
    // is refused.
    if (auto refused = this->target(snapshot, earlier ? &*earlier : nullptr, fingerprint, target))
        return refused;
    const QString filePath = absolute(target.path);
    const QString folderPath = QFileInfo(filePath).path();
    if (!QDir().mkpath(folderPath))
        return QStringLiteral("Could not create the folder %1").arg(folderPath);

    // Starts from the earlier record so its history and kept path survive until set below.
    ArchiveFileRecord record = earlier.value_or(ArchiveFileRecord {});
    showIn(record, snapshot);
    // When the target already holds these bytes, no pending record is made and nothing is written.
    if (!target.holds) {
        // No record, no write: the record of the write under way is in the store first.
        ArchiveFileRecord underWay = earlier.value_or(record);
        underWay.meetingId = snapshot.id;
        underWay.pendingPath = target.path;
        underWay.pending = fingerprint;
        ArchiveRecordChange recorded;
        recorded.put = { underWay };
        if (auto error = commit(recorded))
            return error;
        step(Step::recordCommitted);
        if (const auto error = replaceFileContents(filePath, bytes))
            return QStringLiteral("Could not write %1").arg(*error);
        step(Step::fileWritten);
    }
    // The earlier file is handled only when the meeting moved; when it is target.left it is
    // reported below instead.
    if (earlier && !earlier->path.isEmpty() && !samePath(earlier->path, target.path)
        && !samePath(earlier->path, target.left)) {
        const FileState state = fileState(earlier->path, earlier->written);
        if (state == FileState::recorded) {
            QFile::remove(absolute(earlier->path));
            step(Step::earlierRemoved);
        } else if (state == FileState::other) {
            tellFileLeft(earlier->path, snapshot.title, target.path);
        }
    }
    const bool inPlace = earlier && samePath(earlier->path, target.path);
    // History carries over only for a write in place; for example earlier [A, B] in place with new
    // C gives [C, A, B], while a new path starts at [C].
    record.written = writtenAfter(fingerprint, inPlace ? earlier->written : QList<ArchiveFingerprint> {});
    record.path = target.path;
    record.keepsPath = target.keepsPath;
    record.pendingPath.clear();
    record.pending.reset();
    // An unchanged save, where the file already held these bytes and the shown fields match, costs
    // no commit.
    if (m_files.value(snapshot.id) != record) {
        ArchiveRecordChange confirmed;
        confirmed.put = { record };
        if (auto error = commit(confirmed))
            return error;
        step(Step::recordConfirmed);
    }
    // Reported once the record points at the new file.
    if (!target.left.isEmpty())
        tellFileLeft(target.left, snapshot.title, target.path);
    // Rendered only if an index entry changed.
    saveIndex();
    return std::nullopt;
}

int ArchiveWriter::backfill(const QList<MeetingSnapshot>& snapshots)
{
    // Returns how many files were written; records for meetings already having one are never
    // touched.
    if (ready())
        return 0;
    int written = 0;
    qsizetype next = 0;
    while (next < snapshots.size()) {
        struct Write
        {
            ArchiveFileRecord record;
            QByteArray bytes;
        };
        QList<Write> batch;
        ArchiveRecordChange recorded;
        for (; next < snapshots.size() && batch.size() < kBackfillBatch; ++next) {
            const MeetingSnapshot& snapshot = snapshots.at(next);
            // A failed adoption skips the meeting; a successful one that recorded a file makes it
            // already recorded.
            if (adoptIfDue(snapshot) || m_files.contains(snapshot.id))
                continue;
            Write write { {}, ArchiveMarkdown::markdown(snapshot) };
            const ArchiveFingerprint fingerprint = ArchiveMarkdown::fingerprint(write.bytes);
            Target target;
            // With no record, target never picks a name where anything exists, so backfill never
            // replaces a file.
            if (this->target(snapshot, nullptr, fingerprint, target)
                || !QDir().mkpath(QFileInfo(absolute(target.path)).path()))
                continue;
            showIn(write.record, snapshot);
            write.record.pendingPath = target.path;
            write.record.pending = fingerprint;
            // Claimed at once, so that two meetings of one batch never share a name.
            putInMemory(write.record);
            batch.append(write);
        }
        if (batch.isEmpty())
            break;
        for (const Write& write : std::as_const(batch))
            recorded.put.append(write.record);
        // When the store refuses the pending records, memory drops them too, so no claim outlives
        // the store's refusal.
        if (auto error = commit(recorded)) {
            Log::line("[Quillet] Archive failed: %@", *error);
            for (const Write& write : std::as_const(batch))
                dropFromMemory(write.record.meetingId);
            break;
        }
        step(Step::recordCommitted);
        ArchiveRecordChange confirmed;
        for (Write& write : batch) {
            // A file that could not be written has its record dropped, freeing its name for a
            // later backfill.
            if (replaceFileContents(absolute(write.record.pendingPath), write.bytes)) {
                confirmed.dropped.append(write.record.meetingId);
                continue;
            }
            step(Step::fileWritten);
            write.record.path = write.record.pendingPath;
            write.record.written = { *write.record.pending };
            write.record.pendingPath.clear();
            write.record.pending.reset();
            confirmed.put.append(write.record);
            ++written;
        }
        if (auto error = commit(confirmed)) {
            // Settled by the next start, which finds the files that were written.
            Log::line("[Quillet] Archive failed: %@", *error);
            break;
        }
        step(Step::recordConfirmed);
    }
    saveIndex();
    return written;
}

// Removes a deleted meeting's file only while it holds bytes Quillet wrote, reports an edited one,
// then forgets the record.
std::optional<QString> ArchiveWriter::remove(const QUuid& meetingId)
{
    if (auto error = ready())
        return error;
    if (m_adoptions.contains(meetingId)) {
        // A meeting of an earlier store deleted before its file was recognised: nothing tells
        // that file from the person's, so it stays.
        ArchiveRecordChange forgotten;
        forgotten.adopted = { meetingId };
        if (auto error = commit(forgotten))
            return error;
    }
    if (!m_files.contains(meetingId))
        return std::nullopt;
    // Settling may drop a record that had no confirmed path, hence the second check below.
    if (m_files.value(meetingId).pending && !settle(meetingId))
        return QStringLiteral("Quillet could not record in its store what it wrote to the notes folder");
    if (!m_files.contains(meetingId))
        return std::nullopt;
    const ArchiveFileRecord record = m_files.value(meetingId);
    const FileState state = fileState(record.path, record.written);
    if (state == FileState::recorded) {
        QFile file(absolute(record.path));
        // On failure the record stays, so the removal can be tried again.
        if (!file.remove())
            return QStringLiteral("Could not remove %1: %2").arg(file.fileName(), file.errorString());
        step(Step::earlierRemoved);
    } else if (state == FileState::other) {
        tellFileLeft(record.path, record.title, QString());
    }
    ArchiveRecordChange forgotten;
    forgotten.dropped = { meetingId };
    if (auto error = commit(forgotten))
        return error;
    step(Step::recordConfirmed);
    saveIndex();
    return std::nullopt;
}

// Records the import's files as their meetings' own; files refused for safety or claimed by
// another meeting are skipped without a word.
std::optional<QString> ArchiveWriter::adopt(const QList<ArchiveImportedFile>& files)
{
    if (auto error = ready())
        return error;
    ArchiveRecordChange change;
    for (const ArchiveImportedFile& file : files) {
        const QString path = ArchiveIndex::normalisedPath(file.path);
        if (path.isEmpty() || unsafeWriteTarget(path) || claimedByOther(path, file.meeting.id))
            continue;
        ArchiveFileRecord record;
        showIn(record, file.meeting);
        record.path = path;
        // Only a file Quillet's rendering reproduced gets a fingerprint; without one no bytes on
        // disk ever match, so the next write goes beside it and reports it as left, unless the new
        // rendering is identical.
        if (file.quillets) {
            record.written = { *file.quillets };
            const QString own = ownPath(file.meeting);
            // A file at a name other than Quillet's own or suffixed name is kept there on later
            // writes.
            record.keepsPath = path != own && path != withIdSuffix(own, file.meeting.id);
        }
        change.put.append(record);
        change.adopted.append(file.meeting.id);
    }
    if (change.put.isEmpty())
        return std::nullopt;
    if (auto error = commit(change))
        return error;
    saveIndex();
    return std::nullopt;
}

// Returns whether the meeting was due; if due, its adoption is marked done whether or not a file
// is found.
bool ArchiveWriter::adoptInto(const MeetingSnapshot& snapshot, ArchiveRecordChange& change) const
{
    const auto due = m_adoptions.constFind(snapshot.id);
    if (due == m_adoptions.constEnd())
        return false;
    change.adopted.append(snapshot.id);
    // A meeting already recorded needs no file found for it.
    if (m_files.contains(snapshot.id))
        return true;
    const QString own = ownPath(snapshot);
    const QString suffixed = withIdSuffix(own, snapshot.id);
    const QString listed = due->listedPath;
    const auto usable = [&](const QString& path) {
        return !path.isEmpty() && path.endsWith(QLatin1String(".md")) && !unsafeWriteTarget(path)
            && !claimedByOther(path, snapshot.id);
    };
    ArchiveFileRecord record;
    showIn(record, snapshot);
    // A write still owed then means the file may hold what the store no longer does, or a
    // person's edit: it stays the person's.
    if (!due->owed) {
        const QByteArray bytes = ArchiveMarkdown::markdown(snapshot);
        // Only a file holding exactly the meeting's current rendering counts as Quillet's, looked
        // for at the listed path, the own name and the suffixed name in that order.
        for (const QString& candidate : { listed, own, suffixed }) {
            if (!usable(candidate))
                continue;
            const QFileInfo info(absolute(candidate));
            // The size is checked first so that most other files are never read.
            if (!info.isFile() || info.isSymLink() || info.size() != bytes.size()
                || readWhole(info.filePath()) != bytes)
                continue;
            record.path = ArchiveIndex::normalisedPath(candidate);
            record.keepsPath = record.path != own && record.path != suffixed;
            record.written = { ArchiveMarkdown::fingerprint(bytes) };
            change.put.append(record);
            return true;
        }
    }
    // The listed file is the meeting's, but not as Quillet would write it: the meeting's next
    // write goes beside it.
    if (usable(listed) && QFileInfo(absolute(listed)).isFile()) {
        // Recorded with no fingerprint, the listed file is never written over or removed.
        record.path = ArchiveIndex::normalisedPath(listed);
        change.put.append(record);
    }
    return true;
}

// Returns the commit's failure; the adoption is only dropped from memory when the store took it.
std::optional<QString> ArchiveWriter::adoptIfDue(const MeetingSnapshot& snapshot)
{
    if (!m_adoptions.contains(snapshot.id))
        return std::nullopt;
    ArchiveRecordChange change;
    adoptInto(snapshot, change);
    return commit(change);
}

// Meetings in `gone` are no longer in the store: their adoption is dropped and their files stay.
// Failures are only logged.
void ArchiveWriter::adoptEarlier(const QList<MeetingSnapshot>& snapshots, const QList<QUuid>& gone)
{
    if (ready())
        return;
    ArchiveRecordChange change;
    for (const MeetingSnapshot& snapshot : snapshots)
        adoptInto(snapshot, change);
    for (const QUuid& id : gone) {
        if (m_adoptions.contains(id))
            change.adopted.append(id);
    }
    if (change.isEmpty())
        return;
    if (const auto error = commit(change)) {
        Log::line("[Quillet] Archive failed: %@", *error);
        return;
    }
    saveIndex();
}

// Includes meetings whose write is pending; empty when the records cannot be read.
QSet<QUuid> ArchiveWriter::recordedIds()
{
    if (ready())
        return {};
    QSet<QUuid> ids;
    ids.reserve(m_files.size());
    for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it)
        ids.insert(it.key());
    return ids;
}

void ArchiveWriter::start()
{
    if (ready())
        return;
    // The folder's readers must find the records, whatever became of the file (missing,
    // damaged, out of date), so it is written again whole when it differs. A store without
    // records leaves it alone: the import may be about to read it.
    if (m_index.size() > 0)
        saveIndex(true);
}

void ArchiveWriter::writeIndex()
{
    if (ready())
        return;
    saveIndex();
}

// `check` forces a render even when no entry changed, so a missing or out-of-date file is noticed.
void ArchiveWriter::saveIndex(bool check)
{
    // Rendered only when an entry changed: an edit inside a file costs nothing here.
    if (!check && !m_indexChanged && !m_indexUnwritable)
        return;
    m_indexChanged = false;
    const QByteArray bytes = m_index.encode();
    const ArchiveFingerprint fingerprint = ArchiveMarkdown::fingerprint(bytes);
    // Written when it differs from the file as last seen; never made for a store that has had
    // nothing to show.
    if (!m_indexUnwritable && (m_indexWritten ? *m_indexWritten == fingerprint : m_index.size() == 0))
        return;
    std::optional<QString> error = unsafeWriteTarget(kIndexFileName);
    if (!error && !QDir().mkpath(m_root))
        error = QStringLiteral("Could not create the folder %1").arg(m_root);
    if (!error) {
        // Its temporary file is named only while it replaces the old one: recorded first, so
        // that a process ended then leaves nothing the next start cannot tell as its own.
        ArchiveRecordChange pending;
        pending.indexPending = fingerprint;
        error = commit(pending);
    }
    if (!error)
        error = replaceFileContents(indexFilePath(), bytes);
    if (error) {
        // Said once until it is written again, however often it is tried meanwhile.
        if (!m_indexUnwritable) {
            Log::line("[Quillet] Archive index could not be written: %@", *error);
            if (m_notices)
                m_notices({ ArchiveNotice::Kind::indexUnwritable, {}, {}, {}, *error });
        }
        m_indexUnwritable = true;
        return;
    }
    // The file now holds this rendering, so the next save compares against it.
    m_indexWritten = fingerprint;
    step(Step::indexWritten);
    // The written notice is sent only when the previous attempt had failed.
    if (std::exchange(m_indexUnwritable, false) && m_notices)
        m_notices({ ArchiveNotice::Kind::indexWritten, {}, {}, {}, {} });
}

void ArchiveWriter::tellFileLeft(const QString& left, const QString& title, const QString& writtenTo) const
{
    // With no notices callback, only the log line is made.
    Log::line("[Quillet] Archive left %@ as it is: it is not what Quillet wrote there", left);
    if (m_notices)
        m_notices({ ArchiveNotice::Kind::fileLeft, left, ArchiveMarkdown::singleLineTitle(title), writtenTo, {} });
}

std::optional<QString> ArchiveWriter::unsafeWriteTarget(const QString& relativePath) const
{
    // QSaveFile writes the target of a symbolic link, and a linked folder takes the file
    // elsewhere: no link may stand anywhere from the archive folder down to the file.
    const QString normalised = ArchiveIndex::normalisedPath(relativePath);
    // "index.json" is allowed only at the root: "2026/index.json" is refused, as is any name not
    // ending in ".md".
    if (normalised.isEmpty() || (normalised != kIndexFileName && !normalised.endsWith(QLatin1String(".md"))))
        return QStringLiteral("Refused to write outside the archive folder: %1").arg(relativePath);
    QString path = m_root;
    const QStringList parts = normalised.split(u'/');
    // Checks the root, each folder on the way and finally the file: for "2026/a.md", root,
    // root/2026 and root/2026/a.md.
    for (qsizetype i = 0; i <= parts.size(); ++i) {
        if (QFileInfo(path).isSymLink())
            return QStringLiteral("Refused to write through the symbolic link %1").arg(path);
        if (i < parts.size())
            path += u'/' + parts.at(i);
    }
    return std::nullopt;
}
