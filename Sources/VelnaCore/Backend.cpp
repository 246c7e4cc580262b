/*
 * Sends named calls as JSON POST requests and turns each reply into a value or a thrown NetError.
 * call is send followed by take: send builds the request and starts it through sendWithToken, and
 * take waits for the reply and passes it to decode. A Sent keeps its request and the bearer it
 * went out with, so take can reject exactly that token and send the same request again.
 */
#include "Backend.h"

#include "Utf8.h"

namespace {

// A reply body as JSON: ill-formed UTF-8 replaced, and anything that does not parse counts as null.
JSON parseBody(const QByteArray& body) {
    return JSON::parse(Utf8::decode(body)).value_or(JSON());
}

std::optional<QString> stringAt(const JSONObject& object, const QString& key) {
    const JSON* value = object.find(key);
    if (!value) return std::nullopt;
    return value->string();
}

} // namespace

Backend::Backend(Token token, Net::Session& session, Endpoints endpoints)
    : token(std::move(token)), session(session), endpoints(std::move(endpoints)) {}

QByteArray Backend::body(const QString& name, const JSON& args) {
    const JSONObject object{{QStringLiteral("path"), name},
                            {QStringLiteral("args"), args},
                            {QStringLiteral("format"), QStringLiteral("json")}};
    return JSON(object).text().toUtf8();
}

JSON Backend::decode(int status, const QByteArray& body) {
    const JSON parsed = parseBody(body);
    const JSONObject* object = parsed.objectPtr();
    if (object) {
        if (stringAt(*object, QStringLiteral("status")) == u"success") {
            const JSON* value = object->find(QStringLiteral("value"));
            // A success without a value is still a success and gives null.
            return value ? *value : JSON();
        }
    }
    const JSONObject* errorData = nullptr;
    if (object)
        if (const JSON* data = object->find(QStringLiteral("errorData"))) errorData = data->objectPtr();

    // The status serves only as a fallback code: a 502 whose body is not JSON ends as refused with
    // "HTTP_502" and an empty message.
    QString code = QStringLiteral("HTTP_") + QString::number(status);
    if (errorData)
        if (const auto given = stringAt(*errorData, QStringLiteral("code"))) code = *given;
    // This has its own kind of error because take sends again only for signedOut. A 401 without
    // this code becomes "HTTP_401" and goes out through refused below.
    if (code == u"UNAUTHENTICATED") throw NetError::signedOut();

    QString message;
    // The message inside errorData wins over the envelope's errorMessage; with neither it stays
    // empty.
    if (errorData && stringAt(*errorData, QStringLiteral("message")))
        message = *stringAt(*errorData, QStringLiteral("message"));
    else if (object && stringAt(*object, QStringLiteral("errorMessage")))
        message = *stringAt(*object, QStringLiteral("errorMessage"));
    throw NetError::refused(code, message);
}

Backend::Sent::Sent(Sent&&) noexcept = default;
Backend::Sent& Backend::Sent::operator=(Sent&&) noexcept = default;
Backend::Sent::~Sent() = default;

Net::Request Backend::request(const QString& kind, const QString& name, const JSON& args) const {
    Net::Request request;
    request.url = Endpoints::append(endpoints.backend, QStringLiteral("api/") + kind);
    request.method = "POST";
    request.body = body(name, args);
    // The headers are left unset here, since they carry the token and sendWithToken writes them
    // anew for each attempt.
    request.idleMs = idleMs;
    request.maxBodyBytes = maxReplyBytes;
    return request;
}

void Backend::sendWithToken(Sent& sent) {
    // The earlier attempt is dropped before the token is fetched. If fetch throws, the Sent has no
    // pending request and must not be taken.
    sent.pending.reset();
    sent.bearer = token.fetch();
    sent.request.headers = {{"content-type", "application/json"},
                            {"authorization", "Bearer " + sent.bearer.toUtf8()}};
    sent.pending = std::make_unique<Net::Pending>(sent.request, session);
}

Backend::Sent Backend::send(const QString& kind, const QString& name, const JSON& args) {
    Sent sent;
    sent.request = request(kind, name, args);
    sendWithToken(sent);
    return sent;
}

JSON Backend::take(Sent& sent) {
    for (int attempt = 1;; ++attempt) {
        // This stands outside the try, so anything thrown while waiting ends the call at once;
        // only an error from decode can lead to a second attempt.
        const Net::Reply reply = sent.pending->take();
        try {
            return decode(reply.status, reply.body);
        } catch (const NetError& error) {
            // Any other error, or a second signedOut, goes to the caller. A first signedOut falls
            // through to sendWithToken, so at most two requests are sent.
            if (error.kind() != NetError::Kind::signedOut || attempt > 1) throw;
            // reject may be left empty; the retry then simply uses whatever fetch gives next.
            if (token.reject) token.reject(sent.bearer);
        }
        sendWithToken(sent);
    }
}

JSON Backend::call(const QString& kind, const QString& name, const JSON& args) {
    Sent sent = send(kind, name, args);
    return take(sent);
}
