/*
 * Checks each way a browser sign-in's code exchange can end while its token request is still in
 * flight. The rig's provider server holds that request. Meanwhile the test starts another sign-in,
 * drops the receiver or drops the provider object. It then counts the network replies that
 * finished before and after the server is released, and compares what the callback collected.
 */
#include "support/AccountRig.h"
#include "support/TestMain.h"

#include <QSignalSpy>

namespace {

enum class Ending { answered, anotherSignIn, receiverGone, providerGone };

} // namespace

class TestBrowserSignIn final : public QObject
{
    Q_OBJECT

private slots:
    // A code exchange in flight belongs to its sign-in: what ends the sign-in aborts its
    // request, and a late answer reaches neither another sign-in nor a receiver that has gone.
    void endsOfAnExchange_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("aborted"); // the request ends before the server answers
        QTest::addColumn<QStringList>("outcomes");
        QTest::newRow("answered") << Ending::answered << false << QStringList { "tq-1" };
        QTest::newRow("another sign-in") << Ending::anotherSignIn << true << QStringList { "Sign-in cancelled." };
        QTest::newRow("receiver gone") << Ending::receiverGone << false << QStringList {};
        QTest::newRow("provider gone") << Ending::providerGone << true << QStringList {};
    }
    void endsOfAnExchange()
    {
        QFETCH(Ending, ending);
        QFETCH(bool, aborted);
        QFETCH(QStringList, outcomes);
        AccountRig rig;
        rig.browser.follow = false;
        rig.providerServer.on(
            "POST", "/v1/auth/token", FakeHttpServer::Reply::json(200, R"({"api_key":"tq-1","email":"p@x.com"})"));
        rig.providerServer.hold("POST", "/v1/auth/token");
        auto oauth = std::make_unique<TessraOAuth>(rig.network, rig.browser, rig.clock, rig.providerServer.url());
        auto receiver = std::make_unique<QObject>();
        QStringList ended;
        const auto signIn = [&](QObject* receiver) {
            oauth->signIn(receiver, [&ended](const TessraOAuth::Outcome& outcome) {
                ended.append(outcome.ok() ? outcome.value().key : outcome.error().description());
            });
        };
        signIn(receiver.get());
        // The redirect carries the state from the URL the sign-in opened, so it matches the
        // sign-in in flight.
        oauth->handleRedirect(QUrl(QStringLiteral("quillet://callback?code=c-1&state=")
            + QUrlQuery(rig.browser.opened.last()).queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded)));
        // Waits until the token request is held at the server, so every ending acts on a request
        // in flight.
        QTRY_COMPARE(rig.providerServer.heldCount(), 1);

        // Made only now, so it counts just the requests that end from here on.
        QSignalSpy requestsEnded(&rig.network, &QNetworkAccessManager::finished);
        if (ending == Ending::anotherSignIn)
            signIn(nullptr);
        else if (ending == Ending::receiverGone)
            receiver.reset();
        else if (ending == Ending::providerGone)
            oauth.reset();
        // Lets an abort take effect before counting: one for another sign-in or a gone provider,
        // none otherwise.
        QCoreApplication::processEvents();
        QCOMPARE(requestsEnded.size(), aborted ? 1 : 0);
        rig.providerServer.release("POST", "/v1/auth/token");
        // Aborted or answered, one request ends in all.
        QTRY_COMPARE(requestsEnded.size(), 1);
        // When the receiver or provider has gone, the late answer adds nothing, and another
        // sign-in records only its cancellation.
        QCOMPARE(ended, outcomes);
        if (ending == Ending::anotherSignIn)
            QCOMPARE(rig.browser.opened.size(), 2);
    }
};

QUILLET_TEST_MAIN(TestBrowserSignIn)
#include "TestBrowserSignIn.moc"
