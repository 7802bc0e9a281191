#include "archive/ArchiveIndex.h"
#include "archive/ArchiveMarkdown.h"
#include "archive/ArchiveQueue.h"
#include "archive/ArchiveRemovals.h"
#include "archive/ArchiveStart.h"
#include "archive/MeetingArchiver.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "storage/QuilletStore.h"
#include "storage/TranscriptSegment.h"
#include "support/ArchiveFolder.h"
#include "support/FakeClock.h"
#include "support/FakeScheduler.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

// The notes folder is the person's too. Through every road the archive takes (a launch, an
// edit, a rename, a move to another year, a deletion, a recovery import, a store from an
// earlier Quillet) every file Quillet did not write as it now is keeps its bytes, and no
// meeting is lost.

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool runOn(const QString& storeFile, const QStringList& statements)
{
    const QString name = QStringLiteral("persons-folder-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(storeFile);
        ok = db.open();
        for (const QString& sql : statements)
            ok = ok && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString ownPath(const MeetingSnapshot& meeting)
{
    return ArchiveMarkdown::yearFolder(meeting.date) + u'/' + ArchiveMarkdown::fileName(meeting);
}

MeetingSnapshot written(const QString& title, const QDateTime& date)
{
    MeetingSnapshot meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = title;
    meeting.date = date;
    meeting.userNotes = QStringLiteral("Notes of ") + title;
    meeting.turns = { { QStringLiteral("Speaker A"), 3, QStringLiteral("Morning.") } };
    return meeting;
}

// Quillet's archive as the application composes it, over a store file and a notes folder of
// its own: each launch() starts it as a process would (ArchiveStart, then the back-fill of a
// window show) after the previous one quit.
struct Quillet
{
    QTemporaryDir dir;
    FakeClock clock;
    FakeScheduler scheduler;
    std::unique_ptr<ModelContext> store;
    std::unique_ptr<MarkdownArchiver> archiver;
    std::unique_ptr<ArchiveQueue> queue;
    std::unique_ptr<ArchiveRemovals> removals;

    ~Quillet() { quit(); }

    QString storeFile() const { return dir.filePath(QStringLiteral("Quillet.store")); }
    QString root() const { return dir.filePath(QStringLiteral("QuilletNotes")); }
    QString file(const QString& relative) const { return root() + u'/' + relative; }

    bool open()
    {
        auto opened = QuilletStore::open(storeFile());
        if (!opened.ok())
            return false;
        store = std::move(opened).value();
        archiver = std::make_unique<MarkdownArchiver>(root(), storeFile());
        queue = std::make_unique<ArchiveQueue>(*store, *archiver, scheduler);
        removals = std::make_unique<ArchiveRemovals>(*archiver, *store);
        return true;
    }

    bool launch()
    {
        quit();
        if (!open())
            return false;
        ArchiveStart::run({ *store, *archiver, *queue, *removals, clock, root() });
        queue->backfill();
        return settle();
    }

    void quit()
    {
        queue.reset();
        removals.reset();
        archiver.reset();
        store.reset();
    }

    // Every answer of the archive's thread and every job it leads to.
    bool settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            if (!ArchiveFolder::drain(*archiver))
                return false;
        }
        QCoreApplication::processEvents();
        return true;
    }

    Meeting* add(const MeetingSnapshot& made)
    {
        auto* meeting = new Meeting(made.title, made.date);
        meeting->setId(made.id);
        store->insert(meeting);
        meeting->setUserNotes(made.userNotes);
        for (const auto& turn : made.turns)
            meeting->appendSegment(new TranscriptSegment(turn.text, Speaker::me(), turn.timestamp));
        return meeting;
    }

    // A change as the person makes it, saved (which hands its write over at once).
    template <typename Change> bool change(Meeting* meeting, Change change)
    {
        change(*meeting);
        return store->save().ok() && settle();
    }

    // Every file below the folder, with its bytes.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> found;
        QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            found.insert(QDir(root()).relativeFilePath(path), readFile(path));
        }
        return found;
    }

    // The files of the folder that carry the meeting's identifier.
    QStringList filesOf(const QUuid& id) const
    {
        QStringList found;
        const QMap<QString, QByteArray> all = files();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (it.value().contains("\nid: " + ArchiveMarkdown::idString(id).toLatin1() + '\n'))
                found.append(it.key());
        }
        return found;
    }

    // The meetings of the store whose file, as Quillet would write it now, is nowhere in the
    // folder.
    QStringList lost() const
    {
        const QList<QByteArray> held = files().values();
        QStringList lost;
        for (const Meeting* meeting : store->fetchMeetings()) {
            if (!held.contains(ArchiveMarkdown::markdown(MeetingSnapshot(*meeting))))
                lost.append(meeting->title());
        }
        return lost;
    }
};

} // namespace

