/*
 * Picks the handler for a request by its path, builds the error bodies of the authentication
 * service and the backend, and decodes form text. route is the way in: it calls one handler and
 * then finish, which may add a fresh client token. A reply made without route needs its own call
 * of finish.
 */
#include "ServerRoutes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace LocalServer::Routes {

bool isAuth(const Http::Request& request) {
    return request.path().startsWith(QStringLiteral("v1/"));
}

bool isBackend(const Http::Request& request) {
    const QString path = request.path();
    return path == u"api/query" || path == u"api/mutation";
}

// A body that is not a JSON object, or has no text under "path", gives an empty name.
QString functionName(const Http::Request& request) {
    if (!isBackend(request)) return {};
    return QJsonDocument::fromJson(request.body).object().value("path").toString();
}

// The order of the tests decides: a POST outside the two APIs goes to action even when no action
// has that path, not to a page of the site.
Http::Response route(State& state, const Http::Request& request, const Flags& flags) {
    Http::Response response;
    if (isAuth(request))
        response = auth(state, request, flags);
    else if (isBackend(request))
        response = backend(state, request, flags);
    else if (request.method == "POST" || state.action(request.path()))
        response = action(state, request);
    else
        response = site(state, request);
    finish(state, request, response);
    return response;
}

void finish(State& state, const Http::Request& request, Http::Response& response) {
    if (!state.rotateClientTokens || !isAuth(request)) return;
    for (const Http::Header& h : response.headers) // a new client's first token, or one a test wrote
        if (h.first.compare("Authorization", Qt::CaseInsensitive) == 0) return;
    if (const auto client = state.clientOf(QString::fromUtf8(request.header("Authorization"))))
        response.setHeader("Authorization", state.rotate(*client).toUtf8());
}

QByteArray authError(const QString& code, const QString& longMessage) {
    const QJsonObject error{{"code", code}, {"message", longMessage}, {"long_message", longMessage}};
    return QJsonDocument(QJsonObject{{"errors", QJsonArray{error}}}).toJson(QJsonDocument::Compact);
}

QByteArray backendError(const std::optional<QString>& code, const QString& message) {
    QJsonObject body{{"status", "error"}, {"errorMessage", message}};
    if (code) body.insert("errorData", QJsonObject{{"code", *code}, {"message", message}});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QList<QPair<QString, QString>> formPairs(const QByteArray& text) {
    QList<QPair<QString, QString>> pairs;
    for (QByteArray item : text.split('&')) {
        if (item.isEmpty()) continue;
        // Pluses are replaced before percent-decoding, so an encoded one survives:
        // "a=1%2B2&b=x+y&c" gives a = "1+2", b = "x y" and an empty c. Only the first "=" splits
        // an item.
        item.replace('+', ' ');
        const qsizetype equals = item.indexOf('=');
        const QByteArray name = equals < 0 ? item : item.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
        pairs.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    return pairs;
}

// The first pair of that name wins; a missing name and an empty value look the same to the caller.
QString formValue(const QList<QPair<QString, QString>>& pairs, const QString& name) {
    for (const auto& [key, value] : pairs)
        if (key == name) return value;
    return {};
}

} // namespace LocalServer::Routes
