/*
 * Runs a calendar reminder's open-and-record action end to end through the running application. A
 * fixture writes a calendar and an event with two attendees, an organiser and a call link into the
 * desktop calendar store, and a fake notification daemon joins the private bus before the app
 * launches with capture and desktop notifications on. The test moves the rig's clock to a minute
 * before the event so the reminder reaches the daemon. It then emits the daemon's action signal
 * and checks that one meeting is made, selected and recorded, and that its call link is opened. A
 * second action must reuse all of that, and a rename written by the fixture must reach both the
 * meeting's title and its archive file name.
 */
#include "calendar/CalendarFixture.h"
#include "shell/AppDelegate.h"
#include "storage/Meeting.h"
#include "support/AppRig.h"
#include "support/ArchiveFolder.h"
#include "support/FakeNotificationDaemon.h"
#include "support/TestMain.h"
#include "support/ZoneAndLocale.h"

#include <QDBusConnection>
#include <QMessageBox>

using namespace std::chrono_literals;
using CalendarFixture::berlin;

namespace {

// The event's id as the application reports it, which both eventWithId and calendarMeetings
// compare against; the fixture writes the event with the uid "sync" into this calendar.
const QString kCalendar = QStringLiteral("quillet-work");
const QString kEventId = QStringLiteral("quillet-work/sync");
// Must equal the href inside syncEvent's description, because the test compares the browser's list
// of opened links against it.
const QUrl kCallLink(QStringLiteral("https://us02web.zoom.us/j/8123?pwd=Zx"));

// The event as another calendar program writes it: two attendees, its organiser and a call link.
QString syncEvent(const QString& title, const QDateTime& start)
{
    // Formats an instant as a basic UTC timestamp; the leading colon is added by the caller. The
    // end is the start plus 1800 seconds, so the event lasts thirty minutes.
    const auto stamp = [](const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyyMMddThhmmssZ")); };
    return CalendarFixture::put(kCalendar,
        CalendarFixture::event(QStringLiteral("sync"), title, QLatin1Char(':') + stamp(start),
            QLatin1Char(':') + stamp(start.addSecs(1800)),
            QStringLiteral("ORGANIZER;CN=Alice Nguyen:mailto:alice@example.com\n"
                           "ATTENDEE;CN=Alice Nguyen;PARTSTAT=ACCEPTED:mailto:alice@example.com\n"
                           "ATTENDEE;CN=Bob Tran:mailto:bob.tran@example.com\n"
                           "DESCRIPTION:<p>Join: <a href=\"https://us02web.zoom.us/j/8123?pwd=Zx\">Zoom</a></p>\n")));
}

// Returns the meetings made from the event, newest first; the list stays empty until the
// reminder's action has been used.
QList<Meeting*> calendarMeetings(ModelContext& context)
{
    return context.fetchMeetings(
        { [](const Meeting& meeting) { return meeting.calendarEventId() == kEventId; }, MeetingSort::DateDescending });
}

} // namespace

// A reminder's "Open & record" from the calendar store to a recording, through the application as
// it runs: the desktop's calendar store and a notification daemon on this program's own bus, the
// real window offscreen, and a session that records from the test sound server.
class TestOpenAndRecord final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The fake daemon needs a bus of its own to stand in for the notification service, so the
        // test refuses to run without the variable that the wrapper script sets.
        QVERIFY2(qEnvironmentVariableIsSet("QUILLET_PRIVATE_BUS"), "run through scripts/with-private-bus");
        // Keeps the application running while the test hides the main window.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void reminderOpensRecordsAndFollowsTheCalendar()
    {
        // The daemon joins before the rig exists, so the application's notifications reach it.
        FakeNotificationDaemon daemon;
        QVERIFY(daemon.joinBus());
        AppRig rig {
            { .capture = true, .desktopCalendar = true, .desktopNotifications = true, .notificationRecheck = 10ms }
        };
        // The fake clock starts at the fixture's now, 300 seconds before the event, so a reminder
        // can be scheduled but is not yet due.
        rig.clock.set(CalendarFixture::kNow.toUTC());
        const QDateTime start = CalendarFixture::kNow.addSecs(300);
        QString error;
        // Creates the calendar and then the event in one fixture run; any failure text comes back
        // through error for the message.
        QVERIFY2(CalendarFixture::run(
                     CalendarFixture::command({ "calendar", kCalendar, "Work", "local-stub", "local", "#3465a4" })
                         + syncEvent(QStringLiteral("Roadmap sync"), start),
                     &error),
            qPrintable(error));
        // Both are set before launch, so the application starts with its own key and with
        // onboarding already marked complete.
        rig->account().setByoKey(QStringLiteral("tq-own-key"));
        rig->settings().set(SettingsKeys::onboardingCompleted, true);

        rig->launch();
        AppDelegate delegate(*rig);
        delegate.applicationDidFinishLaunching();
        MainContentView& content = delegate.mainWindow().content();
        // The desktop store may take a while to publish the event, hence the 15-second limit; no
        // meeting may exist before the reminder is used.
        QTRY_VERIFY_WITH_TIMEOUT(rig->calendar().eventWithId(kEventId).has_value(), 15'000);
        QVERIFY(calendarMeetings(rig->store()).isEmpty());

        // The reminder shows a minute before the start.
        QTRY_COMPARE(rig->notifications().pendingRequests().size(), 1);
        // One request is pending, but the daemon sees nothing until the clock reaches 60 seconds
        // before the start.
        QVERIFY(daemon.calls.isEmpty());
        rig.clock.set(start.addSecs(-60));
        QTRY_COMPARE(daemon.calls.size(), 1);
        QCOMPARE(daemon.calls[0].summary(), QStringLiteral("Roadmap sync"));

        // "Open & record": the event's meeting is made, selected and recorded; the call opens.
        delegate.mainWindow().hide();
        // Hiding the window first lets the test check that the action shows it again; the id is
        // that of the single notification the daemon received.
        emit daemon.ActionInvoked(daemon.idAt(0), QStringLiteral("QUILLET_OPEN_RECORD"));
        QTRY_VERIFY(rig->recordings().isRecording());
        QVERIFY(delegate.mainWindow().isVisible());
        QList<Meeting*> meetings = calendarMeetings(rig->store());
        QCOMPARE(meetings.size(), 1);
        Meeting* meeting = meetings.first();
        // The recording belongs to the very meeting object that the store returns, not to a copy.
        QCOMPARE(rig->recordings().meeting(), meeting);
        QCOMPARE(content.selection(), SidebarItem::meeting(meeting));
        QCOMPARE(meeting->source(), QStringLiteral("calendar"));
        QCOMPARE(meeting->title(), QStringLiteral("Roadmap sync"));
        QCOMPARE(meeting->attendeeNames(), (QStringList { "Alice Nguyen", "Bob Tran" }));
        QCOMPARE(meeting->organizer(), std::optional<QString>(QStringLiteral("Alice Nguyen")));
        // Exactly one link is opened, and it is the one found in the event's description.
        QCOMPARE(rig.browser.opened, QList<QUrl> { kCallLink });

        // Again: the same meeting, already recording; nothing is asked, made or opened.
        content.setSelection(SidebarItem::home());
        emit daemon.ActionInvoked(daemon.idAt(0), QStringLiteral("QUILLET_OPEN_RECORD"));
        QTRY_COMPARE(content.selection(), SidebarItem::meeting(meeting));
        // No dialog asks to switch recordings, because the meeting already being recorded is the
        // one requested.
        QVERIFY(!content.switchDialog());
        QCOMPARE(calendarMeetings(rig->store()).size(), 1);
        QCOMPARE(rig.browser.opened.size(), 1);
        QCOMPARE(rig->recordings().meeting(), meeting);

        // Another program renames the event: the meeting follows at the next publication, and
        // so does its archive file.
        QVERIFY(ArchiveFolder::drain(rig->archiver()));
        QVERIFY2(CalendarFixture::run(syncEvent(QStringLiteral("Roadmap review"), start), &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(meeting->title(), QStringLiteral("Roadmap review"), 15'000);
        // Draining and checking sit inside one retried condition, so the test waits until the
        // renamed file appears.
        QTRY_VERIFY(ArchiveFolder::drain(rig->archiver())
            && ArchiveFolder::markdownFiles(rig->archiver()).keys().join('\n').contains("roadmap-review"));
        const QStringList files = ArchiveFolder::markdownFiles(rig->archiver()).keys();
        // The old name must be gone, so the file was renamed rather than written a second time.
        QVERIFY2(!files.join('\n').contains("roadmap-sync"), qPrintable(files.join(", ")));

        // Stops the session so that no recording is still running when the test returns.
        rig->recordings().stopRecording();
    }
};

int main(int argc, char* argv[])
{
    // The time zone and the home directory are fixed before QApplication is built; the offscreen
    // platform is used only when the caller has not chosen one.
    ZoneAndLocale::useTimeZone("Europe/Berlin");
    TestSupport::isolateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestOpenAndRecord tc;
    // Records this source's directory so that Qt Test can find test data relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "TestOpenAndRecord.moc"
