/*
 * Tests the archiver that keeps a folder of Markdown files and an "index.json" in step with the
 * meetings of a store. It drives three things: the queued MarkdownArchiver, the synchronous
 * ArchiveWriter, and a child process. init gives each test a fresh store and a fresh archiver over
 * the default root; the test then queues archive, remove and backfill jobs, waits for them with
 * drain, and inspects the folder through the helpers in the anonymous namespace. Failures are
 * staged by damaging the index, planting a person's files and temporary leftovers, filling a disk,
 * linking outside the archive, and throwing from the writer's step hook to stand for a killed
 * process. Log lines are read through LogCapture and notices through the archiver's notice
 * callback.
 */
#include "archive/ArchiveFileParser.h"
#include "archive/ArchiveIndex.h"
#include "archive/ArchiveMarkdown.h"
#include "archive/ArchiveWriter.h"
#include "archive/MeetingArchiver.h"
#include "archive/MeetingImporter.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "storage/ChatMessage.h"
#include "storage/Meeting.h"
#include "storage/TranscriptSegment.h"
#include "support/FullDisk.h"
#include "support/TempStore.h"
#include "support/TestMain.h"
#include "support/ZoneAndLocale.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace {

// Made for each test, as the application makes its one archiver over its store.
std::unique_ptr<TempStore> theStore;
// Both pointers are set in init and reset in cleanup, the archiver first; the helpers below
// dereference them, so they work only while a test runs.
std::unique_ptr<MarkdownArchiver> theArchiver;

QString storeFile()
{
    return theStore->filePath();
}

MeetingArchiver& archiver()
{
    // Returns the base interface, so tests call archive, remove, backfill and idle as the
    // application would; setNotices is reached through theArchiver itself.
    return *theArchiver;
}

QString root()
{
    // The folder handed to the archiver in init, MeetingArchiver::defaultRoot(), which init
    // empties before each test.
    return theArchiver->archiveRoot();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, the same as an empty file, so a
    // comparison cannot tell the two apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first so a test can plant a file at any depth; the mkpath result is
    // not checked, and a failure there shows up as open failing.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every regular file below `folder`, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files are listed too, so dot files and temporary leftovers count; relative paths come
    // back with forward slashes.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // Sorted so the result can be compared with literal lists in QCOMPARE.
    files.sort();
    return files;
}

// Waits for every queued archive job; the writer runs on its own thread.
bool drain()
{
    // The future is taken before waiting; qWaitFor keeps the event loop running while it polls and
    // gives up after 20000 ms, which makes drain return false.
    QFuture<void> idle = archiver().idle();
    return QTest::qWaitFor([&] { return idle.isFinished(); }, 20000);
}

QDateTime local(int year, int month, int day, int hour, int minute)
{
    // Local time in the zone the constructor sets, so the file-name prefix and the year folder
    // follow the local clock.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// Only id, title and date are set; every other field keeps the Snapshot default, and each call
// gets a new random id unless one is passed.
MeetingArchiver::Snapshot snapshot(const QString& title, const QDateTime& date, const QUuid& id = QUuid::createUuid())
{
    MeetingArchiver::Snapshot s;
    s.id = id;
    s.title = title;
    s.date = date;
    return s;
}

QJsonObject readIndex()
{
    // An unreadable or non-object file gives an empty object, so every lookup on it yields empty
    // values.
    return QJsonDocument::fromJson(readFile(root() + QStringLiteral("/index.json"))).object();
}

QString indexedPath(const QUuid& id)
{
    // Gives an empty string when the index has no entry for the id; root() + '/' + that names the
    // root folder itself, which QFile::exists reports as existing.
    return readIndex().value(ArchiveMarkdown::idString(id)).toObject().value(QLatin1String("path")).toString();
}

// Every file below `folder` with its bytes.
QMap<QString, QByteArray> contentsBelow(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString& file : filesBelow(folder))
        contents.insert(file, readFile(folder + u'/' + file));
    return contents;
}

// Entries of the index in `folder` whose file is missing; "unreadable" when the index is not
// a well-formed one.
QStringList entriesWithoutFile(const QString& folder)
{
    QJsonParseError error;
    const QJsonDocument index = QJsonDocument::fromJson(readFile(folder + QStringLiteral("/index.json")), &error);
    // A single "unreadable" item makes any comparison with an empty list fail, so a damaged index
    // cannot pass as one with nothing missing.
    if (error.error != QJsonParseError::NoError || !index.isObject())
        return { QStringLiteral("unreadable") };
    QStringList missing;
    const QJsonObject entries = index.object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString path = it.value().toObject().value(QLatin1String("path")).toString();
        // Paths are checked as written, not normalised; a missing "2026/x.md" is reported as "<id>
        // 2026/x.md".
        if (!QFileInfo(folder + u'/' + path).isFile())
            missing.append(it.key() + u' ' + path);
    }
    return missing;
}

// Markdown files below `folder` that carry a meeting's identifier while the index does not list
// them: files no later rename or removal would find.
QStringList unlistedFiles(const QString& folder)
{
    // Listed paths go through the archive's own normalisation, so an entry spelled "./2026/x.md"
    // still matches the file found on disk.
    const ArchiveIndex index = ArchiveIndex::load(folder + QStringLiteral("/index.json"));
    QSet<QString> listed;
    for (const ArchiveIndexEntry& entry : index.entries())
        listed.insert(ArchiveIndex::normalisedPath(entry.path));
    QStringList unlisted;
    for (const QString& file : filesBelow(folder)) {
        // Only Markdown files whose contents yield an id count; a person's file without one, or a
        // temporary copy not ending in ".md", is never reported.
        if (file.endsWith(QLatin1String(".md")) && ArchiveFileParser::idOfFile(folder + u'/' + file)
            && !listed.contains(file))
            unlisted.append(file);
    }
    return unlisted;
}

// The files below `folder` that carry the meeting's identifier.
QStringList filesOf(const QString& folder, const QUuid& id)
{
    QStringList files;
    for (const QString& file : filesBelow(folder)) {
        // Every file is checked, not just ".md" ones, so a leftover temporary copy carrying the id
        // is counted too; killedAtAnyStepLeavesNothingBehind relies on this to catch strays.
        if (ArchiveFileParser::idOfFile(folder + u'/' + file) == id)
            files.append(file);
    }
    return files;
}

QStringList markdownLines(const QString& relativePath)
{
    // Splitting on line feeds leaves an empty last element after the final line feed.
    return QString::fromUtf8(readFile(root() + u'/' + relativePath)).split(u'\n');
}

// Titles whose slugs hold more bytes than a file name may.
QString longTitle(const char* kind)
{
    const QByteArray name(kind);
    // Each kind overflows differently: U+20000 takes four UTF-8 bytes, so 70 of them are 280
    // bytes; the pair takes 6, so 50 pairs are 300; the last is one user-perceived character of 1
    // + 100 × 3 bytes that no cut can split.
    if (name == "four-byte letters")
        return QString::fromUcs4(U"\U00020000").repeated(70);
    if (name == "vowel signs")
        return QStringLiteral("कि").repeated(50); // a letter and a spacing vowel sign, 6 bytes
    return u'a' + QString(QChar(0x20DD)).repeated(100); // enclosing marks join the letter
}

} // namespace

// Each private slot is a test; Qt Test calls init before each one and cleanup after it, and a slot
// ending in "_data" supplies the rows for the slot of the same name.
class TestMeetingArchiver final : public QObject
{
    Q_OBJECT

public:
    TestMeetingArchiver()
    {
        // File names use local time; a zone far from UTC shows which dates are local.
        ZoneAndLocale::useTimeZone("Asia/Ho_Chi_Minh");
    }

private slots:
    void init()
    {
        // Each test works on the default root and wipes it first, so every test starts from an
        // empty archive.
        const QString folder = MeetingArchiver::defaultRoot();
        if (QFileInfo(folder).isSymLink())
            QVERIFY(QFile::remove(folder)); // never empty the folder it points to
        QDir(folder).removeRecursively();
        // A new store for each test, with the archiver built over its file, so one test's records
        // never reach the next.
        theStore = std::make_unique<TempStore>();
        theArchiver = std::make_unique<MarkdownArchiver>(folder, storeFile());
    }
    void cleanup()
    {
        // The archiver goes first because it was built over the store's file; destroying it runs
        // any jobs still queued, as destroyingTheArchiverRunsQueuedJobs shows.
        theArchiver.reset();
        theStore.reset();
    }

