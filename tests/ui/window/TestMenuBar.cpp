/*
 * Tests for the tray menu that the application builds through its delegate, for the window's
 * Recording menu, for the tray icon and for relative-date text. describe() flattens a menu into
 * strings so whole menus compare in one QCOMPARE, and item() finds a row to trigger. TrayRig
 * builds an AppDelegate on a capturing AppRig with a FakeScheduler, so the recording counter moves
 * only when a test advances it. open() stands in for the user opening the menu, and the tests
 * expect the recent rows to appear only after it.
 */
#include "format/TimeText.h"
#include "shell/AppDelegate.h"
#include "storage/Meeting.h"
#include "support/AppRig.h"
#include "support/FakeScheduler.h"
#include "support/QtWarningWatch.h"
#include "support/TestMain.h"
#include "support/ZoneAndLocale.h"
#include "ui/design/Symbols.h"

#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

using namespace std::chrono_literals;

namespace {

// The menu as a list: "-" for a separator, disabled items in brackets, the shortcut after a
// bar.
QStringList describe(const QMenu* menu)
{
    QStringList items;
    const QList<QAction*> actions = menu->actions();
    for (const QAction* action : actions) {
        if (action->isSeparator()) {
            items << QStringLiteral("-");
            continue;
        }
        QString item = action->text();
        if (!action->shortcut().isEmpty())
            item += QStringLiteral(" | ") + action->shortcut().toString();
        // An enabled "Start Recording" with Ctrl+R becomes "Start Recording | Ctrl+R", and the
        // disabled "Recent" header becomes "[Recent]"; the shortcut text comes from
        // QKeySequence::toString in the test's locale.
        items << (action->isEnabled() ? item : QLatin1Char('[') + item + QLatin1Char(']'));
    }
    return items;
}

// Returns the first action whose text equals the given text or starts with it followed by a tab. A
// recent row such as "Design review\t2 hr. ago" is therefore found by its title alone. Returns
// nullptr when nothing matches, and callers that trigger the result directly expect the row to
// exist.
QAction* item(const QMenu* menu, const QString& text)
{
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
        if (action->text() == text || action->text().startsWith(text + u'\t'))
            return action;
    return nullptr;
}

// What opening the menu does first.
void open(QMenu* menu)
{
    // Emitting the signal instead of calling exec() skips the blocking popup loop while still
    // running whatever is wired to aboutToShow.
    emit menu->aboutToShow();
}

QImage iconImage(const QIcon& icon)
{
    // Icons are compared by their pixels at one fixed 16×16 size, so two icons that render the
    // same compare equal as QImage.
    return icon.pixmap(QSize(16, 16)).toImage();
}

// The tray's menu as the application wires it, on a rig that records silence with the user's
// own key.
struct TrayRig
{
    // The onboarding flag and the key are set before the delegate is built, so
    // applicationDidFinishLaunching already sees them. Passing false makes trayAvailable report a
    // desktop without a tray.
    explicit TrayRig(bool tray = true)
    {
        rig->settings().set(SettingsKeys::onboardingCompleted, true);
        rig->account().setByoKey(QStringLiteral("tq-own-key"));
        AppDelegate::Options options;
        options.menu.scheduler = &scheduler;
        options.window.trayAvailable = [tray] { return tray; };
        delegate = std::make_unique<AppDelegate>(*rig, options);
        delegate->applicationDidFinishLaunching();
    }
    ~TrayRig()
    {
        // A recording left running is stopped first, and the delegate is destroyed before the
        // scheduler and the rig that it refers to.
        if (rig->recordings().isRecording())
            rig->recordings().stopRecording();
        delegate.reset();
    }

    QMenu* menu() { return delegate->menuBar().menu(); }

    void addFinished(const QString& title, qint64 secondsAgo)
    {
        // The start time is the rig clock's now minus secondsAgo: 2 * 3600 shows as "2 hr. ago",
        // and 3 * 86400 as "3 days ago".
        auto* meeting = new Meeting(title, rig.clock.now().addSecs(-secondsAgo));
        meeting->setUserNotes(QStringLiteral("Notes")); // not an empty meeting for the housekeeping
        rig->store().insert(meeting);
        rig->store().save();
    }

    // Declared before delegate, so the rig and scheduler are already constructed when the
    // constructor body hands them to the delegate.
    AppRig rig { { .capture = true } };
    FakeScheduler scheduler;
    std::unique_ptr<AppDelegate> delegate;
};

// The tail shared by the tray menu in every state checked below.
const QStringList kWindowItems { "Open Quillet | Ctrl+O", "Settings... | Ctrl+,", "-", "Quit Quillet | Ctrl+Q" };

} // namespace

