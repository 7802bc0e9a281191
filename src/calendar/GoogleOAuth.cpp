/*
 * Runs Google's installed-app OAuth sign-in and token refresh over the shared network manager. The
 * constructor hands BrowserSignIn three callbacks: authorizationUrl builds the consent page,
 * exchange posts the returned code and PKCE verifier to the token endpoint, and failure maps
 * browser failures to Error. A successful exchange chains into readUserInfo, whose answer finishes
 * the sign-in with the tokens and account. refresh skips the browser flow entirely and answers its
 * own callback. Both paths read token answers through tokenResponseFrom and stamp expiry with
 * tokensFrom.
 */
#include "calendar/GoogleOAuth.h"

#include "calendar/GoogleHttp.h"
#include "calendar/StrictJson.h"
#include "platform/Clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace {

using Error = GoogleOAuth::Error;

// The text defaults to empty because description() supplies the message itself for every kind
// except TokenExchangeFailed and Transport.
Error error(Error::Kind kind, const QString& text = {})
{
    return Error { kind, text };
}

Error exchangeFailed(const QString& text)
{
    return error(Error::Kind::TokenExchangeFailed, text);
}

// A form body: every byte outside ASCII letters, digits and "-._~" percent-encoded.
QByteArray formEncode(const QList<std::pair<QString, QString>>& form)
{
    // Percent-encoding keys and values keeps "=" and "&" inside them from splitting pairs; for
    // example the value "a b&c" is sent as "a%20b%26c".
    QByteArrayList pairs;
    for (const auto& [key, value] : form)
        pairs.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join('&');
}

} // namespace

struct GoogleOAuth::TokenResponse
{
    QString accessToken;
    qint64 expiresIn = 0;
    std::optional<QString> refreshToken;

    static std::optional<TokenResponse> fromJson(const QJsonValue& value)
    {
        StrictJson json(value);
        // access_token and expires_in are required, so ok() fails without them; a missing
        // refresh_token gives nullopt instead of failing.
        TokenResponse response { json.string("access_token"), json.integer("expires_in"),
            json.optionalString("refresh_token") };
        json.optionalString("token_type");
        json.optionalString("scope");
        return json.ok() ? std::optional(response) : std::nullopt;
    }
};

std::optional<QString> GoogleOAuth::Config::redirectScheme() const
{
    // Empty pieces are skipped, so an id "123-abc.apps" gives the scheme prefix followed by
    // "123-abc", and an id made only of dots gives no scheme.
    const QStringList pieces = clientID.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return kRedirectSchemePrefix + pieces.first();
}

std::optional<QString> GoogleOAuth::Config::redirectURI() const
{
    const std::optional<QString> scheme = redirectScheme();
    return scheme ? std::optional(*scheme + QStringLiteral(":/oauth2redirect")) : std::nullopt;
}