    // "index.json" is written for the folder's readers from this store's records: an index
    // someone else wrote meanwhile (another machine sharing the folder) is written again whole
    // at the next change, with this store's meetings only, and their files stay as they are.
    void indexChangedElsewhereIsWrittenAgain()
    {
        const MeetingArchiver::Snapshot first = snapshot(QStringLiteral("First"), local(2026, 3, 14, 9, 0));
        archiver().archive(first);
        QVERIFY(drain());
        // keys() of a QJsonObject come back sorted, which is why the two-id list below is sorted
        // before the comparison.
        QCOMPARE(readIndex().keys(), QStringList { ArchiveMarkdown::idString(first.id) });

        // A foreign id this store never held; its entry and file are planted as another writer
        // sharing the folder would leave them.
        const QString theirs = QStringLiteral("0F9619FF-8B86-D011-B42D-00C04FC964FF");
        const QJsonObject entry { { "title", "Theirs" }, { "date", "2026-03-14T02:05:00Z" }, { "durationMinutes", 3 },
            { "path", "2026/theirs.md" }, { "hasSummary", false } };
        // Replacing the whole index also drops this store's own entry for first.
        QVERIFY(writeFile(
            root() + QStringLiteral("/index.json"), QJsonDocument(QJsonObject { { theirs, entry } }).toJson()));
        QVERIFY(writeFile(root() + QStringLiteral("/2026/theirs.md"), "their meeting"));

        const MeetingArchiver::Snapshot second = snapshot(QStringLiteral("Second"), local(2026, 3, 15, 9, 0));
        archiver().archive(second);
        QVERIFY(drain());
        QStringList expected { ArchiveMarkdown::idString(first.id), ArchiveMarkdown::idString(second.id) };
        expected.sort();
        // The rewrite brings first back from the store's record and drops the foreign entry,
        // although the foreign file is still present.
        QCOMPARE(readIndex().keys(), expected);
        // An entry holds exactly these five fields; adding a field changes this list.
        QCOMPARE(readIndex().value(expected.first()).toObject().keys(),
            QStringList({ "date", "durationMinutes", "hasSummary", "path", "title" }));
        // The foreign file keeps every byte.
        QCOMPARE(readFile(root() + QStringLiteral("/2026/theirs.md")), QByteArray("their meeting"));
    }

