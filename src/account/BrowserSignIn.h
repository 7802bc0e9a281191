#pragma once

#include "account/BrowserAuthorization.h"
#include "format/Result.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class Clock;
class UrlOpener;

// Why a browser sign-in ended before its provider had a code to exchange.
enum class BrowserSignInFailure {
    NoBrowser, // no web browser could be opened for the page
    Cancelled, // no redirect within the limit, another sign-in started, or the wait was called off
    NoQuery, // the redirect is no URL, or one without a query
    StateMismatch, // no "state", or not the one that was sent
    MissingCode, // no "code", or an empty one
};

namespace Pkce {

// byteCount bytes from the system's secure random source, Base64URL without padding.
QString randomUrlSafe(int byteCount);
// The S256 code challenge of a verifier: Base64URL of its SHA-256, without padding.
QString challenge(const QString& verifier);
// The code a redirect brings for the state that was sent, or why none came. The state is
// checked before the code, and only the first item of each name counts.
Result<QString, BrowserSignInFailure> codeFrom(const BrowserAuthorization::Outcome& redirect, const QString& state);

} // namespace Pkce

// An OAuth 2.0 sign-in with PKCE (S256) in the user's browser, as every provider runs it: a
// fresh verifier and state, the provider's page opened and its redirect awaited (one
// BrowserAuthorization wait, so a tab simply closed ends as cancelled after ten minutes), the
// redirect checked against the state, then the provider's exchange of the code, whose requests
// belong to the sign-in and are aborted when it ends. Outcome is the provider's result.
//
// One sign-in at a time: starting one ends the running one as cancelled. Its completion runs
// exactly once, but not at all once its receiver or this flow is destroyed. Main thread only.
template <typename Outcome> class BrowserSignIn final
{
    Q_DISABLE_COPY_MOVE(BrowserSignIn)

public:
    using Completion = std::function<void(const Outcome&)>;
    using Failure = BrowserSignInFailure;

    // What differs from provider to provider.
    struct Provider
    {
        int stateBytes = 0;
        // The authorisation page for a code challenge and a state.
        std::function<QUrl(const QString& challenge, const QString& state)> page;
        // Exchanges the redirect's code: its requests go through await(), its end through finish().
        std::function<void(const QString& code, const QString& verifier)> exchange;
        // The provider's outcome for each way the flow ends before an exchange.
        std::function<Outcome(Failure)> failure;
    };

    BrowserSignIn(UrlOpener& browser, const Clock& clock, Provider provider)
        : m_wait(browser, clock)
        , m_provider(std::move(provider))
    { }

    ~BrowserSignIn()
    {
        // Taken out first, so the aborted request finds no sign-in to complete.
        const std::unique_ptr<Pending> pending = std::move(m_pending);
        if (pending && pending->request)
            pending->request->abort();
    }

    void start(QObject* receiver, Completion done)
    {
        if (m_pending)
            finish(m_provider.failure(Failure::Cancelled));
        const QString verifier = Pkce::randomUrlSafe(64);
        const QString state = Pkce::randomUrlSafe(m_provider.stateBytes);
        m_pending.reset(new Pending { verifier, state, receiver, receiver != nullptr, std::move(done), {} });
        m_wait.start(m_provider.page(Pkce::challenge(verifier), state),
            [this](const BrowserAuthorization::Outcome& outcome) { redirected(outcome); });
    }

    // The browser's redirect back; ignored unless a sign-in waits for it.
    void handleRedirect(const QUrl& url) { m_wait.redirected(url); }

    // The wait for the browser: whether a sign-in waits, and calling that wait off (a sign-in
    // already exchanging its code goes on).
    BrowserAuthorization& browserWait() { return m_wait; }
    bool isWaitingForBrowser() const { return m_wait.isWaiting(); }
    // How often the wait's limit is checked against the clock; tests shorten it.
    void setLimitCheckInterval(std::chrono::milliseconds interval) { m_wait.setLimitCheckInterval(interval); }

    // A request of the exchange: read runs when it finishes, unless the sign-in has ended.
    void await(QNetworkReply* reply, std::function<void(QNetworkReply*)> read)
    {
        Q_ASSERT(m_pending);
        m_pending->request = reply;
        // The wait is as old as this flow: a reply that outlives it calls nothing.
        QObject::connect(reply, &QNetworkReply::finished, &m_wait, [this, reply, read = std::move(read)] {
            reply->deleteLater();
            if (m_pending && m_pending->request == reply)
                read(reply);
        });
    }

    // Ends the running sign-in with the outcome.
    void finish(const Outcome& outcome)
    {
        const std::unique_ptr<Pending> pending = std::move(m_pending);
        // A wait still running belongs to this sign-in; its end finds no sign-in pending.
        m_wait.cancel();
        if (!pending)
            return;
        if (pending->request && pending->request->isRunning())
            pending->request->abort();
        if (pending->guarded && !pending->receiver)
            return;
        if (pending->done)
            pending->done(outcome);
    }

private:
    struct Pending
    {
        QString verifier;
        QString state;
        QPointer<QObject> receiver;
        bool guarded = false;
        Completion done;
        QPointer<QNetworkReply> request; // the exchange's request in flight
    };

    void redirected(const BrowserAuthorization::Outcome& redirect)
    {
        // finish() cancels the wait of the sign-in it ends, which then finds nothing pending.
        if (!m_pending)
            return;
        const Result<QString, Failure> code = Pkce::codeFrom(redirect, m_pending->state);
        if (code.ok())
            m_provider.exchange(code.value(), m_pending->verifier);
        else
            finish(m_provider.failure(code.error()));
    }

    BrowserAuthorization m_wait;
    const Provider m_provider;
    std::unique_ptr<Pending> m_pending;
};
