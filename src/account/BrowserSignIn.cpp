/*
 * Produces the PKCE strings and checks a browser redirect for its authorization code. Random bytes
 * and SHA-256 digests are both written as Base64URL without padding. codeFrom turns a failed wait
 * into NoBrowser or Cancelled. It then requires a valid URL with a query, a first "state" item
 * equal to the one sent, and a non-empty first "code" item, in that order.
 */
#include "account/BrowserSignIn.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <optional>
#include <vector>

namespace {

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString Pkce::randomUrlSafe(int byteCount)
{
    if (byteCount <= 0)
        return {};
    // Rounded up to whole 32-bit words: 10 bytes need (10+3)/4 = 3 words, or 12 bytes, and only
    // the first byteCount of them are encoded.
    std::vector<quint32> words(size_t((byteCount + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), byteCount);
    return base64Url(bytes);
}

QString Pkce::challenge(const QString& verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

Result<QString, BrowserSignInFailure> Pkce::codeFrom(
    const BrowserAuthorization::Outcome& redirect, const QString& state)
{
    // Only CannotStart means no browser; every other failure of the wait counts as cancelled.
    if (!redirect.ok())
        return redirect.error() == BrowserAuthorization::Failure::CannotStart ? BrowserSignInFailure::NoBrowser
                                                                              : BrowserSignInFailure::Cancelled;
    const QUrl& url = redirect.value();
    if (!url.isValid() || !url.hasQuery())
        return BrowserSignInFailure::NoQuery;
    // Fully decoded, so a percent-encoded state compares with the sent one as plain text.
    const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // Returns the first item with the name; later duplicates are ignored.
    const auto first = [&](const QString& name) -> std::optional<QString> {
        for (const auto& [key, value] : items)
            if (key == name)
                return value;
        return std::nullopt;
    };
    const std::optional<QString> returned = first(QStringLiteral("state"));
    if (!returned || *returned != state)
        return BrowserSignInFailure::StateMismatch;
    // An empty code is no code: the provider would only refuse it.
    const std::optional<QString> code = first(QStringLiteral("code"));
    if (!code || code->isEmpty())
        return BrowserSignInFailure::MissingCode;
    return *code;
}
