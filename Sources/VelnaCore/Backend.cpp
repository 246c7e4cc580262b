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
            return value ? *value : JSON();
        }
    }
    const JSONObject* errorData = nullptr;
    if (object)
        if (const JSON* data = object->find(QStringLiteral("errorData"))) errorData = data->objectPtr();

    QString code = QStringLiteral("HTTP_") + QString::number(status);
    if (errorData)
        if (const auto given = stringAt(*errorData, QStringLiteral("code"))) code = *given;
    if (code == u"UNAUTHENTICATED") throw NetError::signedOut();

    QString message;
    if (errorData && stringAt(*errorData, QStringLiteral("message")))
        message = *stringAt(*errorData, QStringLiteral("message"));
    else if (object && stringAt(*object, QStringLiteral("errorMessage")))
        message = *stringAt(*object, QStringLiteral("errorMessage"));
    throw NetError::refused(code, message);
}

JSON Backend::call(const QString& kind, const QString& name, const JSON& args) {
    Net::Request request;
    request.url = Endpoints::append(endpoints.backend, QStringLiteral("api/") + kind);
    request.method = "POST";
    request.body = body(name, args);
    request.idleMs = idleMs;
    request.maxBodyBytes = maxReplyBytes;
    for (int attempt = 1;; ++attempt) {
        const QString bearer = token.fetch();
        request.headers = {{"content-type", "application/json"},
                           {"authorization", "Bearer " + bearer.toUtf8()}};
        const Net::Reply reply = Net::send(request, session);
        try {
            return decode(reply.status, reply.body);
        } catch (const NetError& error) {
            if (error.kind() != NetError::Kind::signedOut || attempt > 1) throw;
            if (token.reject) token.reject(bearer);
        }
    }
}