GoogleOAuth::Config GoogleOAuth::Config::builtIn()
{
    return {
        QStringLiteral(QUILLET_GOOGLE_CLIENT_ID),
        QStringLiteral(QUILLET_GOOGLE_CLIENT_SECRET),
        QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
        QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
        QUrl(QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo")),
        QUrl(QStringLiteral("https://www.googleapis.com/calendar/v3/")),
    };
}

QString GoogleOAuth::Error::description() const
{
    // Transport breaks out of the switch to return the network's own text unprefixed;
    // TokenExchangeFailed prefixes its text.
    switch (kind) {
    case Kind::TokenExchangeFailed:
        return QStringLiteral("Google token exchange failed: ") + text;
    case Kind::NotConfigured:
        return QStringLiteral("Google isn't set up yet — add the OAuth Client ID first.");
    case Kind::CannotStart:
        // The sign-in is a page in the user's browser; trying again cannot help until one opens.
        return QStringLiteral("No web browser could be opened for the Google sign-in.");
    case Kind::Cancelled:
        return QStringLiteral("Google sign-in was cancelled.");
    case Kind::NoCode:
        return QStringLiteral("Google didn't return an authorization code.");
    case Kind::StateMismatch:
        return QStringLiteral("Google sign-in failed a security check.");
    case Kind::Transport:
        break;
    }
    return text;
}

// The bound callbacks capture this, and stateBytes sets the size of the state value that the
// redirect must echo back.
GoogleOAuth::GoogleOAuth(
    QNetworkAccessManager& network, UrlOpener& browser, const Clock& clock, Config config, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_clock(clock)
    , m_config(std::move(config))
    , m_signIn(browser, clock,
          { .stateBytes = 64,
              .page = std::bind_front(&GoogleOAuth::authorizationUrl, this),
              .exchange = std::bind_front(&GoogleOAuth::exchange, this),
              .failure = &failure })
{
    // Forwards the browser wait's changes so that QML and other watchers of GoogleOAuth see when
    // the redirect is awaited.
    connect(
        &m_signIn.browserWait(), &BrowserAuthorization::waitingChanged, this, &GoogleOAuth::waitingForBrowserChanged);
}

GoogleOAuth::SignInOutcome GoogleOAuth::failure(BrowserSignInFailure failure)
{
    // NoQuery and MissingCode both fall out of the switch and are reported as NoCode.
    switch (failure) {
    case BrowserSignInFailure::NoBrowser:
        return error(Error::Kind::CannotStart);
    case BrowserSignInFailure::Cancelled:
        return error(Error::Kind::Cancelled);
    case BrowserSignInFailure::StateMismatch:
        return error(Error::Kind::StateMismatch);
    case BrowserSignInFailure::NoQuery:
    case BrowserSignInFailure::MissingCode:
        break;
    }
    return error(Error::Kind::NoCode);
}

QUrl GoogleOAuth::authorizationUrl(const QString& challenge, const QString& state) const
{
    // QUrlQuery writes each space of the scope list as %20.
    QUrlQuery query;
    // access_type "offline" asks Google for a refresh token, and prompt "consent" makes Google
    // show consent again so a refresh token is issued even for an account that has already agreed.
    query.setQueryItems({
        { QStringLiteral("response_type"), QStringLiteral("code") },
        { QStringLiteral("client_id"), m_config.clientID },
        { QStringLiteral("redirect_uri"), m_config.redirectURI().value_or(QString()) },
        { QStringLiteral("scope"), kScopes.join(QLatin1Char(' ')) },
        { QStringLiteral("state"), state },
        { QStringLiteral("code_challenge"), challenge },
        { QStringLiteral("code_challenge_method"), QStringLiteral("S256") },
        { QStringLiteral("access_type"), QStringLiteral("offline") },
        { QStringLiteral("prompt"), QStringLiteral("consent") },
    });
    QUrl url = m_config.authEndpoint;
    url.setQuery(query);
    return url;
}

void GoogleOAuth::signIn(QObject* receiver, std::function<void(const SignInOutcome&)> done)
{
    const QPointer<QObject> guard(receiver);
    // A null receiver always gets NotConfigured; a receiver that was given is answered only while
    // the guard still points at it.
    if (m_config.clientID.isEmpty() || !m_config.redirectURI()) {
        if (!receiver || guard)
            done(error(Error::Kind::NotConfigured));
        return;
    }
    m_signIn.start(receiver, std::move(done));
}

void GoogleOAuth::exchange(const QString& code, const QString& verifier)
{
    QList<std::pair<QString, QString>> form {
        { QStringLiteral("client_id"), m_config.clientID },
        { QStringLiteral("code"), code },
        { QStringLiteral("code_verifier"), verifier },
        { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
        { QStringLiteral("redirect_uri"), m_config.redirectURI().value_or(QString()) },
    };
    // The reply is awaited through the sign-in so the sign-in owns it; a good token answer goes on
    // to read the account with no kept refresh token, and any error ends the sign-in.
    m_signIn.await(postToken(std::move(form)), [this](QNetworkReply* reply) {
        const Result<TokenResponse, Error> response = tokenResponseFrom(reply);
        if (response.ok())
            readUserInfo(tokensFrom(response.value(), std::nullopt));
        else
            m_signIn.finish(response.error());
    });
}

void GoogleOAuth::readUserInfo(const Tokens& tokens)
{
    QNetworkRequest request(m_config.userInfoEndpoint);
    request.setRawHeader("Authorization", "Bearer " + tokens.accessToken.toUtf8());
    // A missing network answer ends as Transport with the network's text; a non-2xx status or a
    // body that is not a JSON object ends as the same "couldn't read Google account" failure.
    m_signIn.await(GoogleHttp::send(m_network, request, "GET"), [this, tokens](QNetworkReply* reply) {
        const GoogleHttp::Answer answer = GoogleHttp::answer(reply);
        if (answer.transportError) {
            m_signIn.finish(error(Error::Kind::Transport, *answer.transportError));
            return;
        }
        const Error unreadable = exchangeFailed(QStringLiteral("couldn't read Google account"));
        const std::optional<QJsonObject> object = StrictJson::parseObject(answer.body);
        if (!answer.status || *answer.status < 200 || *answer.status > 299 || !object) {
            m_signIn.finish(unreadable);
            return;
        }
        StrictJson json(*object);
        // sub is required and email optional, so an account without an e-mail still signs in.
        UserInfo account { json.string("sub"), json.optionalString("email") };
        if (!json.ok()) {
            m_signIn.finish(unreadable);
            return;
        }
        m_signIn.finish(SignedIn { tokens, account });
    });
}

void GoogleOAuth::refresh(
    const QString& refreshToken, QObject* receiver, std::function<void(const Result<Tokens, Error>&)> done)
{
    const QPointer<QObject> guard(receiver);
    // Remembering whether a receiver was given separates a null receiver, which is always
    // answered, from one destroyed while the request ran, which is not.
    const bool guarded = receiver != nullptr;
    if (m_config.clientID.isEmpty()) {
        done(error(Error::Kind::NotConfigured));
        return;
    }
    QList<std::pair<QString, QString>> form {
        { QStringLiteral("client_id"), m_config.clientID },
        { QStringLiteral("refresh_token"), refreshToken },
        { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
    };
    QNetworkReply* reply = postToken(std::move(form));
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, guarded, refreshToken, done] {
        // The reply is scheduled for deletion before the guard check, so it is freed even when no
        // one is answered.
        reply->deleteLater();
        if (guarded && !guard)
            return;
        const Result<TokenResponse, Error> response = tokenResponseFrom(reply);
        if (!response.ok())
            done(response.error());
        else
            done(tokensFrom(response.value(), refreshToken));
    });
}

QNetworkReply* GoogleOAuth::postToken(QList<std::pair<QString, QString>> form)
{
    // The secret is appended last and only when configured; with an empty secret the form carries
    // no client_secret field.
    if (!m_config.clientSecret.isEmpty())
        form.append({ QStringLiteral("client_secret"), m_config.clientSecret });
    QNetworkRequest request(m_config.tokenEndpoint);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    return GoogleHttp::send(m_network, request, "POST", formEncode(form));
}

Result<GoogleOAuth::TokenResponse, GoogleOAuth::Error> GoogleOAuth::tokenResponseFrom(QNetworkReply* reply)
{
    const GoogleHttp::Answer answer = GoogleHttp::answer(reply);
    if (answer.transportError)
        return error(Error::Kind::Transport, *answer.transportError);
    // A non-2xx answer's body becomes the error text when it decodes as UTF-8, otherwise "unknown
    // error".
    if (!answer.status || *answer.status < 200 || *answer.status > 299)
        return exchangeFailed(GoogleHttp::utf8(answer.body).value_or(QStringLiteral("unknown error")));
    const std::optional<QJsonObject> object = StrictJson::parseObject(answer.body);
    const std::optional<TokenResponse> response
        = object ? TokenResponse::fromJson(*object) : std::optional<TokenResponse>();
    if (!response)
        return exchangeFailed(QStringLiteral("bad token response"));
    return *response;
}

// Expiry is the clock's now plus expires_in, e.g. 10:00:00 with 3599 gives 10:59:59; a refresh
// token in the answer replaces the kept one, otherwise the kept one carries over.
GoogleOAuth::Tokens GoogleOAuth::tokensFrom(
    const TokenResponse& response, const std::optional<QString>& keptRefreshToken) const
{
    // The clock is read once the answer is in: the token's life starts at Google's answer.
    return { response.accessToken, response.refreshToken ? response.refreshToken : keptRefreshToken,
        m_clock.now().addSecs(response.expiresIn) };
}
