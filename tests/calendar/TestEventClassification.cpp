#include "calendar/ConferenceLink.h"
#include "calendar/MeetingClassifier.h"
#include "support/TestMain.h"

namespace {

// A title as a program that writes decomposed Unicode would send it.
QString decomposed(const QString& title)
{
    return title.normalized(QString::NormalizationForm_D);
}

} // namespace

class TestEventClassification final : public QObject
{
    Q_OBJECT

private slots:
    void classify_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("participants");
        QTest::addColumn<bool>("alwaysRecord");
        QTest::addColumn<QString>("title");
        QTest::addColumn<EventKind>("kind");
        QTest::addColumn<bool>("confident");
        QTest::newRow("link, five") << true << 5 << false << "Town hall" << EventKind::Webinar << true;
        QTest::newRow("link, four") << true << 4 << false << "Dentist" << EventKind::Meeting << true;
        QTest::newRow("link, alone") << true << 0 << false << "" << EventKind::Meeting << true;
        QTest::newRow("link, lunch") << true << 2 << false << "Team lunch" << EventKind::Meeting << false;
        QTest::newRow("three, lunch") << false << 3 << false << "Team lunch" << EventKind::Meeting << false;
        QTest::newRow("two, any title") << false << 2 << false << "Dentist" << EventKind::OneOnOne << true;
        QTest::newRow("two, BREAKFAST") << false << 2 << false << "BREAKFAST" << EventKind::OneOnOne << false;
        QTest::newRow("one, a keyword") << false << 1 << false << "Weekly Sync" << EventKind::Meeting << false;
        QTest::newRow("a word inside a word") << false << 0 << false << "Recall" << EventKind::Meeting << false;
        QTest::newRow("Catch-up is no catch up") << false << 0 << false << "Catch-up" << EventKind::Skip << false;
        QTest::newRow("no title") << false << 0 << false << "" << EventKind::Skip << false;
        QTest::newRow("always recorded") << false << 0 << true << "Dentist" << EventKind::Session << true;
        QTest::newRow("always recorded gym") << false << 1 << true << "Gym" << EventKind::Session << false;
        QTest::newRow("always recorded, two") << false << 2 << true << "Dentist" << EventKind::OneOnOne << true;
        QTest::newRow("decomposed Vietnamese keyword")
            << false << 1 << false << decomposed("Họp nhóm") << EventKind::Meeting << false;
        QTest::newRow("decomposed Vietnamese break")
            << false << 2 << false << decomposed("Ăn trưa") << EventKind::OneOnOne << false;
    }
    void classify()
    {
        QFETCH(bool, link);
        QFETCH(int, participants);
        QFETCH(bool, alwaysRecord);
        QFETCH(QString, title);
        QFETCH(EventKind, kind);
        QFETCH(bool, confident);
        QCOMPARE(
            MeetingClassifier::classify(link, participants, alwaysRecord, title), (Classification { kind, confident }));
    }

    void detect_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("found");
        const QString none;
        QTest::newRow("zoom") << "https://zoom.us/j/123" << none << none << "https://zoom.us/j/123";
        QTest::newRow("zoom subdomain") << "https://us02web.zoom.us/j/1?pwd=a" << none << none
                                        << "https://us02web.zoom.us/j/1?pwd=a";
        QTest::newRow("meet") << "https://meet.google.com/abc-defg-hij" << none << none
                              << "https://meet.google.com/abc-defg-hij";
        QTest::newRow("teams work") << "https://teams.microsoft.com/l/meetup-join/19%3a" << none << none
                                    << "https://teams.microsoft.com/l/meetup-join/19%3a";
        QTest::newRow("teams personal") << "https://teams.live.com/meet/98" << none << none
                                        << "https://teams.live.com/meet/98";
        QTest::newRow("webex subdomain") << "https://acme.webex.com/meet/pr1" << none << none
                                         << "https://acme.webex.com/meet/pr1";
        QTest::newRow("facetime web") << "https://facetime.apple.com/join#v=1" << none << none
                                      << "https://facetime.apple.com/join#v=1";
        QTest::newRow("host in capitals") << "https://ZOOM.US/j/5" << none << none << "https://zoom.us/j/5";
        QTest::newRow("facetime without host") << "facetime:+15551234567" << none << none << "facetime:+15551234567";
        QTest::newRow("FaceTime: is another scheme") << "FaceTime:+15551234567" << none << none << none;
        for (const char* lookAlike : { "https://notzoom.us/j/1", "https://zoom.us.example.com/j/1",
                 "https://zoom.us@example.com/j/1", "https://example.com/zoom.us/j/1", "https://fakewebex.com/m" })
            QTest::newRow(lookAlike) << lookAlike << none << lookAlike << none;
        // A call service's host makes a call link under any scheme (a call app's own link names
        // it too); whether the desktop may open it is another matter.
        for (const char* otherScheme :
            { "zoommtg://zoom.us/join?confno=1", "msteams://teams.microsoft.com/l/meetup-join/1",
                "file://zoom.us/etc/passwd", "smb://us02web.zoom.us/share", "javascript://zoom.us/%0Aalert(1)",
                "facetime://facetime.apple.com/x" }) {
            QTest::newRow(qPrintable(QStringLiteral("URL %1").arg(QLatin1String(otherScheme))))
                << otherScheme << none << none << otherScheme;
            QTest::newRow(qPrintable(QStringLiteral("notes %1").arg(QLatin1String(otherScheme))))
                << none << none << QStringLiteral("Join %1 or https://zoom.us/j/4").arg(QLatin1String(otherScheme))
                << otherScheme;
        }
        QTest::newRow("other scheme, other host") << "zoommtg://example.com/join" << none << none << none;
        // Credentials in a link go to the service unasked, or hide the host it leads to: such a
        // link is none, and the search goes on past it.
        for (const char* withUserInfo :
            { "https://user:pass@zoom.us/j/1", "https://ann@meet.google.com/abc", "zoommtg://u:p@zoom.us/join" }) {
            QTest::newRow(qPrintable(QStringLiteral("URL %1").arg(QLatin1String(withUserInfo))))
                << withUserInfo << none << none << none;
            QTest::newRow(qPrintable(QStringLiteral("notes %1").arg(QLatin1String(withUserInfo))))
                << none << none << QStringLiteral("Join %1 or https://zoom.us/j/4").arg(QLatin1String(withUserInfo))
                << "https://zoom.us/j/4";
        }
        QTest::newRow("notes after a non-call URL") << "https://example.com/agenda"
                                                    << "Room 4"
                                                    << "Join https://zoom.us/j/9"
                                                    << "https://zoom.us/j/9";
        QTest::newRow("location before notes") << none << "https://meet.google.com/aaa-bbbb-ccc"
                                               << "https://zoom.us/j/1"
                                               << "https://meet.google.com/aaa-bbbb-ccc";
        QTest::newRow("HTML notes") << none << none
                                    << "<p>Join: <a href=\"https://us02web.zoom.us/j/8?pwd=Zx\">Zoom</a></p>"
                                    << "https://us02web.zoom.us/j/8?pwd=Zx";
        QTest::newRow("sentence end") << none << none << "Call at https://zoom.us/j/5."
                                      << "https://zoom.us/j/5";
        QTest::newRow("in parentheses") << none << none << "Meet (https://meet.google.com/abc-defg-hij)!"
                                        << "https://meet.google.com/abc-defg-hij";
        QTest::newRow("in brackets") << none << none << "[https://zoom.us/j/7],"
                                     << "https://zoom.us/j/7";
        QTest::newRow("without scheme") << none << none << "Dial in: zoom.us/j/123"
                                        << "https://zoom.us/j/123";
        QTest::newRow("www") << none << none << "www.webex.com/meet/x"
                             << "https://www.webex.com/meet/x";
        QTest::newRow("an address is no link") << none << none << "Host: host@zoom.us" << none;
        QTest::newRow("first in the text, not in the host table")
            << none << none << "https://teams.live.com/meet/1 or https://zoom.us/j/2"
            << "https://teams.live.com/meet/1";
        QTest::newRow("after a host that is no link") << none << none << "Ask ann@zoom.us, or join https://zoom.us/j/3"
                                                      << "https://zoom.us/j/3";
    }
    void detect()
    {
        QFETCH(QString, url);
        QFETCH(QString, location);
        QFETCH(QString, notes);
        QFETCH(QString, found);
        const auto optional = [](const QString& text) { return text.isNull() ? std::nullopt : std::optional(text); };
        const std::optional<QUrl> link = ConferenceLink::detect(url, optional(location), optional(notes));
        QCOMPARE(link, found.isNull() ? std::nullopt : std::optional(QUrl(found)));

        // The fast search gives what a look at every link of the notes would.
        const QStringList all = ConferenceLink::links(notes);
        const auto first = std::find_if(all.begin(), all.end(), ConferenceLink::matches);
        QCOMPARE(
            ConferenceLink::firstConferenceURL(notes), first == all.end() ? std::nullopt : std::optional(QUrl(*first)));
    }

    void findsLinksInOrder()
    {
        const QString text = "See <a href='https://example.com/a?b=(c)'>x</a>, www.example.org, mail "
                             "me@example.com or (meet.google.com/abc) then mailto:x@example.com.";
        QCOMPARE(ConferenceLink::links(text),
            QStringList({ "https://example.com/a?b=(c)", "https://www.example.org", "https://meet.google.com/abc",
                "mailto:x@example.com" }));
    }
};

QUILLET_TEST_MAIN(TestEventClassification)
#include "TestEventClassification.moc"
