#include "app/MeetingActions.h"
#include "archive/ArchiveMarkdown.h"
#include "recording/RecordingController.h"
#include "storage/Meeting.h"
#include "support/AppRig.h"
#include "support/FullDisk.h"
#include "support/TempStore.h"
#include "support/TestMain.h"
#include "ui/window/MainWindow.h"
#include "ui/window/SaveProblemBanner.h"

#include <QDirIterator>
#include <QFutureWatcher>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// Runs one statement on the store file through a connection of its own.
bool execOn(const QString& path, const QString& sql)
{
    const QString name = QStringLiteral("test-save-problem-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The sentence the strip shows, or nothing while it is hidden.
QString shownSentence(const SaveProblemBanner& banner)
{
    if (banner.height() == 0)
        return {};
    for (const QLabel* label : banner.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            return label->text();
    return {};
}

} // namespace

class TestSaveProblem final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // A save that fails is said over the page at once, in words that name the cause, until a
    // retry of the same changes goes through; the change that failed is saved then.
    void failedSaveIsShownUntilARetrySaves_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("full disk") << "database or disk is full"
                                   << "Quillet couldn't save your changes: the disk is full.";
        QTest::newRow("any other cause") << "disk I/O error"
                                         << "Quillet couldn't save your changes: its data file can't be written.";
    }

    void failedSaveIsShownUntilARetrySaves()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, sentence);
        AppRig rig({ .steppedDelays = true });
        auto window = std::make_unique<MainWindow>(rig->windowServices());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* banner = window->findChild<SaveProblemBanner*>();
        QVERIFY(banner);
        ModelContext& store = rig->store();
        auto* meeting = new Meeting(QStringLiteral("Standup"), rig.clock.now());
        store.insert(meeting);
        QVERIFY(store.save().ok());
        QCOMPARE(shownSentence(*banner), QString());

        // The file refuses every change to a meeting, as it would on a full disk.
        QVERIFY(execOn(store.filePath(),
            QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Meeting BEGIN SELECT RAISE(ABORT, '%1'); END")
                .arg(refusal)));
        meeting->setTitle(QStringLiteral("Standup with notes"));
        QVERIFY(!store.save().ok());
        QTRY_COMPARE(shownSentence(*banner), sentence);

        QVERIFY(execOn(store.filePath(), QStringLiteral("DROP TRIGGER refuse")));
        rig.scheduler.advance(SaveHealth::kRetryInterval);
        QTRY_COMPARE(shownSentence(*banner), QString());
        QVERIFY(!store.hasChanges());
        window.reset();
        AppServices& again = rig.restart();
        QCOMPARE(again.store().fetchMeetings().value(0)->title(), QStringLiteral("Standup with notes"));
    }

    // A deleted meeting's file goes only once the store has committed the removal: a commit
    // that fails leaves it, and an edit still waiting to be written does not bring it back.
    void deletedMeetingsFileWaitsForTheCommit_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("committed") << false;
        QTest::newRow("refused, then committed") << true;
    }

    void deletedMeetingsFileWaitsForTheCommit()
    {
        QFETCH(bool, refused);
        AppRig rig({ .steppedDelays = true });
        auto window = std::make_unique<MainWindow>(rig->windowServices());
        window->show();
        ModelContext& store = rig->store();
        auto* meeting = new Meeting(QStringLiteral("Standup"), rig.clock.now());
        meeting->setUserNotes(QStringLiteral("Agenda"));
        store.insert(meeting);
        QVERIFY(store.save().ok());
        rig->archiver().archive(MeetingArchiver::Snapshot(*meeting));
        const auto count = [&] {
            int count = 0;
            for (QDirIterator it(
                     rig.archiveRoot(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
                 it.hasNext(); it.next())
                ++count;
            return count;
        };
        const auto files = [&] {
            QFutureWatcher<void> idle;
            idle.setFuture(rig->archiver().idle());
            if (!QTest::qWaitFor([&] { return idle.isFinished(); }, kPatientWaitMs))
                return -1;
            return count();
        };
        QCOMPARE(files(), 1);

        meeting->setTitle(QStringLiteral("Standup, renamed"));
        QVERIFY(rig->archiveQueue().isPending(meeting->id()));
        if (refused)
            QVERIFY(execOn(store.filePath(),
                QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON Meeting "
                               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")));
        MeetingActions::deleteMeeting(meeting, rig->store(), rig->recordings());
        QCOMPARE(store.meetingCount(), 0);
        // Nothing reaches the archive before the commit, which waits for the loop to turn.
        QCOMPARE(count(), 1);
        letTheLoopTurn(store);
        QCOMPARE(files(), refused ? 1 : 0);
        if (refused) {
            QVERIFY(store.hasChanges());
            QVERIFY(execOn(store.filePath(), QStringLiteral("DROP TRIGGER refuse")));
            rig.scheduler.advance(SaveHealth::kRetryInterval);
            QCOMPARE(files(), 0);
        }
        QVERIFY(!store.hasChanges());
        letTheLoopTurn(store);
        QCOMPARE(files(), 0);
        window.reset();
        QCOMPARE(rig.restart().store().meetingCount(), 0);
    }

    // An index of the notes folder that cannot be written is said over the page, in words that
    // name it, while the meeting's file is written all the same; once it can be written, the
    // next try writes it and the words go.
    void unwritableNotesIndexIsSaid()
    {
        QTemporaryDir home;
        const QString root = home.filePath(QStringLiteral("QuilletNotes"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/index.json")));
        AppRig rig({ .steppedDelays = true, .archiveRoot = root });
        MainWindow window(rig->windowServices());
        window.show();
        auto* banner = window.findChild<SaveProblemBanner*>();
        auto* meeting = new Meeting(QStringLiteral("Standup"), rig.clock.now());
        rig->store().insert(meeting);
        meeting->setUserNotes(QStringLiteral("Agenda"));
        QVERIFY(rig->store().save().ok());
        QFutureWatcher<void> idle;
        idle.setFuture(rig->archiver().idle());
        QVERIFY(QTest::qWaitFor([&] { return idle.isFinished(); }, kPatientWaitMs));
        QTRY_VERIFY(shownSentence(*banner).startsWith(
            QStringLiteral("Quillet couldn't write the index of your notes folder, %1: %1/index.json: ").arg(root)));
        QVERIFY(shownSentence(*banner).endsWith(
            QStringLiteral(". Your meetings' files are written; Quillet tries the index again.")));
        const QString path = root + QStringLiteral("/") + ArchiveMarkdown::yearFolder(meeting->date())
            + QStringLiteral("/") + ArchiveMarkdown::fileName(MeetingSnapshot(*meeting));
        QVERIFY(QFile::exists(path));

        QVERIFY(QDir(root + QStringLiteral("/index.json")).removeRecursively());
        rig.scheduler.advance(ArchiveQueue::kIndexRetryFirst);
        QTRY_COMPARE(shownSentence(*banner), QString());
        QFile index(root + QStringLiteral("/index.json"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        QVERIFY(index.readAll().contains(ArchiveMarkdown::idString(meeting->id()).toLatin1()));
    }

    // A meeting whose file the person changed is written beside it, and the strip says so once,
    // naming both files; the meeting's next writes go to its new file and say nothing more.
    void fileChangedByThePersonIsSaidOnce()
    {
        AppRig rig({ .steppedDelays = true });
        MainWindow window(rig->windowServices());
        window.show();
        auto* banner = window.findChild<SaveProblemBanner*>();
        auto* meeting = new Meeting(QStringLiteral("Standup"), rig.clock.now());
        rig->store().insert(meeting);
        meeting->setUserNotes(QStringLiteral("Agenda"));
        QVERIFY(rig->store().save().ok());
        const auto archived = [&rig] {
            QFutureWatcher<void> idle;
            idle.setFuture(rig->archiver().idle());
            return QTest::qWaitFor([&] { return idle.isFinished(); }, kPatientWaitMs);
        };
        QVERIFY(archived());
        const QString path = ArchiveMarkdown::yearFolder(meeting->date()) + u'/'
            + ArchiveMarkdown::fileName(MeetingSnapshot(*meeting));
        QFile file(rig.archiveRoot() + u'/' + path);
        QVERIFY(file.open(QIODevice::Append) && file.write("\n## My follow-ups\n") > 0);
        file.close();

        for (const char* notes : { "Agenda, budget", "Agenda, budget, venue" }) {
            meeting->setUserNotes(QString::fromLatin1(notes));
            QVERIFY(rig->store().save().ok());
            QVERIFY(archived());
            QTRY_COMPARE(shownSentence(*banner),
                QStringLiteral("Quillet left %1 in your notes folder as it is, since it is not what Quillet wrote "
                               "there; the meeting \u201CStandup\u201D is written to %2 instead.")
                    .arg(path,
                        path.left(path.size() - 3) + u'-' + meeting->id().toString(QUuid::Id128).left(8).toLower()
                            + QStringLiteral(".md")));
        }
    }

    // With only the notes folder full, the store commits and the strip says that the folder
    // could not be written, and why; once there is room the archive writes the meeting again as
    // the store holds it, while Quillet runs or at its next launch.
    void fullNotesFolderIsShownAndWrittenOnceThereIsRoom_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("room while running") << false;
        QTest::newRow("room at the next launch") << true;
    }

    void fullNotesFolderIsShownAndWrittenOnceThereIsRoom()
    {
        QFETCH(bool, restart);
        FullDisk disk;
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.skipReason()));
        const QString root = disk.filePath(QStringLiteral("QuilletNotes"));
        AppRig rig({ .steppedDelays = true, .archiveRoot = root });
        auto window = std::make_unique<MainWindow>(rig->windowServices());
        window->show();
        auto* banner = window->findChild<SaveProblemBanner*>();
        QVERIFY(banner);
        ModelContext& store = rig->store();
        auto* meeting = new Meeting(QStringLiteral("Standup"), rig.clock.now());
        store.insert(meeting);
        meeting->setUserNotes(QStringLiteral("Agenda"));
        QVERIFY(store.save().ok());
        const auto archived = [](AppServices& services) {
            QFutureWatcher<void> idle;
            idle.setFuture(services.archiver().idle());
            return QTest::qWaitFor([&] { return idle.isFinished(); }, kPatientWaitMs);
        };
        QVERIFY(archived(*rig));
        const QString path = root + QStringLiteral("/") + ArchiveMarkdown::yearFolder(meeting->date())
            + QStringLiteral("/") + ArchiveMarkdown::fileName(MeetingSnapshot(*meeting));
        const auto fileText = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QVERIFY(fileText().contains(QStringLiteral("Agenda")));

        QVERIFY(disk.fill());
        meeting->setUserNotes(QStringLiteral("Agenda\n- budget"));
        QVERIFY(store.save().ok());
        QTRY_COMPARE(shownSentence(*banner),
            QStringLiteral("Quillet couldn't write your notes folder, %1: the disk is full. Your meetings are saved; "
                           "their files are written once there is room.")
                .arg(root));
        QVERIFY(!fileText().contains(QStringLiteral("budget")));
        const QByteArray expected = ArchiveMarkdown::markdown(MeetingSnapshot(*meeting));

        disk.makeRoom();
        if (restart) {
            window.reset();
            AppServices& again = rig.restart();
            again.launch();
            QVERIFY(archived(again));
        } else {
            rig.scheduler.advance(ArchiveQueue::kRetryInterval);
            QTRY_COMPARE(shownSentence(*banner), QString());
        }
        QCOMPARE(fileText(), QString::fromUtf8(expected));
    }
};

QUILLET_WIDGET_TEST_MAIN(TestSaveProblem)
#include "TestSaveProblem.moc"