    void goldenFiles()
    {
        std::vector<std::unique_ptr<Meeting>> meetings;
        // The vector owns each Meeting; the lambda sets a fixed id, so names and contents can be
        // reproduced, and returns a raw pointer for further setup.
        const auto make = [&](const QString& title, const QDateTime& date, const char* id) {
            meetings.push_back(std::make_unique<Meeting>(title, date));
            meetings.back()->setId(QUuid::fromString(QLatin1String(id)));
            return meetings.back().get();
        };

        Meeting* cafe = make(
            QStringLiteral("Café — Q3 planning!!"), local(2026, 3, 14, 9, 5), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
        // Fractional seconds, here and in the 3725.6 and 119.9 below, test how durations reach the
        // files; the golden copies hold the expected values.
        cafe->setDuration(2745.5);
        cafe->setSummary(QStringLiteral("**Decisions**\n- Ship the beta on 2 April\n- Hire one designer"));
        // Notes padded with blank lines and spaces, and later notes and a summary of whitespace
        // only, test how the writer trims or drops such text.
        cafe->setUserNotes(QStringLiteral("\n\n  Call Linh about the budget\n  - and the venue  \n\n"));
        cafe->appendSegment(new TranscriptSegment(QStringLiteral("Morning! Can you hear me?"), Speaker::them(), 4.9));
        // Segments are appended out of timestamp order, so the golden files fix the order the
        // writer puts them in.
        cafe->appendSegment(new TranscriptSegment(QStringLiteral("Good morning, everyone."), Speaker::me(), 0));

        // Local New Year's night is still 2025 in UTC: the folder follows the local year.
        Meeting* standup = make(QStringLiteral("Standup \"core\" \\ infra"), local(2026, 1, 1, 3, 0),
            "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
        // The quotes and backslash in this title test escaping in the front matter.
        standup->setDuration(3725.6);
        standup->setUserNotes(QStringLiteral("   \n\t \n"));
        // Builds a segment with a raw speaker label; the empty label on the last one covers a
        // segment without any.
        const auto segment = [](const QString& text, const QString& speakerRaw, double timestamp) {
            auto* s = new TranscriptSegment(text, Speaker::me(), timestamp);
            s->setSpeakerRaw(speakerRaw);
            return s;
        };
        standup->appendSegment(segment(QStringLiteral("Wrapping up at last."), QStringLiteral("Linh Nguyen"), 3725.6));
        standup->appendSegment(segment(QStringLiteral("Deploy is green."), QStringLiteral("Them"), 65));
        standup->appendSegment(segment(QStringLiteral("Let's start."), QStringLiteral("Me"), 0));
        // Two segments share the 65-second mark and sit at different positions in the list, which
        // tests how ties are ordered.
        standup->appendSegment(
            segment(QStringLiteral("Same second, stored after."), QStringLiteral("Linh Nguyen"), 65));
        standup->appendSegment(segment(QStringLiteral("Quick update from me."), QString(), 5.6));
        auto* answer
            = new ChatMessage(ChatRole::Assistant, QStringLiteral("Deploy on Friday."), QStringLiteral("fast"));
        // The answer was created five seconds after the question but is appended first, so the
        // golden file settles whether messages follow creation time or append order.
        answer->setCreatedAt(QDateTime(QDate(2026, 1, 1), QTime(1, 0, 5), Qt::UTC));
        auto* question = new ChatMessage(ChatRole::User, QStringLiteral("What was decided?"), std::nullopt);
        question->setCreatedAt(QDateTime(QDate(2026, 1, 1), QTime(1, 0, 0), Qt::UTC));
        standup->appendChatMessage(answer);
        standup->appendChatMessage(question);

        // A meeting with nothing but a title and a date; the pointer is not needed.
        make(QStringLiteral("Họp với anh Đặng về dự án"), local(2025, 11, 20, 14, 30),
            "A1B2C3D4-0000-4000-8000-000000000003");

        Meeting* launch = make(
            QStringLiteral("🚀 Launch review 🎉"), local(2026, 2, 2, 18, 45), "A1B2C3D4-0000-4000-8000-000000000004");
        launch->setDuration(600);
        // A summary made of spaces only.
        launch->setSummary(QStringLiteral("   "));

        Meeting* punctuation
            = make(QStringLiteral("?!…"), local(2026, 3, 14, 10, 0), "A1B2C3D4-0000-4000-8000-000000000005");
        punctuation->setDuration(119.9);
        punctuation->appendChatMessage(new ChatMessage(ChatRole::User, QStringLiteral("Anything?"), std::nullopt));

        // An empty title, which gives a file name without a slug, like the "emoji only" row of
        // fileNames.
        make(QString(), local(2026, 3, 14, 11, 0), "A1B2C3D4-0000-4000-8000-000000000006");

        for (const auto& meeting : meetings)
            archiver().archive(MeetingArchiver::Snapshot(*meeting));
        QVERIFY(drain());

        // The expected tree lives in the test data folder; the file list and every file's bytes
        // must both match.
        const QString golden = QStringLiteral(QUILLET_TEST_DATA_DIR "/archive/golden");
        const QStringList expectedFiles = filesBelow(golden);
        QCOMPARE(filesBelow(root()), expectedFiles);
        for (const QString& file : expectedFiles) {
            const QByteArray actual = readFile(root() + u'/' + file);
            const QByteArray expected = readFile(golden + u'/' + file);
            // Prints the whole actual file so it can be compared with the golden copy by eye,
            // since QCOMPARE may shorten long arrays in its message.
            if (actual != expected)
                qWarning().noquote() << "Differs:" << file << "\n" << actual;
            QCOMPARE(actual, expected);
        }
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        const QString seventy(70, u'a');
        const QString fiftyNine(59, u'b');
        const auto row = [](const char* name, const QString& title, const QString& slug) {
            // Each expected name is the 15-character local-time prefix of the 09:05 meeting, then
            // the slug with its leading hyphen, then ".md"; an empty slug leaves the prefix alone.
            QTest::newRow(name) << title << "2026-03-14-0905" + slug + ".md";
        };
        // Slugs stop at 60 characters, so 70 letters keep their first 60.
        row("70 letters", seventy, "-" + seventy.left(60));
        // The 59 letters plus the hyphen make 60 characters, with no room for "more"; the slug
        // ends at the letters and no trailing hyphen is kept.
        row("59 letters then a word", fiftyNine + " more", "-" + fiftyNine);
        // Runs of spaces, commas and hyphens collapse to one hyphen, none is left at either end,
        // and letters are lowercased.
        row("leading and trailing separators", "  --Hello,   World--  ", "-hello-world");
        row("non-Latin letters stay", "会議 メモ: Q3", "-会議-メモ-q3");
        row("Hangul stays whole", "회의 록", "-회의-록");
        // With no letters left the slug is empty.
        row("emoji only", "🎉🚀", "");
        row("line breaks", "Board\nmeeting\r\nQ3", "-board-meeting-q3");
        // File names are capped by bytes, cut between user-perceived characters.
        row("four-byte letters", longTitle("four-byte letters"), "-" + QString::fromUcs4(U"\U00020000").repeated(55));
        // Each pair is a letter with its vowel sign; keeping 36 whole pairs shows a sign is never
        // cut off from its letter.
        row("vowel signs stay with their letter", longTitle("vowel signs"), "-" + QStringLiteral("कि").repeated(36));
        // A single 301-byte character cannot be shortened, so the slug is dropped whole.
        row("one letter with endless marks", longTitle("endless marks"), "");
    }
    void fileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // fileName works from the title and local date alone, without writing anything.
        QCOMPARE(ArchiveMarkdown::fileName(snapshot(title, local(2026, 3, 14, 9, 5))), expected);
    }

    // Calendar titles keep their line breaks; the front matter and heading must stay one line.
    void lineBreaksInTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("flattened");
        // Rows default to "Board meeting": the title with its single break turned into a space.
        const auto row = [](const char* name, const QString& title, const QString& flattened = "Board meeting") {
            QTest::newRow(name) << title << flattened;
        };
        row("LF", "Board\nmeeting");
        row("CRLF counts once", "Board\r\nmeeting");
        row("CR", "Board\rmeeting");
        row("next line", QStringLiteral("Board\u0085meeting"));
        row("line separator", QStringLiteral("Board\u2028meeting"));
        row("paragraph separator", QStringLiteral("Board\u2029meeting"));
        // Two breaks become two spaces; the quotes test escaping in the front-matter value.
        row("two LFs give two blanks", "Board\n\n\"Q3\"", "Board  \"Q3\"");
    }
    void lineBreaksInTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, flattened);
        auto s = snapshot(title, local(2026, 3, 14, 9, 5));
        archiver().archive(s);
        QVERIFY(drain());

        // The file is found through the index, so this also proves the entry was made.
        const QStringList lines = markdownLines(indexedPath(s.id));
        // Ten elements mean nine lines; a break left in the title would add more.
        QCOMPARE(lines.size(), 10); // the final line feed leaves an empty last element
        QString escaped = flattened;
        // Quotes in the flattened title appear backslash-escaped inside the quoted title value.
        escaped.replace(u'"', QStringLiteral("\\\""));
        QCOMPARE(lines.at(2), "title: \"" + escaped + u'"');
        QCOMPARE(lines.at(3).left(6), QStringLiteral("date: "));
        QCOMPARE(lines.at(8), "# " + flattened);
        // The index keeps the title exactly as given, line breaks included; only the Markdown
        // flattens it.
        QCOMPARE(readIndex().value(ArchiveMarkdown::idString(s.id)).toObject().value(QLatin1String("title")).toString(),
            title);
    }

    void renameMovesFileAndUpdatesIndex()
    {
        auto s = snapshot(QStringLiteral("First name"), local(2026, 3, 14, 9, 5));
        // Both jobs are queued before any wait, so the second must move the first's file rather
        // than add another.
        archiver().archive(s);
        s.title = QStringLiteral("Second name");
        archiver().archive(s);
        QVERIFY(drain());
        QCOMPARE(filesBelow(root()), QStringList({ "2026/2026-03-14-0905-second-name.md", "index.json" }));
        QCOMPARE(indexedPath(s.id), QStringLiteral("2026/2026-03-14-0905-second-name.md"));

        // A date in another year moves the file into that year's folder.
        s.date = local(2027, 1, 5, 8, 0);
        archiver().archive(s);
        QVERIFY(drain());
        QCOMPARE(filesBelow(root()), QStringList({ "2027/2027-01-05-0800-second-name.md", "index.json" }));
        // The emptied year folder is left in place; only files are removed.
        QVERIFY(QFileInfo(root() + QStringLiteral("/2026")).isDir());
        QCOMPARE(indexedPath(s.id), QStringLiteral("2027/2027-01-05-0800-second-name.md"));
        QCOMPARE(readIndex().size(), 1);
    }

    void jobsRunInOrder()
    {
        auto kept = snapshot(QStringLiteral("Kept"), local(2026, 3, 14, 9, 5));
        auto removed = snapshot(QStringLiteral("Removed"), local(2026, 3, 14, 9, 6));
        // Each round queues an archive of kept under a new title, then an archive and a removal of
        // removed; jobs run out of order would leave a file of removed or an older kept title.
        for (int i = 0; i < 20; ++i) {
            kept.title = QStringLiteral("Kept %1").arg(i);
            archiver().archive(kept);
            archiver().archive(removed);
            archiver().remove(removed.id);
        }
        QVERIFY(drain());
        QCOMPARE(filesBelow(root()), QStringList({ "2026/2026-03-14-0905-kept-19.md", "index.json" }));
        QCOMPARE(readIndex().keys(), QStringList { ArchiveMarkdown::idString(kept.id) });
    }

    // The application destroys its archiver as it quits: whatever was handed over is written.
    void destroyingTheArchiverRunsQueuedJobs()
    {
        QList<QUuid> ids;
        {
            // A second archiver over the same root and store, beside the fixture's; it is
            // destroyed at the end of this block with nothing waited for.
            MarkdownArchiver quitting(root(), storeFile());
            for (int i = 0; i < 40; ++i) {
                const auto s = snapshot(QStringLiteral("Meeting %1").arg(i), local(2026, 3, 14, 9, 5));
                ids.append(s.id);
                // Forty meetings in one minute with distinct titles give forty distinct files.
                quitting.archive(s);
            }
        }
        // Checked right after the destructor, so its return alone must mean every queued job was
        // written.
        QCOMPARE(readIndex().size(), 40);
        for (const QUuid& id : std::as_const(ids))
            QVERIFY(QFile::exists(root() + u'/' + indexedPath(id)));
    }

    void removeUnknownIdDeletesNothing()
    {
        auto known = snapshot(QStringLiteral("Known"), local(2026, 3, 14, 9, 5));
        archiver().archive(known);
        QVERIFY(drain());
        // A file of the unknown meeting exists but the index does not list it.
        const auto unknown = snapshot(QStringLiteral("Stray"), local(2026, 3, 14, 9, 5));
        const QString strayPath = root() + QStringLiteral("/2026/2026-03-14-0905-stray.md");
        QVERIFY(writeFile(strayPath, ArchiveMarkdown::markdown(unknown)));
        const QString indexPath = root() + QStringLiteral("/index.json");
        const QByteArray indexBefore = readFile(indexPath);

        // Removal goes by the store's record alone: the stray file stays, and the index is not
        // rewritten, so its bytes are unchanged.
        archiver().remove(unknown.id);
        QVERIFY(drain());
        QVERIFY(QFile::exists(strayPath));
        QCOMPARE(readFile(indexPath), indexBefore);
    }

    // Whatever became of "index.json", the store's record decides: a rename and a removal take
    // the earlier files with them, a person's copy of a meeting file stays as it is, and the
    // index is written again whole, with this store's meetings. One that cannot be written is
    // said once and keeps no file from being written.
    void damagedIndex_data()
    {
        // damagedIndex handles the sentinels "folder" and "deleted" itself; any other value
        // becomes the file's bytes, with "%1" replaced by renamed's id.
        QTest::addColumn<QByteArray>("index"); // "folder": a folder; "deleted": none
        // A well-formed entry for renamed, used as the base of the variant rows.
        const QByteArray good = R"({"%1": {"title": "Old", "date": "2026-03-14T02:05:00Z", "durationMinutes": 3,
            "path": "2026/2026-03-14-0905-old.md", "hasSummary": false}})";
        // Returns good with one substring swapped, giving an index that parses but is wrong in one
        // place.
        const auto variant = [&](const char* from, const char* to) { return QByteArray(good).replace(from, to); };
        QTest::newRow("not JSON") << QByteArray("{\"unterminated");
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n");
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("missing key") << variant("\"hasSummary\": false", "\"other\": false");
        QTest::newRow("entry not an object") << QByteArray(R"({"%1": "2026/x.md"})");
        QTest::newRow("listing another path") << variant("2026-03-14-0905-old.md", "2026/removed, my copy.md");
        QTest::newRow("deleted") << QByteArray("deleted");
        QTest::newRow("a folder") << QByteArray("folder");
    }
    void damagedIndex()
    {
        QFETCH(QByteArray, index);
        auto renamed = snapshot(QStringLiteral("Old"), local(2026, 3, 14, 9, 5));
        auto removed = snapshot(QStringLiteral("Removed"), local(2026, 3, 14, 9, 6));
        archiver().archive(renamed);
        archiver().archive(removed);
        QVERIFY(drain());
        // Read while the index is still intact; the file is checked again after the removal.
        const QString removedFile = root() + u'/' + indexedPath(removed.id);
        const QByteArray copy = readFile(removedFile) + "\n## Added by hand\n";
        // A person's copy at the name the writer would choose next for removed, built from the
        // first eight hex digits of its id in lower case, as "-abcdef12" in
        // sameMinuteSameTitleKeepsBothFiles.
        QVERIFY(writeFile(root() + QStringLiteral("/2026/2026-03-14-0906-removed-")
                + removed.id.toString(QUuid::Id128).left(8).toLower() + QStringLiteral(".md"),
            copy));
        // Another copy under a free-form name, the one the "listing another path" row points its
        // entry at.
        QVERIFY(writeFile(root() + QStringLiteral("/2026/removed, my copy.md"), copy));
        QVERIFY(writeFile(root() + QStringLiteral("/README.md"), "mine"));
        const QString indexPath = root() + QStringLiteral("/index.json");
        // Deleting first lets the "folder" row put a directory at the index's path and the
        // "deleted" row leave nothing there.
        QVERIFY(QFile::remove(indexPath));
        if (index == "folder")
            QVERIFY(QDir().mkpath(indexPath));
        else if (index != "deleted")
            QVERIFY(writeFile(indexPath, index.replace("%1", ArchiveMarkdown::idString(renamed.id).toLatin1())));
        // Every file except the two meeting files and the index, so both copies and README.md,
        // must come through the rename and the removal byte for byte.
        QMap<QString, QByteArray> others = contentsBelow(root());
        others.remove(QStringLiteral("2026/2026-03-14-0905-old.md"));
        others.remove(QStringLiteral("2026/2026-03-14-0906-removed.md"));
        others.remove(QStringLiteral("index.json"));

        QList<ArchiveNotice> notices;
        // Notices are collected only from here on, so the earlier jobs add none.
        theArchiver->setNotices([&](const ArchiveNotice& notice) { notices.append(notice); });
        renamed.title = QStringLiteral("New");
        archiver().archive(renamed);
        archiver().remove(removed.id);
        QVERIFY(drain());
        // Lets any notice posted to this thread's event loop arrive before the notices are
        // counted.
        QCoreApplication::processEvents();
        // Detached before notices goes out of scope, so no later notice can reach a destroyed
        // list.
        theArchiver->setNotices({});
        // The removal took the file named by the store's record, whatever the damaged index
        // listed.
        QVERIFY(!QFile::exists(removedFile));
        // Exactly one file carries renamed's id, so the old one went with the rename.
        QCOMPARE(filesOf(root(), renamed.id), QStringList { "2026/2026-03-14-0905-new.md" });
        QMap<QString, QByteArray> after = contentsBelow(root());
        for (auto it = others.begin(); it != others.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
        // With a folder where the index belongs, the index cannot be written: one notice says so,
        // and the index checks are skipped.
        if (index == "folder") {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().kind, ArchiveNotice::Kind::indexUnwritable);
        } else {
            QCOMPARE(notices, QList<ArchiveNotice>());
            QCOMPARE(readIndex().keys(), QStringList { ArchiveMarkdown::idString(renamed.id) });
            QCOMPARE(indexedPath(renamed.id), QStringLiteral("2026/2026-03-14-0905-new.md"));
        }
    }

    void backfillSkipsRecordedMeetings()
    {
        auto indexed = snapshot(QStringLiteral("Indexed"), local(2026, 3, 14, 9, 5));
        archiver().archive(indexed);
        QVERIFY(drain());
        // Only the record counts: a deleted file is not written again.
        QVERIFY(QFile::remove(root() + u'/' + indexedPath(indexed.id)));

        QList<MeetingArchiver::Snapshot> list { indexed };
        // The 250 meetings are a minute apart, from 08:00 to 12:09, so every file name differs.
        for (int i = 0; i < 250; ++i)
            list.append(snapshot(QStringLiteral("Meeting %1").arg(i), local(2026, 4, 1, 8, 0).addSecs(60 * i)));
        // The recorded meeting is passed along with the new ones and must be skipped because of
        // its record.
        archiver().backfill(list);
        QVERIFY(drain());

        // 250 new entries plus the one already recorded make 251.
        QCOMPARE(readIndex().size(), 251);
        QCOMPARE(filesBelow(root() + QStringLiteral("/2026")).size(), 250);
        // The deleted file was not written again.
        QVERIFY(!QFile::exists(root() + u'/' + indexedPath(indexed.id)));
        for (const auto& s : list.mid(1))
            QVERIFY(QFile::exists(root() + u'/' + indexedPath(s.id)));
    }

    // A meeting whose file the person changed, with the person's file under its other name too,
    // has no name free: nothing is written, and the failure, which names both files, is logged
    // once however often the write is tried. Once a name is free, the meeting is written there.
    void noFreeNameWritesNothing()
    {
        auto plan = snapshot(QStringLiteral("Plan"), local(2026, 3, 14, 9, 5));
        archiver().archive(plan);
        QVERIFY(drain());
        // own is the name the meeting got; other is the alternate name, the same time and slug
        // followed by the first eight hex digits of the id.
        const QString own = indexedPath(plan.id);
        const QString other = QStringLiteral("2026/2026-03-14-0905-plan-")
            + plan.id.toString(QUuid::Id128).left(8).toLower() + QStringLiteral(".md");
        // The person has edited the meeting's own file, which the writer may then no longer
        // replace, and a file of theirs holds the alternate name.
        QVERIFY(writeFile(root() + u'/' + own, readFile(root() + u'/' + own) + "\n## Mine\n"));
        QVERIFY(writeFile(root() + u'/' + other, "mine too"));
        const QMap<QString, QByteArray> before = contentsBelow(root());

        LogCapture log;
        plan.userNotes = QStringLiteral("Edited");
        // Only the first call's outcome is kept; the two repeats must not log again.
        const QFuture<MeetingArchiver::WriteOutcome> outcome = archiver().archive(plan);
        archiver().archive(plan);
        archiver().archive(plan);
        QVERIFY(drain());
        // The outcome names both blocked paths, own first.
        QCOMPARE(outcome.result(),
            QStringLiteral("no file name is free for \u201CPlan\u201D: %1 and %2 hold files Quillet may not replace")
                .arg(own, other));
        // Three tries produce a single "Archive failed for" line.
        QCOMPARE(log.lines().filter(QStringLiteral("[Quillet] Archive failed for")).size(), 1);
        // Nothing was created, replaced or deleted.
        QCOMPARE(contentsBelow(root()), before);

        // Freeing the alternate name lets the next archive write there.
        QVERIFY(QFile::remove(root() + u'/' + other));
        archiver().archive(plan);
        QVERIFY(drain());
        // The record now points at the alternate file, which holds exactly the new Markdown, while
        // the person's edited file keeps its bytes.
        QCOMPARE(indexedPath(plan.id), other);
        QCOMPARE(readFile(root() + u'/' + other), ArchiveMarkdown::markdown(plan));
        QCOMPARE(readFile(root() + u'/' + own), before.value(own));
    }

    // Two meetings in the same minute with the same title must not share a file.
    void sameMinuteSameTitleKeepsBothFiles()
    {
        const QUuid firstId = QUuid::fromString(QLatin1String("11111111-2222-4333-8444-555555555555"));
        const QUuid secondId = QUuid::fromString(QLatin1String("ABCDEF12-3456-4789-8ABC-DEF012345678"));
        auto first = snapshot(QStringLiteral("Sync"), local(2026, 3, 14, 9, 5), firstId);
        // Same title and minute, so both would get the same name; the second id's first eight hex
        // digits become its suffix, "-abcdef12".
        auto second = snapshot(QStringLiteral("Sync"), local(2026, 3, 14, 9, 5), secondId);
        second.summary = QStringLiteral("second");
        archiver().archive(first);
        archiver().archive(second);
        // The repeat must find the meeting's own recorded file, rather than take the free first
        // name or another suffix.
        archiver().archive(second); // archiving again keeps its own name
        QVERIFY(drain());
        QCOMPARE(indexedPath(firstId), QStringLiteral("2026/2026-03-14-0905-sync.md"));
        QCOMPARE(indexedPath(secondId), QStringLiteral("2026/2026-03-14-0905-sync-abcdef12.md"));
        // The contents confirm that each file holds its own meeting.
        QVERIFY(markdownLines(indexedPath(secondId)).contains(QStringLiteral("second")));
        QVERIFY(!markdownLines(indexedPath(firstId)).contains(QStringLiteral("second")));

        // Deleting one leaves the other's file.
        archiver().remove(firstId);
        // The survivor keeps its suffixed name; the removal is not followed by a rename.
        QVERIFY(drain());
        QCOMPARE(filesBelow(root()), QStringList({ "2026/2026-03-14-0905-sync-abcdef12.md", "index.json" }));
    }

    // A name over 248 bytes can be created but never replaced: the atomic write's temporary
    // file takes the name plus ".XXXXXX".
    void longTitlesAreArchived_data()
    {
        QTest::addColumn<QString>("title");
        // One row for each kind in longTitle.
        for (const char* kind : { "four-byte letters", "vowel signs", "endless marks" })
            QTest::newRow(kind) << longTitle(kind);
    }
    void longTitlesAreArchived()
    {
        QFETCH(QString, title);
        LogCapture log;
        auto first = snapshot(title, local(2026, 3, 14, 9, 5));
        auto second = snapshot(title, local(2026, 3, 14, 9, 5));
        // Two meetings with the same long title, each archived twice: the second round replaces
        // existing files, where a name too long for its temporary file would fail.
        for (int round = 0; round < 2; ++round) {
            archiver().archive(first);
            archiver().archive(second);
        }
        QVERIFY(drain());
        // The captured log is printed when the check fails.
        QVERIFY2(!log.containsPart(QStringLiteral("Archive failed")), qPrintable(log.lines().join(u'\n')));
        const QStringList paths { indexedPath(first.id), indexedPath(second.id) };
        // The shared long title still gives the two meetings different files.
        QVERIFY(paths.at(0) != paths.at(1));
        for (const QString& path : paths) {
            QVERIFY(QFile::exists(root() + u'/' + path));
            // If the second name gets the nine-byte suffix seen for "Sync", the four-byte row
            // comes to 15 + 1 + 220 + 9 + 3 = 248 bytes, right at the limit.
            QVERIFY(QFileInfo(path).fileName().toUtf8().size() <= 248);
        }
    }

    // QSaveFile names a temporary file "<name>.XXXXXX" only while it replaces an existing one: a
    // process ended then leaves it, holding exactly the bytes recorded as under way. The next
    // start removes those and nothing else, whatever their names look like.
    void temporaryFilesGoOnlyWhenTheyHoldTheWriteUnderWay()
    {
        // Thrown by the step hook to stand for the process being killed at that step.
        struct Killed
        {
        };
        auto plan = snapshot(QStringLiteral("Plan"), local(2026, 3, 14, 9, 5));
        const QString path = QStringLiteral("2026/2026-03-14-0905-plan.md");
        {
            // A synchronous writer over the same folder and store; its calls run the job before
            // returning, and QVERIFY(!…) expects a result that tests false when the write
            // succeeds.
            ArchiveWriter ended(root(), storeFile());
            QVERIFY(!ended.archive(plan));
            plan.userNotes = QStringLiteral("Edited");
            // The edit stops just after its record is committed and before its file is written,
            // leaving these bytes recorded as under way.
            ended.setStepHook([](ArchiveWriter::Step reached) {
                if (reached == ArchiveWriter::Step::recordCommitted)
                    throw Killed {};
            });
            QVERIFY_THROWS_EXCEPTION(Killed, ended.archive(plan));
        }
        // The file as the kill left it.
        const QByteArray before = readFile(root() + u'/' + path);
        const QByteArray underWay = ArchiveMarkdown::markdown(plan);
        const QByteArray index = readFile(root() + QStringLiteral("/index.json"));
        // Leftovers meet both rules: a recorded path plus a dot and six characters, and exactly
        // the bytes under way for that file or the current bytes of the index.
        const QMap<QString, QByteArray> leftovers { { path + ".AbCdEf", underWay }, { "index.json.ZxCvB9", index } };
        // Each kept file breaks one rule: wrong bytes, another meeting's name, or the right name
        // in another folder.
        const QMap<QString, QByteArray> kept { { path + ".qWeRtY", "half of it" }, { path + ".backup", underWay + "x" },
            { "index.json.AbCdEf", "{}" }, { "index.json.edited", index + " " },
            { "2026/2026-03-14-0905-other.md.AbCdEf", underWay },
            { "drafts/2026-03-14-0905-plan.md.AbCdEf", underWay } };
        for (auto it = leftovers.begin(); it != leftovers.end(); ++it)
            QVERIFY(writeFile(root() + u'/' + it.key(), it.value()));
        for (auto it = kept.begin(); it != kept.end(); ++it)
            QVERIFY(writeFile(root() + u'/' + it.key(), it.value()));

        // Starting an archiver runs the launch cleanup; its idle future is waited for the same way
        // drain does.
        MarkdownArchiver starting(root(), storeFile());
        QFuture<void> idle = starting.idle();
        QVERIFY(QTest::qWaitFor([&] { return idle.isFinished(); }, 20000));
        // Only the two leftovers are gone; the meeting's file keeps the bytes the kill left.
        QStringList expected = kept.keys() + QStringList { path, "index.json" };
        expected.sort();
        QCOMPARE(filesBelow(root()), expected);
        for (auto it = kept.begin(); it != kept.end(); ++it)
            QCOMPARE(readFile(root() + u'/' + it.key()), it.value());
        QCOMPARE(readFile(root() + u'/' + path), before);
    }

    // A rename whose new file cannot be written (a regular file where its year folder should
    // be) logs the failure and keeps the old file and the index as they were.
    void failedRenameKeepsOldFileAndIndex()
    {
        LogCapture log;
        auto s = snapshot(QStringLiteral("Plan"), local(2026, 3, 14, 9, 5));
        archiver().archive(s);
        QVERIFY(drain());
        const QByteArray indexBefore = readFile(root() + QStringLiteral("/index.json"));
        // A regular file named "2027" keeps that year's folder from being made.
        QVERIFY(writeFile(root() + QStringLiteral("/2027"), "not a folder"));

        s.date = local(2027, 2, 1, 10, 0);
        archiver().archive(s);
        QVERIFY(drain());
        // The failure line names the meeting's id.
        const QString prefix = "[Quillet] Archive failed for " + ArchiveMarkdown::idString(s.id) + ": ";
        QVERIFY(log.containsPart(prefix));
        QVERIFY(QFile::exists(root() + QStringLiteral("/2026/2026-03-14-0905-plan.md")));
        // Neither the old file nor the index changed.
        QCOMPARE(readFile(root() + QStringLiteral("/index.json")), indexBefore);

        // The writer carries on with the next job; a backfill drops such failures silently.
        log.clear();
        auto next = snapshot(QStringLiteral("Next"), local(2026, 3, 15, 9, 0));
        // "Lost" also falls in the blocked year and is queued before next; its failure is not
        // logged and does not stop next.
        archiver().backfill({ snapshot(QStringLiteral("Lost"), local(2027, 3, 1, 9, 0)), next });
        QVERIFY(drain());
        QVERIFY(!log.containsPart(QStringLiteral("Archive failed")));
        QCOMPARE(indexedPath(next.id), QStringLiteral("2026/2026-03-15-0900-next.md"));
    }

    // On a full disk no step of a write may cost the file it was to replace: a change whose file
    // does not fit is refused with its "Archive failed" line and every file keeps its bytes; one
    // whose file fits is written, and the index that does not fit is said once. Once there is
    // room again the same change goes through, index and all.
    void fullDiskKeepsEveryFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("roomLeft");
        QTest::newRow("edit of an archived meeting") << "edit" << qint64(0);
        QTest::newRow("rename: the new file fits, the index does not") << "rename" << FullDisk::kBlock;
        QTest::newRow("a new meeting") << "new" << qint64(0);
    }

    void fullDiskKeepsEveryFile()
    {
        QFETCH(QString, change);
        QFETCH(qint64, roomLeft);
        // The test needs the FullDisk volume and is skipped where that volume cannot be mounted.
        FullDisk disk;
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.skipReason()));
        const QString notes = disk.filePath(QStringLiteral("QuilletNotes"));
        // An archiver of its own on that volume, using the fixture's store; drained waits for it.
        MarkdownArchiver onDisk(notes, storeFile());
        const auto drained = [&onDisk] {
            QFuture<void> idle = onDisk.idle();
            return QTest::qWaitFor([&] { return idle.isFinished(); }, 20000);
        };
        QList<MeetingArchiver::Snapshot> meetings;
        // 24 meetings a minute apart, each with notes, plus the index make the 25 files checked
        // below.
        for (int i = 0; i < 24; ++i) {
            meetings.append(snapshot(QStringLiteral("Meeting %1").arg(i), local(2026, 3, 14, 9, i)));
            meetings.last().userNotes = QStringLiteral("Notes of meeting %1").arg(i);
        }
        onDisk.backfill(meetings);
        QVERIFY(drained());
        QMap<QString, QByteArray> before = contentsBelow(notes);
        QCOMPARE(before.size(), 25);

        MeetingArchiver::Snapshot changed = meetings.first();
        if (change == QLatin1String("edit"))
            changed.userNotes = QStringLiteral("Edited while the disk was full");
        else if (change == QLatin1String("rename"))
            changed.title = QStringLiteral("Renamed while the disk was full");
        else
            changed = snapshot(QStringLiteral("Added while the disk was full"), local(2026, 3, 15, 9, 0));
        // fill takes the free space, then makeRoom gives back roomLeft bytes: none, or one
        // FullDisk::kBlock for the rename row.
        QVERIFY(disk.fill());
        disk.makeRoom(roomLeft);
        LogCapture log;
        onDisk.archive(changed);
        QVERIFY(drained());
        if (change == QLatin1String("rename")) {
            QVERIFY2(log.containsPart("[Quillet] Archive index could not be written: "),
                qPrintable(log.lines().join(u'\n')));
            QVERIFY(!log.containsPart(QStringLiteral("Archive failed")));
            QMap<QString, QByteArray> after = contentsBelow(notes);
            // The renamed file holds exactly the new Markdown, the old meeting-0 file is gone, and
            // every other file, the index included, keeps its bytes.
            QCOMPARE(after.take(QStringLiteral("2026/2026-03-14-0900-renamed-while-the-disk-was-full.md")),
                ArchiveMarkdown::markdown(changed));
            before.remove(QStringLiteral("2026/2026-03-14-0900-meeting-0.md"));
            QCOMPARE(after, before);
        } else {
            QVERIFY2(log.containsPart("[Quillet] Archive failed for " + ArchiveMarkdown::idString(changed.id) + ": "),
                qPrintable(log.lines().join(u'\n')));
            // The refused change leaves every byte as it was.
            QCOMPARE(contentsBelow(notes), before);
        }

        // Called without an argument, makeRoom frees space again, and the same change is tried
        // once more.
        disk.makeRoom();
        onDisk.archive(changed);
        QVERIFY(drained());
        const QJsonObject index = QJsonDocument::fromJson(readFile(notes + QStringLiteral("/index.json"))).object();
        // A new meeting adds an entry; an edit or a rename keeps 24.
        QCOMPARE(index.size(), change == QLatin1String("new") ? 25 : 24);
        const QString path
            = index.value(ArchiveMarkdown::idString(changed.id)).toObject().value(QLatin1String("path")).toString();
        const QString text = QString::fromUtf8(readFile(notes + u'/' + path));
        QVERIFY2(text.contains(QLatin1String("while the disk was full")), qPrintable(text));
        QCOMPARE(entriesWithoutFile(notes), QStringList());
        // The files are the indexed ones plus index.json, so no temporary file was left on the
        // volume.
        QCOMPARE(filesBelow(notes).size(), index.size() + 1);
    }

    // A rename killed at any moment leaves, once the next launch has started, an index that
    // lists only files that exist, the renamed meeting's among them, and no file unlisted.
    void renameKilledAnywhereKeepsIndexedFiles()
    {
        // A large index makes its write the longest step, where most kills land.
        QList<MeetingArchiver::Snapshot> others;
        // 400 meetings with distinct titles, spread over 28 days and 60 minutes, give an index of
        // 400 entries.
        for (int i = 0; i < 400; ++i)
            others.append(snapshot(QStringLiteral("Other %1").arg(i), local(2026, 4, 1 + i % 28, 9, i % 60)));
        archiver().backfill(others);
        QVERIFY(drain());
        // The meeting the child works on carries this id; each launch must leave it in the index.
        const QString movingId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

        for (int kill = 0; kill < 8; ++kill) {
            QProcess child;
            // The child is started with "rename", the archive root and the store file, and it
            // reports progress as "round N" lines on standard output.
            child.start(QStringLiteral(STORE_CHILD_PROCESS), { QStringLiteral("rename"), root(), storeFile() });
            QVERIFY(child.waitForStarted());
            // Each kill comes a few rounds later than the one before, wherever that round is.
            const QByteArray awaited = "round " + QByteArray::number(2 + kill * 3) + '\n';
            QByteArray output;
            // Output is gathered across polls, so a line split between reads is still found; the
            // wait also ends if the child exits.
            QTRY_VERIFY_WITH_TIMEOUT(
                (output += child.readAllStandardOutput()).contains(awaited) || child.state() == QProcess::NotRunning,
                60000);
            // The child must still be running, so the kill interrupts it rather than coming after
            // a normal exit.
            QCOMPARE(child.state(), QProcess::Running);
            child.kill();
            QVERIFY(child.waitForFinished());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            // A synchronous writer's start stands in for the next launch; the checks follow at
            // once, so its recovery must be done when it returns.
            ArchiveWriter(root(), storeFile()).start(); // the next launch
            QCOMPARE(unlistedFiles(root()), QStringList());
            QCOMPARE(entriesWithoutFile(root()), QStringList());
            QVERIFY(readIndex().contains(movingId));
            // The 400 others plus the moving meeting.
            QCOMPARE(readIndex().size(), 401);
        }
    }

    // Whatever an entry of the index says, a meeting's edit, its removal and a launch change no
    // file that is not the meeting's own: not another meeting's file in any spelling of its
    // path, nor a person's file, with or without an earlier Quillet's "keepsPath".
    void indexEntriesReachOnlyTheMeetingsOwnFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ofNoMeeting"); // the entry's meeting is not in the store: a launch
        // Each path spells 2025/other.md another way or names a person's README.md, and each is
        // tried both for a meeting in the store and for one the store lacks.
        for (const char* path : { "./2025/other.md", "2025//other.md", "2025/../2025/other.md", "README.md" }) {
            QTest::addRow("%s", path) << path << false;
            QTest::addRow("%s, of no meeting", path) << path << true;
        }
    }
    void indexEntriesReachOnlyTheMeetingsOwnFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, ofNoMeeting);
        const auto other = snapshot(QStringLiteral("Other"), local(2025, 6, 1, 9, 0));
        // A real archive file of another meeting at the path the entries point to, and a person's
        // file beside it.
        QVERIFY(writeFile(root() + QStringLiteral("/2025/other.md"), ArchiveMarkdown::markdown(other)));
        QVERIFY(writeFile(root() + QStringLiteral("/README.md"), "mine"));
        const QMap<QString, QByteArray> before = contentsBelow(root());
        auto meeting = snapshot(QStringLiteral("Mine"), local(2026, 3, 14, 9, 5));
        // The entry points at someone else's file and claims both to keep that path and to replace
        // it; neither claim may let the writer touch that file.
        const QJsonObject entry { { "title", "x" }, { "date", "2026-03-14T02:05:00Z" }, { "durationMinutes", 0 },
            { "path", path }, { "hasSummary", false }, { "keepsPath", true }, { "replaces", path } };
        QVERIFY(writeFile(root() + QStringLiteral("/index.json"),
            QJsonDocument(QJsonObject { { ArchiveMarkdown::idString(meeting.id), entry } }).toJson()));

        if (ofNoMeeting) {
            // The meeting was never archived, so the store has no record of it and only the launch
            // deals with the entry.
            ArchiveWriter(root(), storeFile()).start();
        } else {
            meeting.userNotes = QStringLiteral("Edited");
            archiver().archive(meeting);
            QVERIFY(drain());
            // The edit writes the meeting's file at its own computed name and ignores the entry's
            // path.
            QCOMPARE(filesOf(root(), meeting.id), QStringList { "2026/2026-03-14-0905-mine.md" });
            archiver().remove(meeting.id);
        }
        QVERIFY(drain());
        // After the removal or the launch, no file carries the meeting's id.
        QCOMPARE(filesOf(root(), meeting.id), QStringList());
        QMap<QString, QByteArray> after = contentsBelow(root());
        after.remove(QStringLiteral("index.json"));
        // Every other file is unchanged; only the index may differ.
        QCOMPARE(after, before);
    }

    // A process ended at any step of a change (a seam of the writer, where the application
    // could be killed) leaves nothing the next launch does not set right: the meeting's file is
    // the one its record names, holding what was or what was to be written; no file of it is
    // left that the index does not list, so that deleting it afterwards leaves no file an
    // import brings back; and the person's files beside it keep every byte.
    void killedAtAnyStepLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("step");
        using Step = ArchiveWriter::Step;
        // The steps a write of a new meeting passes, in order.
        const QList<Step> write { Step::recordCommitted, Step::fileWritten, Step::recordConfirmed, Step::indexWritten };
        // Each change lists only the steps it reaches: an edit writes no index, a rename and a
        // removal also remove the earlier file, and a removal writes no file.
        const QList<QPair<const char*, QList<Step>>> changes { { "new", write },
            { "edit", { Step::recordCommitted, Step::fileWritten, Step::recordConfirmed } },
            { "rename",
                { Step::recordCommitted, Step::fileWritten, Step::earlierRemoved, Step::recordConfirmed,
                    Step::indexWritten } },
            { "remove", { Step::earlierRemoved, Step::recordConfirmed, Step::indexWritten } }, { "backfill", write } };
        // names is indexed by int(step), so its order has to follow the enumerators' values.
        const char* names[]
            = { "record committed", "file written", "earlier file removed", "record confirmed", "index written" };
        for (const auto& [change, steps] : changes) {
            for (const Step step : steps)
                QTest::addRow("%s, %s", change, names[int(step)]) << change << int(step);
        }
    }
    void killedAtAnyStepLeavesNothingBehind()
    {
        QFETCH(QString, change);
        QFETCH(int, step);
        struct Killed
        {
        };
        // A person's files beside the meeting's, named like temporary or backup copies; their
        // bytes are checked after the launch and again after the import.
        const QMap<QString, QByteArray> persons { { "2026/2026-03-14-0905-new.md.backup", "my backup" },
            { "2026/2026-03-14-0905-old.md.before", "before" }, { "index.json.edited", "{}" } };
        for (auto it = persons.begin(); it != persons.end(); ++it)
            QVERIFY(writeFile(root() + u'/' + it.key(), it.value()));
        // A meeting that survives throughout; the import at the end must find it alone.
        const auto kept = snapshot(QStringLiteral("Kept"), local(2026, 3, 14, 9, 0));
        auto meeting = snapshot(QStringLiteral("Old"), local(2026, 3, 14, 9, 5));
        // The meeting's Markdown before the change; after the kill its file may hold these bytes
        // or the new ones.
        const QByteArray before = ArchiveMarkdown::markdown(meeting);
        {
            ArchiveWriter running(root(), storeFile());
            // The new and backfill rows leave the meeting unarchived, so their change creates it;
            // every other row archives it first.
            QVERIFY(!running.archive(kept));
            if (change != QLatin1String("new") && change != QLatin1String("backfill"))
                QVERIFY(!running.archive(meeting));
            // From here on, reaching the chosen step throws, which ends the change there as a kill
            // would.
            running.setStepHook([step](ArchiveWriter::Step reached) {
                if (int(reached) == step)
                    throw Killed {};
            });
            // Only the rename row changes the title; every row edits the notes.
            meeting.title = change == QLatin1String("rename") ? QStringLiteral("New") : meeting.title;
            meeting.userNotes = QStringLiteral("Edited");
            if (change == QLatin1String("remove"))
                QVERIFY_THROWS_EXCEPTION(Killed, running.remove(meeting.id));
            else if (change == QLatin1String("backfill"))
                QVERIFY_THROWS_EXCEPTION(Killed, running.backfill({ meeting }));
            else
                QVERIFY_THROWS_EXCEPTION(Killed, running.archive(meeting));
        }

        // A fresh writer over the folder the killed one left, started as the next launch would
        // start it.
        ArchiveWriter launched(root(), storeFile());
        launched.start();
        QCOMPARE(unlistedFiles(root()), QStringList());
        const QStringList files = filesOf(root(), meeting.id);
        // At most one file carries the meeting's id, temporary copies included.
        QVERIFY2(files.size() <= 1, qPrintable(files.join(u' ')));
        // An edit or a rename began from an archived file, so exactly one must remain.
        if (change == QLatin1String("edit") || change == QLatin1String("rename"))
            QCOMPARE(files.size(), 1);
        if (!files.isEmpty()) {
            // That one file is the one the index lists, and it holds the old or the new Markdown,
            // nothing in between.
            QCOMPARE(files, QStringList { indexedPath(meeting.id) });
            const QByteArray held = readFile(root() + u'/' + files.first());
            QVERIFY(held == before || held == ArchiveMarkdown::markdown(meeting));
        }
        for (auto it = persons.begin(); it != persons.end(); ++it)
            QCOMPARE(readFile(root() + u'/' + it.key()), it.value());

        // Removing the meeting now must succeed and leave no file of it.
        QVERIFY(!launched.remove(meeting.id));
        QCOMPARE(filesOf(root(), meeting.id), QStringList());
        TempStore store;
        // An import into an empty store from this folder finds only the kept meeting, so nothing
        // of the removed one is left to be brought back.
        MeetingImporter::runIfNeeded(store.context(), Clock::system(), root());
        QCOMPARE(store->meetingCount(), 1);
        QVERIFY(store->meetingById(kept.id));
        for (auto it = persons.begin(); it != persons.end(); ++it)
            QCOMPARE(readFile(root() + u'/' + it.key()), it.value());
    }

    // "index.json" is a file the user can edit: its paths must not reach outside the archive.
    void indexPathsOutsideArchiveAreIgnored_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent folders") << "../../victim.md";
        QTest::newRow("through a year folder") << "2026/../../victim.md";
        // An absolute path to the home folder's file.
        QTest::newRow("absolute") << QDir::homePath() + "/victim.md";
        QTest::newRow("not markdown") << "2026/keep.txt";
        // Goes through the link made below, which points at the home folder.
        QTest::newRow("through a symbolic link") << "2026/link/victim.md";
    }
    void indexPathsOutsideArchiveAreIgnored()
    {
        QFETCH(QString, path);
        // A file in the home folder and a non-Markdown file in the archive stand for files the
        // index must never reach; the link makes the last row resolve into the home folder.
        const QString victim = QDir::homePath() + QStringLiteral("/victim.md");
        const QString keep = root() + QStringLiteral("/2026/keep.txt");
        QVERIFY(writeFile(victim, "precious"));
        QVERIFY(writeFile(keep, "precious"));
        QVERIFY(QFile::link(QDir::homePath(), root() + QStringLiteral("/2026/link")));

        // Writes an index whose only entry, for the given id, carries the row's path.
        const auto writeIndexWith = [&](const QUuid& id) {
            const QJsonObject entry { { "title", "x" }, { "date", "2026-03-14T02:05:00Z" }, { "durationMinutes", 0 },
                { "path", path }, { "hasSummary", false } };
            return writeFile(root() + QStringLiteral("/index.json"),
                QJsonDocument(QJsonObject { { ArchiveMarkdown::idString(id), entry } }).toJson());
        };

        const auto removed = snapshot(QStringLiteral("Removed"), local(2026, 3, 14, 9, 5));
        QVERIFY(writeIndexWith(removed.id));
        const QByteArray index = readFile(root() + QStringLiteral("/index.json"));
        // The meeting is not in the store, so only the entry points anywhere; the removal must
        // leave both files and the index bytes as they were.
        archiver().remove(removed.id);
        QVERIFY(drain());
        QCOMPARE(readFile(victim), QByteArray("precious"));
        QCOMPARE(readFile(keep), QByteArray("precious"));
        QCOMPARE(readFile(root() + QStringLiteral("/index.json")), index);

        // This meeting was never archived either, so its entry is all that points at an earlier
        // file; archiving must write the meeting's own file and leave the path's target alone.
        const auto renamed = snapshot(QStringLiteral("Renamed"), local(2026, 3, 14, 9, 5));
        QVERIFY(writeIndexWith(renamed.id));
        archiver().archive(renamed);
        QVERIFY(drain());
        QCOMPARE(readFile(victim), QByteArray("precious"));
        QCOMPARE(readFile(keep), QByteArray("precious"));
        QCOMPARE(indexedPath(renamed.id), QStringLiteral("2026/2026-03-14-0905-renamed.md"));
        // The home-folder file is removed only when every check passes, since a failed check
        // returns early.
        QFile::remove(victim);
    }

    // A symbolic link inside the archive must not let an archive write replace or create a
    // file elsewhere. The meeting's write is refused, or, where only the index is linked, the
    // index's.
    void symbolicLinksAreNotWrittenThrough_data()
    {
        QTest::addColumn<QString>("link"); // relative to the archive folder; empty: the folder itself
        QTest::addColumn<QString>("target"); // "file", "missing" or "folder", outside the archive
        // The log line each row expects; "%1" is filled with the meeting's id.
        QTest::addColumn<QString>("said");
        const QString meetings = QStringLiteral("[Quillet] Archive failed for %1: ");
        const QString index = QStringLiteral("[Quillet] Archive index could not be written: Refused to write through");
        QTest::newRow("markdown file") << "2026/2026-03-14-0905-plan.md"
                                       << "file" << meetings;
        QTest::newRow("dangling markdown file") << "2026/2026-03-14-0905-plan.md"
                                                << "missing" << meetings;
        QTest::newRow("year folder") << "2026"
                                     << "folder" << meetings;
        // The archive root itself becomes a link to the outside folder.
        QTest::newRow("archive folder") << ""
                                        << "folder" << meetings;
        // Only the index is linked, so the meeting files are written and the index write is
        // refused.
        QTest::newRow("index") << "index.json"
                               << "file" << index;
        QTest::newRow("dangling index") << "index.json"
                                        << "missing" << index;
    }
    void symbolicLinksAreNotWrittenThrough()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(QString, said);
        QTemporaryDir outside;
        const QString victim = outside.filePath(QStringLiteral("victim"));
        QVERIFY(writeFile(victim, "precious"));
        // An empty link stands for the archive root.
        const QString linkPath = link.isEmpty() ? root() : root() + u'/' + link;
        // The link's parent folder must exist; for the root-link row that is the root's own
        // parent.
        QVERIFY(QDir().mkpath(QFileInfo(linkPath).path()));
        // A folder link points at the outside folder; the other links point at the victim file or,
        // for a dangling link, at a name that does not exist.
        const QString linkTarget = target == QLatin1String("folder")
            ? outside.path()
            : outside.filePath(target == QLatin1String("file") ? QStringLiteral("victim") : QStringLiteral("missing"));
        QVERIFY(QFile::link(linkTarget, linkPath));

        LogCapture log;
        auto plan = snapshot(QStringLiteral("Plan"), local(2026, 3, 14, 9, 5));
        // An archive, a backfill of another meeting with the same title and minute, and a removal
        // all run against the link.
        archiver().archive(plan);
        archiver().backfill({ snapshot(QStringLiteral("Plan"), local(2026, 3, 14, 9, 5)) });
        archiver().remove(plan.id);
        QVERIFY(drain());

        // The outside folder still holds only the victim, with its bytes, and the link was not
        // replaced by a file.
        QCOMPARE(filesBelow(outside.path()), QStringList { "victim" });
        QCOMPARE(readFile(victim), QByteArray("precious"));
        QVERIFY(QFileInfo(linkPath).isSymLink());
        if (said.contains(QLatin1String("%1")))
            said = said.arg(ArchiveMarkdown::idString(plan.id));
        QVERIFY2(log.containsPart(said), qPrintable(log.lines().join(u'\n')));
        // Only the link is removed here; if a check above fails first, init removes a link left at
        // the root.
        QVERIFY(QFile::remove(linkPath));
    }
};

// The class is declared in this source file, so its moc output is included right after.
QUILLET_TEST_MAIN(TestMeetingArchiver)
#include "TestMeetingArchiver.moc"
