#include "archive/MeetingImporter.h"

#include "archive/ArchiveFileParser.h"
#include "archive/ArchiveIndex.h"
#include "archive/ArchiveMarkdown.h"
#include "archive/MeetingArchiver.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "storage/ChatMessage.h"
#include "storage/ChatRole.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "storage/Speaker.h"
#include "storage/TranscriptSegment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

namespace MeetingImporter {

namespace {

Speaker speakerForLabel(const QString& label)
{
    if (label == QLatin1String("Speaker A"))
        return Speaker::me();
    if (label == QLatin1String("Speaker B"))
        return Speaker::them();
    return Speaker::fromRawValue(label).value_or(Speaker::other(QString()));
}

// A file's text and the meeting parsed from it each take up to twice the file's size in
// memory: a larger file is passed over rather than let it end the import at every launch.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
constexpr qint64 kReadChunkBytes = 1024 * 1024;

struct FileText
{
    std::optional<QString> text; // absent: unreadable, not UTF-8 or too large
    bool tooLarge = false;
};

// Decodes while it reads, so that the bytes of the file are never held beside its text.
FileText readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > kMaxFileBytes)
        return { std::nullopt, true };
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text;
    text.reserve(decoder.requiredSpace(file.size()));
    QByteArray chunk(kReadChunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            return {};
        if (read == 0)
            break;
        // The file may have grown since its size was read.
        total += read;
        if (total > kMaxFileBytes)
            return { std::nullopt, true };
        text.append(decoder(QByteArrayView(chunk.constData(), read)));
        if (decoder.hasError())
            return {};
    }
    return { std::move(text) };
}

Meeting* makeMeeting(const ArchiveFileParser::ParsedFile& file, const QDateTime& now)
{
    auto* meeting = new Meeting(file.title, file.date.value_or(now));
    if (file.id)
        meeting->setId(*file.id);
    meeting->setDuration(file.duration);
    meeting->setSource(QStringLiteral("imported"));
    meeting->setSummary(file.summary);
    // The file may be the only copy of what was typed: the archive writes it again from the
    // store at the next edit.
    meeting->setUserNotes(file.notes);
    return meeting;
}

// In the file's order, which the archive keeps by their creation times.
void appendChat(Meeting& meeting, const QList<ArchiveFileParser::ChatEntry>& chat, const QDateTime& now)
{
    for (qsizetype i = 0; i < chat.size(); ++i) {
        const ArchiveFileParser::ChatEntry& entry = chat[i];
        auto* message
            = new ChatMessage(entry.fromUser ? ChatRole::User : ChatRole::Assistant, entry.text, std::nullopt);
        message->setCreatedAt(now.addMSecs(i));
        meeting.appendChatMessage(message);
    }
}

// The files of the folder in the order they are tried: each file on its own, in the listing's
// order, except that the files that carry one identifier are tried together, where the first
// of them is listed: the one the folder's index lists for it, then the newest, then by byte
// order. The first of them that reads is the meeting's; a file the writer meant to remove (a
// process ended first), a person's older copy or an unreadable twin does not win over it.
QList<QStringList> candidates(const QString& folder, const QStringList& files)
{
    QString unreadable;
    const std::optional<ArchiveIndex> index = ArchiveIndex::load(folder + QStringLiteral("/index.json"), unreadable);
    QList<QStringList> groups;
    QHash<QUuid, qsizetype> groupOf;
    for (const QString& path : files) {
        const std::optional<QUuid> id = ArchiveFileParser::idOfFile(folder + u'/' + path);
        if (!id) {
            groups.append({ path });
            continue;
        }
        const auto it = groupOf.constFind(*id);
        if (it == groupOf.constEnd()) {
            groupOf.insert(*id, groups.size());
            groups.append({ path });
        } else {
            groups[*it].append(path);
        }
    }
    for (auto it = groupOf.constBegin(); it != groupOf.constEnd(); ++it) {
        QStringList& group = groups[it.value()];
        if (group.size() < 2)
            continue;
        const auto entry = index ? index->entry(ArchiveMarkdown::idString(it.key())) : std::nullopt;
        const QString listed = entry ? ArchiveIndex::normalisedPath(entry->path) : QString();
        QHash<QString, QDateTime> modified;
        for (const QString& path : std::as_const(group))
            modified.insert(path, QFileInfo(folder + u'/' + path).lastModified());
        // Stable: equal ones keep the byte order of the listing.
        std::stable_sort(group.begin(), group.end(), [&](const QString& a, const QString& b) {
            if ((a == listed) != (b == listed))
                return a == listed;
            return modified.value(a) > modified.value(b);
        });
    }
    return groups;
}

