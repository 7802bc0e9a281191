#include "support/AppRig.h"
#include "support/GoogleSignIn.h"
#include "support/TestMain.h"
#include "ui/home/ComingUpPanel.h"
#include "ui/home/ComingUpParts.h"
#include "ui/home/HomeView.h"
#include "ui/window/MainContentView.h"
#include "ui/window/MainWindow.h"

#include <QMessageBox>

namespace {

using Reply = FakeHttpServer::Reply;

const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 5), Qt::UTC);

// One event running now with the link as its call link, from the desktop's calendar store or
// from a connected Google account; its identifier.
QString addEvent(AppRig& rig, const QString& source, const QString& link)
{
    if (source == QLatin1String("store")) {
        // The call link must not be fetched: it is no loopback address.
        rig.browser.follow = false;
        rig.calendars.addCalendar("work", "Work");
        StoreEvent& event = rig.calendars.addEvent("work", "call", "Vendor call", kNow.addSecs(-60));
        event.url = link;
        for (const char* name : { "ada", "bob" })
            event.attendees.append(
                { QString::fromLatin1(name), QUrl(QStringLiteral("mailto:%1@example.com").arg(name)) });
        return event.id;
    }
    GoogleSignIn::serveSignIn(rig, R"({"access_token":"at-1","expires_in":3599,"refresh_token":"rt-1"})",
        R"({"sub":"sub-1","email":"a@x.com"})");
    rig.google.on("GET", "/calendar/v3/users/me/calendarList",
        Reply::json(200, R"({"items":[{"id":"a@x.com","primary":true}]})"));
    rig.google.on("GET", "/calendar/v3/calendars/a@x.com/events",
        Reply::json(200,
            QStringLiteral(R"({"items":[{"id":"e1","summary":"Vendor call","start":{"dateTime":"%1"},)"
                           R"("end":{"dateTime":"%2"},"hangoutLink":"%3","attendees":[{},{}]}]})")
                .arg(kNow.addSecs(-60).toString(Qt::ISODate), kNow.addSecs(1800).toString(Qt::ISODate), link)
                .toUtf8()));
    if (!GoogleSignIn::connects(rig))
        qWarning("the Google account did not connect");
    // The call link must not be fetched: it is no loopback address.
    rig.browser.follow = false;
    return QStringLiteral("g:a@x.com:e1");
}

} // namespace

// What "Join", "Record now" and a reminder's "Open & record" hand the desktop, with an event's
// call link from either source: a link on a call service's host makes the event a call whatever
// its scheme, but only a web link or a call app's own (its service's scheme on its service's
// host) is handed over; for any other, "Join" and "Open & record" say so in words. A link with user info is no call
// link at all.
class TestCallLinkButtons final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void buttonsOpenOnlyCallLinks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("isCallLink");
        QTest::addColumn<bool>("opens");
        for (const char* source : { "store", "google" }) {
            const auto row = [&](const char* name, const char* link, bool isCallLink, bool opens) {
                QTest::addRow("%s: %s", source, name)
                    << QString::fromLatin1(source) << QString::fromLatin1(link) << isCallLink << opens;
            };
            row("web call link", "https://us02web.zoom.us/j/8?pwd=Zx", true, true);
            row("Zoom app's own link", "zoommtg://zoom.us/join?action=join&confno=8", true, true);
            row("Teams app's own link", "msteams://teams.microsoft.com/l/meetup-join/19%3ameeting_8", true, true);
            row("one service's app on another's host", "msteams://zoom.us/join?confno=8", true, false);
            row("file on a call host", "file://zoom.us/etc/passwd", true, false);
            row("share on a call host", "smb://us02web.zoom.us/share", true, false);
            row("script on a call host", "javascript://zoom.us/%0Aalert(1)", true, false);
            row("credentials", "https://user:pass@zoom.us/j/1", false, false);
        }
    }
    void buttonsOpenOnlyCallLinks()
    {
        QFETCH(QString, source);
        QFETCH(QString, link);
        QFETCH(bool, isCallLink);
        QFETCH(bool, opens);
        AppRig rig;
        rig.clock.set(kNow);
        rig->settings().set(SettingsKeys::onboardingCompleted, true);
        const QString eventId = addEvent(rig, source, link);
        rig->calendar().start();
        QTRY_COMPARE(rig->calendar().events().size(), 1);
        const CalendarService::EventInfo event = rig->calendar().events().first();
        QCOMPARE(event.conferenceURL.has_value(), isCallLink);
        QCOMPARE(event.kind, isCallLink ? EventKind::Meeting : EventKind::OneOnOne);
        // The Google sign-in's own page came first.
        rig.browser.opened.clear();

        MainWindow window(rig->windowServices());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        HomeView* home = window.findChild<HomeView*>();
        QVERIFY(home);
        QTRY_VERIFY(home->comingUp()->hero());
        ComingUp::HeroCard* hero = home->comingUp()->hero();
        QCOMPARE(hero->joinButton() != nullptr, isCallLink);
        if (hero->joinButton())
            hero->joinButton()->click();
        const bool toldWhy = isCallLink && !opens;
        QCOMPARE(home->comingUp()->joinAlert() != nullptr, toldWhy);
        if (toldWhy) {
            QVERIFY2(home->comingUp()->joinAlert()->text().contains(QLatin1String("Open the call from your calendar")),
                qPrintable(home->comingUp()->joinAlert()->text()));
            home->comingUp()->joinAlert()->close();
        }
        hero->recordButton()->click();
        emit rig->reminders().openAndRecordRequested(eventId);
        QTRY_VERIFY(!rig->store().fetchMeetings().isEmpty());

        const QList<QUrl> expected = opens ? QList { QUrl(link), QUrl(link) } : QList<QUrl> {};
        QTRY_COMPARE(rig.browser.opened, expected);
        MainContentView* content = window.findChild<MainContentView*>();
        QVERIFY(content);
        QTRY_COMPARE(content->joinAlert() != nullptr, toldWhy);
    }
};

QUILLET_WIDGET_TEST_MAIN(TestCallLinkButtons)
#include "TestCallLinkButtons.moc"
