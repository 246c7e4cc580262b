#pragma once
// What the local server answers, by path: the authentication service under "v1/", the backend's function API
// at "api/query" and "api/mutation", its HTTP actions ("desktop/exchange" and those modules define), and the
// web site's pages for everything else.

#include "ServerHttp.h"
#include "ServerState.h"

namespace LocalServer::Routes {

// How a fault rule asks the request's token to be judged.
struct Flags {
    bool expiredToken = false;
    bool missingToken = false;
};

Http::Response route(State& state, const Http::Request& request, const Flags& flags = {});
// Last touches on every reply, injected ones included: a rotated client token for the authentication service.
void finish(State& state, const Http::Request& request, Http::Response& response);

Http::Response site(State& state, const Http::Request& request);
Http::Response auth(State& state, const Http::Request& request, const Flags& flags);
Http::Response backend(State& state, const Http::Request& request, const Flags& flags);
Http::Response action(State& state, const Http::Request& request);

// The backend function a request calls ("sync:pull"); empty for other requests.
QString functionName(const Http::Request& request);
bool isAuth(const Http::Request& request);
bool isBackend(const Http::Request& request);

// The error bodies of the two services.
QByteArray authError(const QString& code, const QString& longMessage);
QByteArray backendError(const std::optional<QString>& code, const QString& message);

// Form and query text ("a=1&b=2", "+" for a space) as name/value pairs, decoded.
QList<QPair<QString, QString>> formPairs(const QByteArray& text);
QString formValue(const QList<QPair<QString, QString>>& pairs, const QString& name);

} // namespace LocalServer::Routes