class TestPersonsFolder final : public QObject
{
    Q_OBJECT

private slots:
    // Each road, from a folder in which the person has files: the meeting "Plan" archived by
    // this store, beside whatever the road adds. After it, and after a launch more, every file
    // of the person's holds its bytes, the store has lost no meeting, and a file of a meeting
    // that the person changed is said once, naming it and the meeting's file now.
    void everyRoadLeavesThePersonsFilesAlone_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("meetings"); // in the store at the end
        QTest::addColumn<bool>("told"); // the person's change of "Plan"'s file is said
        QTest::newRow("another store's files, index deleted") << "foreign, deleted" << 1 << false;
        QTest::newRow("another store's files, index garbled") << "foreign, garbled" << 1 << false;
        QTest::newRow("another store's files, index intact") << "foreign, intact" << 1 << false;
        QTest::newRow("a hand edit, then an edit") << "hand edit, edit" << 1 << true;
        QTest::newRow("a hand edit, then a rename") << "hand edit, rename" << 1 << true;
        QTest::newRow("a hand edit, then a year move") << "hand edit, year move" << 1 << true;
        QTest::newRow("a hand edit, then a deletion") << "hand edit, deletion" << 0 << true;
        QTest::newRow("an adopted file hand-edited, then an edit") << "adopted, hand edit" << 1 << true;
        QTest::newRow("a copy put back at a renamed meeting's old path") << "copy put back" << 1 << false;
        QTest::newRow("names like temporary files") << "backups" << 1 << false;
        QTest::newRow("two files of one id, the newer in Latin-1") << "latin-1" << 2 << false;
        QTest::newRow("a recovery of hand-edited files, then two launches") << "recovery" << 2 << false;
        QTest::newRow("an index that cannot be written, then a new meeting and a rename") << "index" << 2 << false;
    }
    void everyRoadLeavesThePersonsFilesAlone()
    {
        QFETCH(QString, road);
        QFETCH(int, meetings);
        QFETCH(bool, told);
        Quillet q;
        const QDateTime date(QDate(2026, 3, 14), QTime(9, 5), Qt::UTC);
        MeetingSnapshot plan = written(QStringLiteral("Plan"), date);
        const QString planPath = ownPath(plan);
        QMap<QString, QByteArray> persons;
        const auto put = [&](const QString& path, const QByteArray& bytes) {
            persons.insert(path, bytes);
            return writeFile(q.file(path), bytes);
        };
        const QByteArray handEdit = "\n## My follow-ups\n\n- Call Linh\n";

        // The roads that begin with a folder and an empty store: the launch rebuilds it.
        if (road == QLatin1String("adopted, hand edit")) {
            QVERIFY(writeFile(q.file(QStringLiteral("Plan, kept.md")), ArchiveMarkdown::markdown(plan)));
        } else if (road == QLatin1String("latin-1")) {
            QVERIFY(put(planPath, ArchiveMarkdown::markdown(plan)));
            QByteArray latin1 = ArchiveMarkdown::markdown(plan);
            latin1.replace("Notes of Plan", "Notes of Caf\xe9");
            QVERIFY(put(QStringLiteral("2026/b.md"), latin1));
            QFile newer(q.file(QStringLiteral("2026/b.md")));
            QVERIFY(newer.open(QIODevice::ReadWrite));
            QVERIFY(newer.setFileTime(QDateTime::currentDateTimeUtc().addDays(1), QFileDevice::FileModificationTime));
        } else if (road == QLatin1String("recovery")) {
            QVERIFY(put(planPath, ArchiveMarkdown::markdown(plan) + handEdit));
            const MeetingSnapshot other = written(QStringLiteral("Review"), date.addDays(1));
            QVERIFY(put(QStringLiteral("Inbox/review, edited.md"), ArchiveMarkdown::markdown(other) + handEdit));
        }
        QVERIFY(q.launch());
        Meeting* meeting = q.store->meetingById(plan.id);
        if (road == QLatin1String("adopted, hand edit") || road == QLatin1String("latin-1")
            || road == QLatin1String("recovery")) {
            QVERIFY2(meeting, "rebuilt from the folder");
        } else {
            meeting = q.add(plan);
            QVERIFY(q.change(meeting, [](Meeting&) {}));
        }

        if (road.startsWith(QLatin1String("foreign"))) {
            ArchiveIndex listing;
            for (int i = 0; i < 3; ++i) {
                const MeetingSnapshot theirs = written(QStringLiteral("Theirs %1").arg(i), date.addDays(-40 * i));
                QVERIFY(put(ownPath(theirs), ArchiveMarkdown::markdown(theirs)));
                listing.put(
                    ArchiveMarkdown::idString(theirs.id), { theirs.title, theirs.date, 0, ownPath(theirs), false });
            }
            const QByteArray theirIndex = listing.encode();
            const QString index = q.file(QStringLiteral("index.json"));
            if (road.endsWith(QLatin1String("deleted")))
                QVERIFY(QFile::remove(index));
            else if (road.endsWith(QLatin1String("garbled")))
                QVERIFY(writeFile(index, readFile(index).left(40)));
            else
                QVERIFY(writeFile(index, theirIndex)); // as the other machine wrote it
            QVERIFY(q.launch());
            QVERIFY(q.change(
                q.store->meetingById(plan.id), [](Meeting& m) { m.setUserNotes(QStringLiteral("Edited after")); }));
            QVERIFY(q.launch());
        } else if (road.startsWith(QLatin1String("hand edit")) || road == QLatin1String("adopted, hand edit")) {
            const QString path = road.startsWith(QLatin1String("adopted")) ? QStringLiteral("Plan, kept.md") : planPath;
            QVERIFY(put(path, readFile(q.file(path)) + handEdit));
            if (road.endsWith(QLatin1String("deletion"))) {
                q.store->remove(meeting);
                QVERIFY(q.store->save().ok() && q.settle());
            } else {
                QVERIFY(q.change(meeting, [&road](Meeting& m) {
                    if (road.endsWith(QLatin1String("rename")))
                        m.setTitle(QStringLiteral("Plan, renamed"));
                    else if (road.endsWith(QLatin1String("year move")))
                        m.setDate(m.date().addYears(-1));
                    else
                        m.setUserNotes(QStringLiteral("Edited in Quillet"));
                }));
            }
        } else if (road == QLatin1String("copy put back")) {
            const QByteArray before = readFile(q.file(planPath));
            QVERIFY(q.change(meeting, [](Meeting& m) { m.setTitle(QStringLiteral("Plan, renamed")); }));
            QVERIFY(!QFile::exists(q.file(planPath)));
            QVERIFY(put(planPath, before + handEdit));
            QVERIFY(q.launch());
        } else if (road == QLatin1String("backups")) {
            for (const char* name : { "index.json.backup", "index.json.edited", "2025/2026-01-05 Standup.md.backup",
                     "2025/2025-06-01 plan.md.before" })
                QVERIFY(put(QString::fromLatin1(name), "kept by the person"));
            QVERIFY(put(planPath + QStringLiteral(".backup"), readFile(q.file(planPath))));
            QVERIFY(q.launch());
        } else if (road == QLatin1String("latin-1") || road == QLatin1String("recovery")) {
            if (road == QLatin1String("latin-1")) {
                QCOMPARE(q.store->meetingById(plan.id)->userNotes(), plan.userNotes);
                Meeting* made = q.add(written(QStringLiteral("Made since"), date.addDays(2)));
                QVERIFY(q.change(made, [](Meeting&) {}));
            }
            QVERIFY(q.launch());
            QVERIFY(q.launch());
        } else if (road == QLatin1String("index")) {
            QVERIFY(QFile::remove(q.file(QStringLiteral("index.json"))));
            QVERIFY(QDir().mkpath(q.file(QStringLiteral("index.json"))));
            QVERIFY(q.launch());
            Meeting* made = q.add(written(QStringLiteral("Made since"), date.addDays(2)));
            QVERIFY(q.change(made, [](Meeting&) {}));
            meeting = q.store->meetingById(plan.id);
            QVERIFY(q.change(meeting, [](Meeting& m) { m.setTitle(QStringLiteral("Plan, renamed")); }));
            QCOMPARE(q.queue->problem(), ArchiveQueue::Problem::indexUnwritable);
        }

        if (told) {
            const QList<ArchiveNotice> left = q.queue->filesLeft();
            QCOMPARE(left.size(), 1);
            QVERIFY2(persons.contains(left.first().left), qPrintable(left.first().left));
            if (road.endsWith(QLatin1String("deletion")))
                QCOMPARE(left.first().writtenTo, QString());
            else
                QVERIFY(q.files().value(left.first().writtenTo).contains("Plan"));
        }
        QVERIFY(q.launch());
        const QMap<QString, QByteArray> after = q.files();
        for (auto it = persons.begin(); it != persons.end(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(q.store->meetingCount(), meetings);
        // Rebuilt from files Quillet would not write so, they are in those files until an edit.
        if (road == QLatin1String("recovery"))
            QCOMPARE(after.keys(),
                (persons.keys() + QStringList { "index.json" })); // and the index: no second file of either
        else
            QCOMPARE(q.lost(), QStringList());
    }

    // A store from an earlier Quillet, which knew its files by what they said, and its folder:
    // a listed file becomes Quillet's own only when it holds exactly what Quillet would write
    // of the meeting as the store has it, so a hand edit there (or a write the store still
    // owed) survives the meeting's first write; one that does hold it is written in place,
    // with no second file, also when the launch that was to recognise it ended first.
    void earlierStoresFilesAreRecognisedOnce_data()
    {
        QTest::addColumn<QString>("file"); // of the meeting changed: "as written", "hand-edited", "owed"
        QTest::addColumn<QString>("change"); // "edit", "rename", or none: the launch's own write
        QTest::addColumn<bool>("interrupted"); // the first launch ended before it recognised anything
        QTest::newRow("as written, edited") << "as written"
                                            << "edit" << false;
        QTest::newRow("as written, renamed") << "as written"
                                             << "rename" << false;
        QTest::newRow("as written, edited after an ended launch") << "as written"
                                                                  << "edit" << true;
        QTest::newRow("hand-edited, edited") << "hand-edited"
                                             << "edit" << false;
        QTest::newRow("hand-edited, renamed") << "hand-edited"
                                              << "rename" << false;
        QTest::newRow("a write still owed") << "owed" << QString() << false;
    }
    void earlierStoresFilesAreRecognisedOnce()
    {
        QFETCH(QString, file);
        QFETCH(QString, change);
        QFETCH(bool, interrupted);
        Quillet q;
        QMap<QString, QUuid> ids;
        ArchiveIndex listing;
        {
            auto opened = QuilletStore::open(q.storeFile());
            QVERIFY(opened.ok());
            const std::unique_ptr<ModelContext> store = std::move(opened).value();
            const QDateTime date(QDate(2026, 3, 14), QTime(9, 5), Qt::UTC);
            int day = 0;
            for (const char* name : { "as written", "hand-edited", "owed" }) {
                auto* meeting = new Meeting(QString::fromLatin1(name), date.addDays(day++));
                meeting->setUserNotes(QStringLiteral("Agenda"));
                meeting->appendSegment(new TranscriptSegment(QStringLiteral("Morning."), Speaker::me(), 2));
                store->insert(meeting);
                const MeetingSnapshot snapshot(*meeting);
                ids.insert(QString::fromLatin1(name), snapshot.id);
                QVERIFY(writeFile(q.file(ownPath(snapshot)), ArchiveMarkdown::markdown(snapshot)));
                listing.put(ArchiveMarkdown::idString(snapshot.id),
                    { snapshot.title, snapshot.date, 0, ownPath(snapshot), false });
                // Typed just before the earlier Quillet ended, never written.
                if (snapshot.title == QLatin1String("owed"))
                    meeting->setUserNotes(QStringLiteral("Agenda, typed last"));
            }
            QVERIFY(store->save().ok());
        }
        QVERIFY(listing.save(q.file(QStringLiteral("index.json"))) == std::nullopt);
        const QString handEdited = listing.entry(ArchiveMarkdown::idString(ids.value("hand-edited")))->path;
        QVERIFY(writeFile(q.file(handEdited), readFile(q.file(handEdited)) + "\n## My follow-ups\n"));
        // As the earlier Quillet left it, a write of "owed" still owed.
        QVERIFY(runOn(q.storeFile(),
            { QStringLiteral(R"(DROP TABLE IF EXISTS "ArchiveFile")"),
                QStringLiteral(R"(DROP TABLE IF EXISTS "ArchiveAdoption")"),
                QStringLiteral(R"(DROP TABLE IF EXISTS "ArchiveState")"),
                QStringLiteral(R"(INSERT INTO "ArchiveWrite" ("meetingId") VALUES ('%1'))")
                    .arg(ids.value("owed").toString(QUuid::WithoutBraces)),
                QStringLiteral("PRAGMA user_version = 3") }));
        const QUuid id = ids.value(file);
        const QString path = listing.entry(ArchiveMarkdown::idString(id))->path;
        const QByteArray before = readFile(q.file(path));

        if (interrupted) {
            QVERIFY(q.open());
            ArchiveStart::run({ *q.store, *q.archiver, *q.queue, *q.removals, q.clock, q.root() });
            q.quit();
        }
        QVERIFY(q.launch());
        Meeting* meeting = q.store->meetingById(id);
        QVERIFY(meeting);
        if (change == QLatin1String("edit"))
            QVERIFY(q.change(meeting, [](Meeting& m) { m.setUserNotes(QStringLiteral("Agenda, and the budget")); }));
        else if (change == QLatin1String("rename"))
            QVERIFY(q.change(meeting, [](Meeting& m) { m.setTitle(QStringLiteral("Renamed")); }));

        const QByteArray now = ArchiveMarkdown::markdown(MeetingSnapshot(*meeting));
        const QStringList files = q.filesOf(id);
        if (file == QLatin1String("as written")) {
            // Quillet's own: replaced, or removed with the rename, and never twice.
            QCOMPARE(files.size(), 1);
            QCOMPARE(q.files().value(files.first()), now);
            QCOMPARE(files.first() == path, change == QLatin1String("edit"));
        } else {
            QCOMPARE(files.size(), 2);
            QCOMPARE(readFile(q.file(path)), before);
            QVERIFY(q.files().values().contains(now));
            const QList<ArchiveNotice> left = q.queue->filesLeft();
            QVERIFY(std::any_of(left.begin(), left.end(), [&](const ArchiveNotice& n) { return n.left == path; }));
        }
    }
};

QUILLET_TEST_MAIN(TestPersonsFolder)
#include "TestPersonsFolder.moc"
