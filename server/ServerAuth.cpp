// The authentication service's front-end API as native clients use it: a client per installation, named by
// a client token in the Authorization header; sign-in by ticket; the client's sessions with their users;
// short-lived backend tokens per session; removing a session.
#include "ServerRoutes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace LocalServer::Routes {

namespace {

Http::Response reply(int status, const QJsonObject& body) {
    return Http::Response::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

Http::Response error(int status, const QString& code, const QString& message) {
    return Http::Response::json(status, authError(code, message));
}

// The address gets an id derived from the user's, "idn_u1" for a user "u1". It stands in both
// places, so that a client can find the primary address in the list.
QJsonObject userJson(const User& user) {
    const QString emailId = QStringLiteral("idn_") + user.id;
    QJsonObject json{
        {"object", "user"},
        {"id", user.id},
        {"first_name", user.firstName},
        {"last_name", user.lastName},
        {"primary_email_address_id", emailId},
        {"email_addresses", QJsonArray{QJsonObject{{"id", emailId}, {"email_address", user.email}}}}};
    if (!user.imageUrl.isEmpty()) json.insert("image_url", user.imageUrl);
    return json;
}

QJsonObject sessionJson(State& state, const AuthSession& session) {
    QJsonObject json{
        {"object", "session"}, {"id", session.id}, {"status", session.active ? "active" : "ended"}};
    // A session whose user is not found is still listed, only without "user".
    if (const User* user = state.user(session.user)) json.insert("user", userJson(*user));
    return json;
}

QJsonObject clientJson(State& state, const QString& client) {
    QJsonArray sessions;
    for (const AuthSession& s : state.sessionsOf(client))
        sessions.append(sessionJson(state, s));
    return QJsonObject{{"object", "client"}, {"id", client}, {"sessions", sessions}};
}

} // namespace

// The checks narrow down step by step: the native flag, the one request that needs no client, the
// client's token, then the requests that act on that client. Whatever matches none of them ends in
// the 404 at the bottom.
Http::Response auth(State& state, const Http::Request& request, const Flags& flags) {
    if (request.query().queryItemValue(QStringLiteral("_is_native")) != u"true")
        return error(400, QStringLiteral("native_api_disabled"),
                     QStringLiteral("Only native requests are served."));
    const QString path = request.path().mid(3); // after "v1/"
    const QStringList segments = path.split(u'/');

    // Has to stand before the token check, since a new installation has no token yet.
    if (request.method == "POST" && path == u"client") {
        const QString token = state.newClient();
        // The client's id is looked up from the token just made, and the result is used unchecked:
        // newClient must have registered the token by the time it returns.
        Http::Response response = reply(
            200, {{"response", clientJson(state, *state.clientOf(token))}, {"client", QJsonValue::Null}});
        // The token travels only in this header, and comes back in the request header of the same
        // name, where the check below reads it.
        response.setHeader("Authorization", token.toUtf8());
        return response;
    }

    const std::optional<QString> client = state.clientOf(QString::fromUtf8(request.header("Authorization")));
    if (!client)
        return error(401, QStringLiteral("authentication_invalid"), QStringLiteral("Unknown client."));

    if (request.method == "GET" && path == u"client")
        return reply(200, {{"response", clientJson(state, *client)}});

    if (request.method == "POST" && path == u"client/sign_ins") {
        const auto form = formPairs(request.body);
        if (formValue(form, QStringLiteral("strategy")) != u"ticket")
            return error(422, QStringLiteral("strategy_for_user_invalid"),
                         QStringLiteral("Sign in with a ticket."));
        // Reached only with the right strategy, so a request with another one never presents its
        // ticket.
        const std::optional<QString> user = state.redeemTicket(formValue(form, QStringLiteral("ticket")));
        if (!user)
            return error(422, QStringLiteral("form_param_value_invalid"),
                         QStringLiteral("The ticket is unknown, used or expired."));
        // Opened before the reply is put together, because the client in that reply is read from
        // the state again.
        const QString session = state.openSession(*client, *user);
        return reply(200, {{"response", QJsonObject{{"object", "sign_in_attempt"},
                                                    {"status", "complete"},
                                                    {"created_session_id", session}}},
                           {"client", clientJson(state, *client)}});
    }

    // client/sessions/<id>/tokens/<template> and client/sessions/<id>/remove
    if (request.method == "POST" && segments.size() >= 4 && segments[0] == u"client" &&
        segments[1] == u"sessions") {
        AuthSession* session = state.session(segments[2]);
        // An unknown session, an ended one and another client's get the same answer. Removing a
        // session twice therefore gives 200, then 404.
        if (!session || !session->active || session->client != *client)
            return error(404, QStringLiteral("resource_not_found"), QStringLiteral("No such session."));
        if (segments.size() == 5 && segments[3] == u"tokens") {
            // The fault keeps the status 200 and leaves out "jwt", so the client sees a success
            // without a token. The other flag still issues a token, but asks for an expired one.
            if (flags.missingToken) return reply(200, {{"object", "token"}});
            return reply(200, {{"object", "token"}, {"jwt", state.issueToken(*session, flags.expiredToken)}});
        }
        if (segments.size() == 4 && segments[3] == u"remove") {
            // The session is changed in place through the pointer, so dirty is set here too. Both
            // come before the reply, which then shows the status "ended".
            session->active = false;
            state.dirty = true;
            return reply(
                200, {{"response", sessionJson(state, *session)}, {"client", clientJson(state, *client)}});
        }
    }
    return error(404, QStringLiteral("resource_not_found"), QStringLiteral("No such request."));
}

} // namespace LocalServer::Routes
