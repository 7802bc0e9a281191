/*
 * Drives the dashboard's record button in a real MainWindow built from an AppRig with capture on,
 * a settable clock and a calendar holding one event with two attendees. The test lets the calendar
 * service publish before the window opens, presses the hero card's record button, then checks that
 * exactly one meeting is tied to the event, that the recording session holds it and that the
 * sidebar selects it. A second press, from a freshly built dashboard, must reuse that meeting
 * without a switch dialog.
 */
#include "storage/Meeting.h"
#include "support/AppRig.h"
#include "support/TestMain.h"
#include "ui/home/ComingUpPanel.h"
#include "ui/home/ComingUpParts.h"
#include "ui/home/HomeView.h"
#include "ui/window/MainWindow.h"

#include <QSignalSpy>

namespace {

const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 5), Qt::UTC);

// Gathers every stored meeting whose calendar event id equals eventId; counting them shows whether
// a press made a duplicate.
QList<Meeting*> meetingsOf(ModelContext& store, const QString& eventId)
{
    return store.fetchMeetings({ [&](const Meeting& meeting) { return meeting.calendarEventId() == eventId; } });
}

} // namespace

// The dashboard's "Record now" in the real window, over the calendar service and a session
// that records from the test sound server.
class TestHomeRecordNow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void recordNowSelectsAndRecordsTheEventsMeeting()
    {
        AppRig rig { { .capture = true } };
        rig.clock.set(kNow);
        rig->account().setByoKey(QStringLiteral("tq-own-key"));
        rig->settings().set(SettingsKeys::onboardingCompleted, true);
        rig.calendars.addCalendar("work", "Work");
        // The event starts 120 seconds before kNow, so it is already under way when the dashboard
        // looks for its hero card.
        StoreEvent& event = rig.calendars.addEvent("work", "standup", "Team standup", kNow.addSecs(-120));
        for (const char* name : { "ada", "bob" })
            event.attendees.append(
                { QString::fromLatin1(name), QUrl(QStringLiteral("mailto:%1@example.com").arg(name)) });
        // The id is kept as a value for the store lookups made after the press.
        const QString eventId = event.id;
        // The spy exists before start() so the first publish cannot be missed; waiting for it
        // means the window opens with events already loaded.
        QSignalSpy published(&rig->calendar(), &CalendarService::eventsChanged);
        rig->calendar().start();
        QVERIFY(published.wait(5000));

        MainWindow window(rig->windowServices());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        HomeView* home = window.findChild<HomeView*>();
        QVERIFY(home);
        // The hero card can appear only after the view has taken in the events, so the check is
        // retried until it does.
        QTRY_VERIFY(home->comingUp()->hero());
        QAbstractButton* record = home->comingUp()->hero()->recordButton();
        QVERIFY(record->isVisibleTo(&window));

        record->click();
        // Recording starts after the click returns, hence the retried check.
        QTRY_VERIFY(rig->recordings().isRecording());
        const QList<Meeting*> made = meetingsOf(rig->store(), eventId);
        QCOMPARE(made.size(), 1);
        Meeting* meeting = made.first();
        QCOMPARE(rig->recordings().meeting(), meeting);
        QCOMPARE(meeting->title(), QStringLiteral("Team standup"));
        QCOMPARE(window.content().selection(), SidebarItem::meeting(meeting));

        // Pressed again (back on the dashboard): the same meeting, still the one recording.
        // The dashboard is made anew for each visit.
        window.content().setSelection(SidebarItem::home());
        // Every visit to the dashboard builds a new HomeView, so the earlier pointer may be to a
        // hidden one; this searches all of them for the visible one that has a hero card.
        const auto shownHero = [&]() -> ComingUp::HeroCard* {
            for (HomeView* view : window.findChildren<HomeView*>())
                if (view->isVisibleTo(&window) && view->comingUp()->hero())
                    return view->comingUp()->hero();
            return nullptr;
        };
        QTRY_VERIFY(shownHero());
        shownHero()->recordButton()->click();
        QTRY_COMPARE(window.content().selection(), SidebarItem::meeting(meeting));
        QCOMPARE(meetingsOf(rig->store(), eventId).size(), 1);
        QCOMPARE(rig->recordings().meeting(), meeting);
        // The meeting is the one already recording, so no dialog asks to switch recordings.
        QVERIFY(!window.content().switchDialog());

        // Ends the session this test started.
        rig->recordings().stopRecording();
    }
};

QUILLET_WIDGET_TEST_MAIN(TestHomeRecordNow)
#include "TestHomeRecordNow.moc"
