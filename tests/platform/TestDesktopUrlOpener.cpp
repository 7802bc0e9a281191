#include "platform/DesktopUrlOpener.h"
#include "platform/Log.h"
#include "support/DesktopOpenerStandIn.h"
#include "support/TestMain.h"

#include <QDir>

class TestDesktopUrlOpener final : public QObject
{
    Q_OBJECT

private slots:
    // Links come from invitations, model answers and server replies: only web pages, mail
    // addresses and call apps' links (FaceTime's, and Zoom's and Teams' own schemes on their own
    // hosts) reach the desktop, and a refused one is logged by its scheme alone.
    void handsOverOnlyWebMailAndCallLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("refusedScheme"); // null: handed over
        const QString none;
        QTest::newRow("web page") << "https://us02web.zoom.us/j/1?pwd=secret" << none;
        QTest::newRow("plain web page") << "http://example.com/agenda" << none;
        QTest::newRow("mail") << "mailto:ann@example.com" << none;
        QTest::newRow("call app") << "facetime:+15551234567" << none;
        QTest::newRow("local file on a call host") << "file://zoom.us/etc/passwd#secret"
                                                   << "file";
        QTest::newRow("share on a call host") << "smb://us02web.zoom.us/share?secret"
                                              << "smb";
        QTest::newRow("script on a call host") << "javascript://zoom.us/%0Aalert(1)//secret"
                                               << "javascript";
        QTest::newRow("script") << "javascript:alert('secret')"
                                << "javascript";
        QTest::newRow("desktop entry") << "file:///home/user/Downloads/secret.desktop"
                                       << "file";
        QTest::newRow("data") << "data:text/html,<script>secret()</script>"
                              << "data";
        QTest::newRow("own scheme") << "quillet://auth?token=secret"
                                    << "quillet";
        QTest::newRow("Zoom app") << "zoommtg://zoom.us/join?action=join&confno=secret" << none;
        QTest::newRow("Zoom app, a subdomain") << "zoomus://us02web.zoom.us/join?confno=secret" << none;
        QTest::newRow("Teams app") << "msteams://teams.microsoft.com/l/meetup-join/secret" << none;
        QTest::newRow("Teams app, personal") << "msteams://teams.live.com/meet/secret" << none;
        QTest::newRow("Zoom's app on another host") << "zoommtg://example.com/join?confno=secret"
                                                    << "zoommtg";
        QTest::newRow("a host that only ends like Zoom's") << "zoommtg://evilzoom.us/join?confno=secret"
                                                           << "zoommtg";
        QTest::newRow("Zoom's app on Teams' host") << "zoommtg://teams.microsoft.com/join?confno=secret"
                                                   << "zoommtg";
        QTest::newRow("Teams' app without a host") << "msteams:/l/meetup-join/secret"
                                                   << "msteams";
        QTest::newRow("Zoom's app with credentials") << "zoommtg://user:secret@zoom.us/join"
                                                     << "zoommtg";
        QTest::newRow("Zoom's host in front of another") << "zoommtg://zoom.us:secret@example.com/join"
                                                         << "zoommtg";
        QTest::newRow("an unknown app on a call host") << "webexstart://webex.com/secret"
                                                       << "webexstart";
        QTest::newRow("data on a call host") << "data://zoom.us/text/html,secret"
                                             << "data";
        QTest::newRow("web scheme without a host") << "https:secret"
                                                   << "https";
        QTest::newRow("credentials") << "https://user:secret@zoom.us/j/1"
                                     << "https";
        QTest::newRow("a host in front of the real one") << "https://zoom.us:secret@example.com/j/1"
                                                         << "https";
    }
    void handsOverOnlyWebMailAndCallLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, refusedScheme);
        const QUrl url(link);
        DesktopOpenerStandIn desktop;
        DesktopUrlOpener opener;
        LogCapture log;
        QCOMPARE(opener.open(url), refusedScheme.isNull());
        if (refusedScheme.isNull()) {
            QTRY_COMPARE(desktop.runs(), QStringList { "xdg-open " + url.toString(QUrl::FullyEncoded) });
            return;
        }
        QCOMPARE(log.lines(), QStringList { "[Quillet] Refused to open a link of the scheme " + refusedScheme });
        QVERIFY(desktop.runs().isEmpty());
    }

    // An opener that cannot open the link is reported, once and after open() returned, so that
    // a sign-in waiting for the browser can end at once. xdg-open's "nothing to open it with"
    // gives gio its turn; a failure of the desktop's own handler does not.
    void failureIsReportedLater_data()
    {
        QTest::addColumn<int>("xdgOpenStatus"); // negative: not installed
        QTest::addColumn<int>("gioStatus");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("handler failed") << 4 << 0 << QStringList { "xdg-open" };
        QTest::newRow("no handler, gio fails") << 3 << 2 << QStringList { "xdg-open", "gio open" };
        QTest::newRow("no xdg-open, gio fails") << -1 << 1 << QStringList { "gio open" };
    }
    void failureIsReportedLater()
    {
        QFETCH(int, xdgOpenStatus);
        QFETCH(int, gioStatus);
        QFETCH(QStringList, runs);
        const QString link = QStringLiteral("https://accounts.example.test/auth?state=s");
        DesktopOpenerStandIn desktop(xdgOpenStatus, gioStatus);
        DesktopUrlOpener opener;
        LogCapture log;
        int failures = 0;
        QVERIFY(opener.open(QUrl(link), [&failures] { ++failures; }));
        QCOMPARE(failures, 0);
        QTRY_COMPARE(failures, 1);
        for (QString& run : runs)
            run += ' ' + link;
        QCOMPARE(desktop.runs(), runs);
        QVERIFY(log.contains(QStringLiteral("[Quillet] The desktop could not open a link of the scheme https")));
        QVERIFY(!log.containsPart(QStringLiteral("accounts.example.test")));
    }

    void noOpenerAtAll()
    {
        DesktopOpenerStandIn desktop(-1, -1);
        DesktopUrlOpener opener;
        bool failed = false;
        QVERIFY(!opener.open(QUrl(QStringLiteral("https://example.com/")), [&failed] { failed = true; }));
        QVERIFY(!opener.openFolder(QDir::tempPath()));
        QCoreApplication::processEvents();
        QVERIFY(!failed);
    }

    // The archive folder is the application's own: opened as a folder, whatever the gate.
    void opensItsOwnFolder()
    {
        DesktopOpenerStandIn desktop;
        DesktopUrlOpener opener;
        QVERIFY(opener.openFolder(QDir::tempPath()));
        QTRY_COMPARE(desktop.runs(),
            QStringList { "xdg-open " + QUrl::fromLocalFile(QDir::tempPath()).toString(QUrl::FullyEncoded) });
    }
};

QUILLET_TEST_MAIN(TestDesktopUrlOpener)
#include "TestDesktopUrlOpener.moc"
