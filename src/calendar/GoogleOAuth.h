#pragma once

#include "account/BrowserSignIn.h"
#include "format/Result.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class Clock;
class QNetworkAccessManager;
class QNetworkReply;
class UrlOpener;

// Connects a Google account for read-only calendar access: Google's OAuth 2.0 flow for installed
// applications with PKCE (S256). The consent page opens in the user's browser; Google sends the
// browser to the redirect URI of the application's own scheme, which the URL router hands to
// handleRedirect(). The code is then exchanged for tokens and the account's OpenID user
// information (its stable subject id and e-mail) is read: the flow is BrowserSignIn's. Later,
// refresh() turns a refresh token into a fresh access token. Stores nothing. Main thread only.
class GoogleOAuth final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoogleOAuth)

public:
    // The client the application was built with and Google's addresses; tests point them at a
    // local server. With an empty client id Google is not set up and nothing is ever sent.
    struct Config
    {
        QString clientID;
        QString clientSecret; // empty: no "client_secret" is sent
        QUrl authEndpoint;
        QUrl tokenEndpoint;
        QUrl userInfoEndpoint;
        QUrl calendarBase; // the Calendar API, with its trailing slash

        // Google's prefix followed by the first non-empty piece of the client id split at ".";
        // nothing when there is no such piece.
        std::optional<QString> redirectScheme() const;
        // The scheme followed by ":/oauth2redirect".
        std::optional<QString> redirectURI() const;

        static Config builtIn();
    };

    static inline const QString kRedirectSchemePrefix = QStringLiteral("com.googleusercontent.apps.");
    static inline const QStringList kScopes { QStringLiteral("https://www.googleapis.com/auth/calendar.readonly"),
        QStringLiteral("openid"), QStringLiteral("email") };
    static constexpr std::chrono::seconds kRequestTimeout { 20 };

    struct Tokens
    {
        QString accessToken;
        std::optional<QString> refreshToken;
        QDateTime expiresAt;

        friend bool operator==(const Tokens&, const Tokens&) = default;
    };

    struct UserInfo
    {
        QString sub;
        std::optional<QString> email;
    };

    struct SignedIn
    {
        Tokens tokens;
        UserInfo account;
    };

    // Why a sign-in or refresh failed; description() is what the user is shown.
    struct Error
    {
        enum class Kind {
            TokenExchangeFailed, // text: what follows "Google token exchange failed: "
            NotConfigured,
            CannotStart,
            Cancelled,
            NoCode,
            StateMismatch,
            Transport, // the request got no answer; text: the network's own description
        };
        Kind kind = Kind::Cancelled;
        QString text;

        QString description() const;
    };

    using SignInOutcome = Result<SignedIn, Error>;

    GoogleOAuth(QNetworkAccessManager& network, UrlOpener& browser, const Clock& clock, Config config,
        QObject* parent = nullptr);

    const Config& config() const { return m_config; }

    // Signs an account in. done runs exactly once (not at all when receiver is destroyed
    // first); with NotConfigured before anything opens when the client id gives no redirect
    // URI. A sign-in still running ends as cancelled first.
    void signIn(QObject* receiver, std::function<void(const SignInOutcome&)> done);
    // A fresh access token; the refresh token passed in is kept when the answer has none.
    void refresh(
        const QString& refreshToken, QObject* receiver, std::function<void(const Result<Tokens, Error>&)> done);

    // The browser's redirect back to the redirect URI; ignored unless a sign-in waits for it.
    void handleRedirect(const QUrl& url) { m_signIn.handleRedirect(url); }
    // A sign-in has its page open in the browser and waits for the redirect.
    bool isWaitingForBrowser() const { return m_signIn.isWaitingForBrowser(); }
    // Ends the sign-in that waits for the browser as cancelled; one already exchanging its code
    // goes on.
    void cancelBrowserWait() { m_signIn.browserWait().cancel(); }

    // How often the ten-minute limit of a sign-in is checked; tests shorten it.
    void setLimitCheckInterval(std::chrono::milliseconds interval) { m_signIn.setLimitCheckInterval(interval); }

signals:
    void waitingForBrowserChanged();

private:
    struct TokenResponse;

    static SignInOutcome failure(BrowserSignInFailure failure);
    // The consent page's address: the query items in the order Google documents them.
    QUrl authorizationUrl(const QString& challenge, const QString& state) const;
    void exchange(const QString& code, const QString& verifier);
    void readUserInfo(const Tokens& tokens);
    // Sends the form to the token endpoint, with the client secret when there is one.
    QNetworkReply* postToken(QList<std::pair<QString, QString>> form);
    static Result<TokenResponse, Error> tokenResponseFrom(QNetworkReply* reply);
    Tokens tokensFrom(const TokenResponse& response, const std::optional<QString>& keptRefreshToken) const;

    QNetworkAccessManager& m_network;
    const Clock& m_clock;
    const Config m_config;
    BrowserSignIn<SignInOutcome> m_signIn;
};
