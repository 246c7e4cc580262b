/*
 * Carries out the steps of the browser sign-in as free functions. random makes unguessable text,
 * challenge hashes the verifier, url puts the challenge and the state into the page address, parse
 * takes the code and the state out of the returning link, and exchange sends the code with the
 * verifier for a ticket. Since nothing is remembered here, the caller must keep the verifier and
 * the state between url and exchange, and must compare the state itself: parse checks only its
 * shape.
 */
#include "Handoff.h"

#include "JSON.h"
#include "Utf8.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <vector>

namespace Handoff {

QString random(int bytes) {
    // The generator fills whole 32-bit words, so the size is rounded up and the surplus dropped:
    // 22 bytes take (22 + 3) / 4 = 6 words, and 22 of their 24 bytes are used.
    std::vector<quint32> words((size_t(bytes) + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return base64url(QByteArray(reinterpret_cast<const char*>(words.data()), bytes));
}

QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString challenge(const QString& verifier) {
    // The digest is 32 bytes whatever the verifier, so the result is 43 characters and passes
    // isToken.
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

bool isToken(const QString& text) {
    // Anchored at the very end: "$" alone would let a trailing line break through.
    static const QRegularExpression token(QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]{22,128}"));
    return token.match(text).hasMatch();
}

QUrl url(const QUrl& site, const QString& state, const QString& challenge,
         const std::optional<QString>& method) {
    const QString redirect =
        QStringLiteral("/desktop/handoff?state=") + state + QStringLiteral("&challenge=") + challenge;
    // Every reserved character of a value is percent-encoded, so the inner "&" cannot start an item of its
    // own.
    auto item = [](const char* name, const QString& value) {
        return QString::fromLatin1(name) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    QString query = item("redirect_url", redirect);
    if (method) query += u'&' + item("method", *method);
    query.replace(QStringLiteral("&challenge"), QStringLiteral("%26challenge"));
    QUrl address = Endpoints::append(site, QStringLiteral("sign-in"));
    address.setQuery(query, QUrl::StrictMode);
    return address;
}

std::optional<Link> parse(const QUrl& link) {
    if (link.scheme() != u"velna" || link.host() != u"auth") return std::nullopt;
    std::optional<QString> code, state;
    const QUrlQuery query(link);
    // The first of each name wins even when it is no token: a too short first "code" rejects the
    // link though a good one follows.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name == u"code" && !code) code = value;
        if (name == u"state" && !state) state = value;
    }
    if (!code || !state || !isToken(*code) || !isToken(*state)) return std::nullopt;
    return Link{*code, *state};
}

QString exchange(const QUrl& actions, const QString& code, const QString& verifier, Net::Session& session) {
    Net::Request request;
    request.url = Endpoints::append(actions, QStringLiteral("desktop/exchange"));
    request.method = "POST";
    request.headers = {{"content-type", "application/json"}};
    request.body = JSON(JSONObject{{QStringLiteral("code"), code}, {QStringLiteral("verifier"), verifier}})
                       .text()
                       .toUtf8();
    request.idleMs = exchangeTimeoutMs;
    request.deadlineMs = exchangeTimeoutMs;
    request.maxBodyBytes = Net::smallReplyBytes;
    const Net::Reply reply = Net::send(request, session);
    if (reply.status == 200) {
        const std::optional<JSON> body = JSON::parse(Utf8::decode(reply.body));
        if (body)
            if (const std::optional<JSON> ticket = (*body)[QStringLiteral("ticket")])
                if (const std::optional<QString> text = ticket->string()) return *text;
    }
    // A 200 without a string ticket also ends here, with 200 as its status.
    throw NetError::server(reply.status, QStringLiteral("exchange"));
}

} // namespace Handoff