class TestMenuBar final : public QObject
{
    Q_OBJECT

private slots:
    void itemsInOrder()
    {
        TrayRig t;
        open(t.menu());
        QCOMPARE(describe(t.menu()), (QStringList { "Start Recording | Ctrl+R", "-" } + kWindowItems));

        // Recent meetings appear when the menu opens again.
        t.addFinished(QStringLiteral("Design review"), 2 * 3600);
        // An empty title is listed as "Untitled Meeting".
        t.addFinished(QString(), 3 * 86400);
        open(t.menu());
        QCOMPARE(describe(t.menu()),
            QStringList({ "Start Recording | Ctrl+R", "-", "[Recent]", "Design review\t2 hr. ago",
                "Untitled Meeting\t3 days ago", "-" })
                + kWindowItems);

        // Recording: the running time, Stop, and the rest as before.
        item(t.menu(), QStringLiteral("Start Recording"))->trigger();
        QVERIFY(t.rig->recordings().isRecording());
        // Waits because the recording row appears after the session starts, not at the trigger.
        // Only the first four rows are checked here.
        QTRY_COMPARE(describe(t.menu()).mid(0, 4),
            (QStringList { "[Recording \u2014 0:00]", "-", "Stop Recording | Ctrl+S", "-" }));
        // The count is 12: the recording header, a separator, Stop and a separator, then the
        // Recent header, two rows and a separator, then the four window items. Start Recording is
        // gone.
        QCOMPARE(describe(t.menu()).size(), 12);
    }

    // The recent rows' dates follow the user's language, as every other date does.
    void recentDatesInTheUserLanguage()
    {
        // Set before the rig is built, so the menu is created under the German locale.
        const ZoneAndLocale::LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        TrayRig t;
        t.addFinished(QStringLiteral("Design review"), 2 * 3600);
        t.addFinished(QString(), 3 * 86400);
        open(t.menu());
        // mid(2, 3) skips Start Recording and its separator.
        QCOMPARE(describe(t.menu()).mid(2, 3),
            (QStringList { "[Recent]", "Design review\tvor 2 Std.", "Untitled Meeting\tvor 3 Tagen" }));
    }

    // The counter follows the session and counts paused time too; Stop sets it back.
    void recordingRowCounts()
    {
        TrayRig t;
        RecordingController& recordings = t.rig->recordings();
        recordings.startAdHocRecording(); // from the window, not the menu
        QTRY_VERIFY(item(t.menu(), QStringLiteral("Recording \u2014 0:00")));
        // Each advance fires the fake scheduler's ticks at once; one second recorded plus one
        // second paused reads 0:02.
        t.scheduler.advance(1000ms);
        recordings.pauseRecording();
        t.scheduler.advance(1000ms);
        QVERIFY(item(t.menu(), QStringLiteral("Recording \u2014 0:02")));

        item(t.menu(), QStringLiteral("Stop Recording"))->trigger();
        QVERIFY(!recordings.isRecording());
        QCOMPARE(t.delegate->menuBar().elapsed(), 0.0);
        QTRY_VERIFY(item(t.menu(), QStringLiteral("Start Recording")));
        // Three seconds of ticks after Stop leave elapsed at 0, so the counter is not still
        // running.
        t.scheduler.advance(3000ms);
        QCOMPARE(t.delegate->menuBar().elapsed(), 0.0);
    }

