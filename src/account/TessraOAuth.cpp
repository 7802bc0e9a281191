/*
 * Implements the provider sign-in on top of BrowserSignIn: the constructor hands it three
 * callbacks, authorizationUrl to build the provider page from the PKCE challenge and state,
 * exchange to post the code and verifier to the token endpoint, and failure to map its failures to
 * AuthError kinds. The token reply comes back through ReplyLimiter into sessionFromTokenReply, and
 * its Outcome goes to m_signIn.finish, which completes the caller's Completion.
 * AuthError::description turns each kind into the text the user sees. The helpers in the anonymous
 * namespace build the form-encoded body of the token request.
 */
#include "account/TessraOAuth.h"

#include "account/UrlPath.h"
#include "network/ReplyLimiter.h"
#include "network/TransportError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrlQuery>

namespace {

// The body as text for an error, or the empty text when it is not valid UTF-8.
QString utf8OrEmpty(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding the whole body in one call leaves the decoder's error flag set if any byte sequence
    // in it was invalid, so a single check covers the whole body.
    const QString text = decoder(body);
    return decoder.hasError() ? QString() : text;
}

// A form value: percent-encoded as in a URL query, and "+" too, which a form reader would
// otherwise take for a space.
QString formValue(const QString& value)
{
    QUrlQuery one;
    one.addQueryItem(QStringLiteral("v"), value);
    // The query comes out as "v=<value>", and mid(2) drops the "v=". For example, "a+b c" becomes
    // "v=a+b%20c", then "a+b%20c", then "a%2Bb%20c".
    return one.query(QUrl::FullyEncoded).mid(2).replace(QLatin1Char('+'), QLatin1String("%2B"));
}

QByteArray tokenRequestBody(const QString& code, const QString& verifier)
{
    // The fields are sent in this fixed order, each name and value passed through formValue,
    // giving "grant_type=authorization_code&code=…&code_verifier=…&client_id=…&redirect_uri=…".
    const std::pair<QString, QString> fields[] = {
        { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
        { QStringLiteral("code"), code },
        { QStringLiteral("code_verifier"), verifier },
        { QStringLiteral("client_id"), TessraOAuth::kClientId },
        { QStringLiteral("redirect_uri"), TessraOAuth::kRedirectUri },
    };
    QStringList pairs;
    for (const auto& [name, value] : fields)
        pairs.append(formValue(name) + QLatin1Char('=') + formValue(value));
    // The joined text is already percent-encoded, so converting it to UTF-8 only turns it into
    // bytes.
    return pairs.join(QLatin1Char('&')).toUtf8();
}

// Defaults to status 0 and an empty message, for kinds that carry neither.
TessraOAuth::AuthError authError(TessraOAuth::AuthError::Kind kind, int status = 0, const QString& message = {})
{
    return TessraOAuth::AuthError { kind, status, message };
}

} // namespace

// The message is never part of the text. For Server the HTTP status is shown, so a 503 gives
// "Sign-in failed (503). Please try again.".
QString TessraOAuth::AuthError::description() const
{
    switch (kind) {
    case Kind::Server:
        return QStringLiteral("Sign-in failed (%1). Please try again.").arg(status);
    case Kind::Cancelled:
        return QStringLiteral("Sign-in cancelled.");
    case Kind::StateMismatch:
        return QStringLiteral("Security check failed — please try again.");
    case Kind::NoBrowser:
        // Trying again cannot help until a browser opens.
        return QStringLiteral("No web browser could be opened for the sign-in.");
    case Kind::Unreachable:
        return QStringLiteral("Couldn't sign in — try again.");
    case Kind::MissingCode:
        break;
    }
    // Reached by MissingCode, and also by any Kind value outside the listed cases.
    return QStringLiteral("No authorization code received.");
}

// m_signIn is the last member declared, so m_network, m_webOrigin and m_exchangeDeadline are
// already set when its callbacks can first run. Because of bind_front, each callback calls the
// member of this instance.
TessraOAuth::TessraOAuth(
    QNetworkAccessManager& network, UrlOpener& browser, const Clock& clock, QUrl webOrigin, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_webOrigin(std::move(webOrigin))
    , m_signIn(browser, clock,
          { .stateBytes = 32,
              .page = std::bind_front(&TessraOAuth::authorizationUrl, this),
              .exchange = std::bind_front(&TessraOAuth::exchange, this),
              .failure = &failure })
{ }

// Every BrowserSignInFailure maps to a kind with status 0 and no message. A redirect with no query
// is reported the same way as a wrong state.
TessraOAuth::Outcome TessraOAuth::failure(BrowserSignInFailure failure)
{
    switch (failure) {
    case BrowserSignInFailure::NoBrowser:
        return authError(AuthError::Kind::NoBrowser);
    case BrowserSignInFailure::Cancelled:
        return authError(AuthError::Kind::Cancelled);
    case BrowserSignInFailure::NoQuery:
    case BrowserSignInFailure::StateMismatch:
        return authError(AuthError::Kind::StateMismatch);
    case BrowserSignInFailure::MissingCode:
        break;
    }
    return authError(AuthError::Kind::MissingCode);
}

QUrl TessraOAuth::authorizationUrl(const QString& challenge, const QString& state) const
{
    QUrlQuery query;
    // The challenge and state come from BrowserSignIn. S256 tells the provider that the challenge
    // was derived from the verifier that exchange later sends.
    query.setQueryItems({
        { QStringLiteral("client_id"), kClientId },
        { QStringLiteral("redirect_uri"), kRedirectUri },
        { QStringLiteral("response_type"), QStringLiteral("code") },
        { QStringLiteral("code_challenge"), challenge },
        { QStringLiteral("code_challenge_method"), QStringLiteral("S256") },
        { QStringLiteral("state"), state },
        { QStringLiteral("scope"), kScope },
    });
    QUrl url = appendingPath(m_webOrigin, QStringLiteral("/v1/auth/authorize"));
    // setQuery replaces any query that m_webOrigin carried with these items.
    url.setQuery(query);
    return url;
}

TessraOAuth::Outcome TessraOAuth::sessionFromTokenReply(QNetworkReply* reply)
{
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transport failure, or a reply with no HTTP status, means no server answer can be read.
    // Both become Unreachable with status 0, and the message comes from TransportError when it
    // recognises the failure, otherwise from the reply's own errorString.
    if (ReplyLimiter::failure(reply) || !statusAttribute.isValid()) {
        const std::optional<TransportError> transport = TransportError::of(reply);
        return authError(AuthError::Kind::Unreachable, 0, transport ? transport->description() : reply->errorString());
    }
    const int status = statusAttribute.toInt();
    const QByteArray body = ReplyLimiter::body(reply);
    // Any status other than 200, including other 2xx codes, is a Server error carrying that status
    // and the body as text (empty when the body is not valid UTF-8).
    if (status != 200)
        return authError(AuthError::Kind::Server, status, utf8OrEmpty(body));

    const AuthError malformed = authError(AuthError::Kind::Server, 200, QStringLiteral("Malformed token response"));
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A body that is not JSON, or that is JSON but not an object (an array, for example), is
    // reported as malformed.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return malformed;
    const QJsonObject object = document.object();

    // Optional keys may be absent or null; present with another type spoils the reply.
    const auto optionalString = [&](const char* key, std::optional<QString>& out) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            out = value.toString();
        // Returns whether the key is acceptable, and fills out only when the value is a string.
        return value.isString() || value.isUndefined() || value.isNull();
    };
    std::optional<QString> apiKey;
    std::optional<QString> accessToken;
    const QJsonValue email = object.value(QLatin1String("email"));
    const QJsonValue balance = object.value(QLatin1String("balance"));
    // email must be a string, and balance a number, absent or null. For example,
    // {"access_token":"t","email":"a@b"} passes with no balance, while "balance":"5" makes the
    // whole reply malformed.
    if (!optionalString("api_key", apiKey) || !optionalString("access_token", accessToken) || !email.isString()
        || !(balance.isDouble() || balance.isUndefined() || balance.isNull()))
        return malformed;

    // An empty api_key is refused, not replaced by the access token.
    const std::optional<QString> key = apiKey ? apiKey : accessToken;
    // A present api_key wins even when access_token is also present. For example,
    // {"api_key":"","access_token":"t",…} is malformed, because the empty api_key is chosen before
    // the token is considered.
    if (!key || key->isEmpty())
        return malformed;
    // balance becomes nullopt when it was absent or null.
    return Session { *key, email.toString(),
        balance.isDouble() ? std::optional<double>(balance.toDouble()) : std::nullopt };
}

void TessraOAuth::exchange(const QString& code, const QString& verifier)
{
    QNetworkRequest request(appendingPath(m_webOrigin, QStringLiteral("/v1/auth/token")));
    // The body is built as an x-www-form-urlencoded form, so the header must say so.
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // The body carries the code and its verifier, which are as good as a key: they stay on
    // this origin like a bearer would.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // m_exchangeDeadline is read at each exchange, so setExchangeDeadline takes effect for the
    // next one. kExchangeTimeout bounds silence on the reply, and the reply body is capped at
    // RequestLimits::kJsonReplyBytes. When the reply ends, its Outcome goes straight to
    // m_signIn.finish.
    m_signIn.await(ReplyLimiter::send(m_network, request, "POST", tokenRequestBody(code, verifier),
                       { kExchangeTimeout, m_exchangeDeadline, RequestLimits::kJsonReplyBytes }),
        [this](QNetworkReply* reply) { m_signIn.finish(sessionFromTokenReply(reply)); });
}
