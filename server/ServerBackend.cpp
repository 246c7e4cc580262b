// The backend: the function API with its envelope, and the HTTP actions.
#include "ServerRoutes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace LocalServer::Routes {

namespace {

// The code alone decides between the two bodies. The HTTP status is taken from the answer either
// way.
Http::Response envelope(const Answer& answer) {
    if (!answer.code) {
        const QJsonObject body{{"status", "success"}, {"value", answer.value}};
        return Http::Response::json(answer.status, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    return Http::Response::json(answer.status, backendError(answer.code, answer.message));
}

Http::Response json(int status, const QJsonObject& body) {
    return Http::Response::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

Http::Response backend(State& state, const Http::Request& request, const Flags& flags) {
    if (request.method != "POST") return envelope(Answer::refuse(QStringLiteral("BAD_REQUEST"), {}, 405));
    // Either flag drops the user without a look at the token, so even a valid one is answered with
    // 401.
    const std::optional<QString> user =
        flags.missingToken || flags.expiredToken ? std::nullopt : state.bearerUser(request);
    // Decided before the body is parsed: a malformed call without a valid user gets 401, not 400.
    if (!user)
        return envelope(
            Answer::refuse(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Sign in again."), 401));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    // Empty when parsing failed, so the lookups below find nothing instead of failing themselves.
    const QJsonObject body = document.object();
    if (parseError.error != QJsonParseError::NoError || !body.value("path").isString() ||
        body.value("format").toString() != u"json")
        return Http::Response::json(400, backendError(std::nullopt, QStringLiteral("Malformed call.")));

    // A POST to "api/query" has the kind "query"; kind and name together pick the function.
    const QString kind = request.path().mid(4); // after "api/"
    const QString name = body.value("path").toString();
    const Function* function = state.function(kind, name);
    if (!function)
        return Http::Response::json(
            404, backendError(std::nullopt, QStringLiteral("No %1 named %2.").arg(kind, name)));
    // "args" is passed on as it came, undefined when the call has none, so checking it is up to
    // the function.
    Call call{*user, body.value("args"), state};
    return envelope((*function)(call));
}

// No user is looked up here. The exchange depends on its code and verifier, and a defined action
// has to check its own caller, as the assistant's chat does.
Http::Response action(State& state, const Http::Request& request) {
    const QString path = request.path();
    if (path == u"desktop/exchange") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const std::optional<QString> ticket =
            state.exchange(body.value("code").toString(), body.value("verifier").toString());
        if (!ticket) return json(400, {{"error", "invalid_code"}});
        return json(200, {{"ticket", *ticket}});
    }
    if (const Action* defined = state.action(path)) return (*defined)(request, state);
    return Http::Response::text(404, "Not found");
}

} // namespace LocalServer::Routes