// The fingerprint of the file's bytes when they are exactly Quillet's rendering of the meeting
// made from it: the file is then Quillet's to write again.
std::optional<ArchiveFingerprint> quilletsBytes(const QString& path, const MeetingSnapshot& meeting)
{
    const QByteArray rendering = ArchiveMarkdown::markdown(meeting);
    QFile file(path);
    if (file.size() != rendering.size() || !file.open(QIODevice::ReadOnly) || file.readAll() != rendering)
        return std::nullopt;
    return ArchiveMarkdown::fingerprint(rendering);
}

} // namespace

QString archiveFolder()
{
    return QDir::homePath() + QStringLiteral("/QuilletNotes");
}

QStringList markdownFiles(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    if (!root.exists())
        return files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        // The extension is exactly "md": "Notes.MD" is not taken, nor a file named just ".md".
        if (name.size() > 3 && name.endsWith(QLatin1String(".md")) && it.fileInfo().isFile())
            files.append(root.relativeFilePath(it.filePath()));
    }
    // Byte order of the UTF-8 paths, so that which of two files with one identifier wins does
    // not depend on the order in which the file system lists them.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return files;
}

void runIfNeeded(ModelContext& context)
{
    runIfNeeded(context, Clock::system());
}

void runIfNeeded(ModelContext& context, const Clock& clock)
{
    runIfNeeded(context, clock, archiveFolder());
}

void runIfNeeded(ModelContext& context, const Clock& clock, const QString& folder, MeetingArchiver* folderArchive)
{
    // A store the user emptied stays empty: the archive would bring back what was deleted.
    if (context.meetingCount() > 0 || context.hasDeletedMeetings())
        return;
    const QStringList files = markdownFiles(folder);
    if (files.isEmpty())
        return;

    const QDateTime now = clock.now();
    QSet<QUuid> seenIds;
    MeetingArchiver::ImportedFiles origins;
    int imported = 0;
    for (const QStringList& group : candidates(folder, files)) {
        qsizetype tried = 0;
        std::optional<ArchiveFileParser::ParsedFile> file;
        QString relativePath;
        while (!file && tried < group.size()) {
            relativePath = group.at(tried++);
            const FileText contents = readUtf8(folder + u'/' + relativePath);
            if (contents.tooLarge)
                Log::line("[Quillet] Skipped archive file over 64 MB: %@", relativePath);
            if (contents.text)
                file = ArchiveFileParser::parse(*contents.text);
        }
        for (const QString& skipped : group) {
            if (file && skipped != relativePath)
                Log::line("[Quillet] Skipped archive file with duplicate id: %@", skipped);
        }
        if (!file)
            continue;
        if (file->id) {
            if (seenIds.contains(*file->id)) {
                Log::line("[Quillet] Skipped archive file with duplicate id: %@", relativePath);
                continue;
            }
            seenIds.insert(*file->id);
        }

        // Whole before it is inserted: a meeting that changes in the store is owed a write, and
        // one read from a file the person wrote would get a second file at once.
        Meeting* meeting = makeMeeting(*file, now);
        for (const auto& turn : file->turns)
            meeting->appendSegment(new TranscriptSegment(turn.text, speakerForLabel(turn.label), turn.timestamp));
        appendChat(*meeting, file->chat, now);
        // The meeting's record names the file it came from: Quillet's to write again only when
        // Quillet would write it so, byte for byte; any other (edited by hand, another
        // application's note) stays the person's, and the meeting gets a file of its own beside
        // it at its first write.
        if (folderArchive) {
            MeetingSnapshot snapshot(*meeting);
            const std::optional<ArchiveFingerprint> quillets = quilletsBytes(folder + u'/' + relativePath, snapshot);
            snapshot.turns.clear();
            snapshot.chat.clear();
            origins.append({ snapshot, relativePath, quillets });
        }
        context.insert(meeting);
        ++imported;
    }

    if (imported == 0)
        return;
    if (folderArchive)
        folderArchive->adopt(origins);
    context.save();
    Log::line("[Quillet] Recovered %d meeting(s) from QuilletNotes archive", imported);
}

} // namespace MeetingImporter