    void rowsBringTheWindowBack_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("selectsSettings");
        QTest::newRow("Open Quillet") << QStringLiteral("Open Quillet") << false;
        QTest::newRow("a recent row") << QStringLiteral("Standup") << false;
        // Only Settings selects a sidebar item other than home.
        QTest::newRow("Settings...") << QStringLiteral("Settings...") << true;
    }

    void rowsBringTheWindowBack()
    {
        QFETCH(QString, choice);
        QFETCH(bool, selectsSettings);
        TrayRig t;
        // Started 60 seconds ago and inserted without saving; the test expects even this to be
        // listed once the menu opens.
        Meeting* standup = new Meeting(QStringLiteral("Standup"), t.rig.clock.now().addSecs(-60));
        t.rig->store().insert(standup);
        MainWindow& window = t.delegate->mainWindow();
        window.close();
        QVERIFY(!window.isVisible());

        open(t.menu());
        QAction* action = item(t.menu(), choice);
        QVERIFY(action);
        action->trigger();
        QVERIFY(window.isVisible());
        // A row does not select its meeting.
        QCOMPARE(window.content().selection(), selectsSettings ? SidebarItem::settings() : SidebarItem::home());
    }

    // The window's "Recording" menu holds the tray's commands, also on a desktop without a tray,
    // with no shortcut claimed twice: Ctrl+R starts there too, but Stop has no key in the window,
    // where Ctrl+S is typed out of an editor's habit; the menu's entry stops.
    void recordingKeysInTheWindow()
    {
        TrayRig t(false);
        // From here on (the offscreen tray's own complaints are over).
        QtWarningWatch warnings({ QStringLiteral("propagateSizeHints") });
        MainWindow& window = t.delegate->mainWindow();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QMenu* recording = nullptr;
        // Searches the window's top-level menus by title; recording stays null if there is none,
        // and the QVERIFY below catches that.
        for (QAction* entry : window.menuBar()->actions())
            if (entry->text() == QLatin1String("Recording"))
                recording = entry->menu();
        QVERIFY(recording);
        QCOMPARE(describe(recording),
            QStringList({ "Start Recording | Ctrl+R", "[Stop Recording]", "[Pause]", "-", "Quick note | Ctrl+N" }));

        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(t.rig->recordings().isRecording());
        QCOMPARE(
            describe(recording).mid(0, 3), QStringList({ "[Start Recording | Ctrl+R]", "Stop Recording", "Pause" }));
        // Ctrl+S must leave the recording running, because Stop has no key in the window.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(t.rig->recordings().isRecording());
        item(recording, QStringLiteral("Stop Recording"))->trigger();
        QTRY_VERIFY(!t.rig->recordings().isRecording());
        const QStringList unexpected = warnings.takeUnexpected();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u'\n')));
    }

    void trayIconFollowsTheSession()
    {
        TrayRig t;
        QSystemTrayIcon& tray = t.delegate->trayIcon();
        QCOMPARE(tray.toolTip(), QStringLiteral("Quillet"));
        // The tray's context menu is the same QMenu object as the menu bar's, not a copy.
        QCOMPARE(tray.contextMenu(), t.menu());
        const QImage idle = iconImage(tray.icon());
        QCOMPARE(idle, iconImage(Symbols::icon(QStringLiteral("waveform"))));
        t.rig->recordings().startAdHocRecording();
        QCOMPARE(iconImage(tray.icon()), iconImage(Symbols::icon(QStringLiteral("record.circle"))));
        // Guards that the two symbols differ, so the comparisons before and after stopping cannot
        // pass trivially.
        QVERIFY(iconImage(tray.icon()) != idle);
        t.rig->recordings().stopRecording();
        QCOMPARE(iconImage(tray.icon()), idle);
    }

    void relativeDate_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
        // Exactly now reads "in 0 sec.", so zero is treated as future.
        QTest::newRow("now") << now << "in 0 sec.";
        QTest::newRow("one second") << now.addSecs(-1) << "1 sec. ago";
        QTest::newRow("seconds") << now.addSecs(-59) << "59 sec. ago";
        QTest::newRow("future minutes") << now.addSecs(5 * 60 + 30) << "in 5 min.";
        QTest::newRow("hours") << now.addSecs(-2 * 3600) << "2 hr. ago";
        // 7199 seconds shows as 1 hr., because only whole hours count.
        QTest::newRow("whole hours only") << now.addSecs(-(2 * 3600 - 1)) << "1 hr. ago";
        QTest::newRow("under a day") << now.addSecs(-(24 * 3600 - 1)) << "23 hr. ago";
        QTest::newRow("one day") << now.addSecs(-36 * 3600) << "1 day ago";
        QTest::newRow("days") << now.addDays(-3) << "3 days ago";
        QTest::newRow("future day") << now.addDays(1) << "in 1 day";
        // 13 days is 1 wk., and 14 days is 2 wk.
        QTest::newRow("under two weeks") << now.addDays(-13) << "1 wk. ago";
        QTest::newRow("weeks") << now.addDays(-14) << "2 wk. ago";
        // A minute short of a month is still counted in weeks.
        QTest::newRow("not quite a month") << now.addMonths(-1).addSecs(60) << "4 wk. ago";
        QTest::newRow("months") << now.addMonths(-2) << "2 mo. ago";
        QTest::newRow("year") << now.addYears(-1) << "1 yr. ago";
        // Three years and 20 days ahead shows whole years only.
        QTest::newRow("future years") << now.addYears(3).addDays(20) << "in 3 yr.";
        QTest::newRow("invalid") << QDateTime() << "";
    }

    void relativeDate()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        // The same fixed now is passed in, so the text never depends on the real clock.
        QCOMPARE(formatRelativeDate(date, QDateTime(QDate(2026, 6, 15), QTime(12, 0))), text);
    }
};

QUILLET_WIDGET_TEST_MAIN(TestMenuBar)
#include "TestMenuBar.moc"
