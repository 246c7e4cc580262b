#pragma once
// Everything the local server knows: its users, the authentication service's clients and sessions, the
// one-time codes and tickets of browser sign-ins, the signing key of backend tokens, the clock, and the
// backend's function table with the modules that fill it. Touched only on the server's thread.

#include "ServerHttp.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace LocalServer {

class State;

// One call of a backend function by a signed-in user.
struct Call {
    QString user; // the user's id
    QJsonValue args;
    State& server;
};

// What a function answers: a value, or a refusal with its code and message.
struct Answer {
    QJsonValue value;
    std::optional<QString> code;
    QString message;
    int status = 200;

    static Answer success(const QJsonValue& value = QJsonValue()) { return {value, std::nullopt, {}, 200}; }
    static Answer refuse(const QString& code, const QString& message = {}, int status = 400) {
        return {QJsonValue(), code, message, status};
    }
};

using Function = std::function<Answer(Call& call)>;
// An HTTP action ("ai/chat"): the whole request in, the whole reply out.
using Action = std::function<Http::Response(const Http::Request& request, State& server)>;

// A group of backend functions with their own per-user state, kept in the state file under `name()`.
class Module {
public:
    virtual ~Module() = default;
    virtual QString name() const = 0;
    // Defines the module's functions and actions.
    virtual void install(State& server) = 0;
    virtual QJsonValue save() const { return {}; }
    virtual void load(const QJsonValue& saved) { Q_UNUSED(saved); }
};

struct User {
    QString id, email, firstName, lastName, imageUrl;
};

struct AuthSession {
    QString id, user, client;
    bool active = true;
};

class State {
public:
    State();
    ~State();

    // The server's own base address ("http://127.0.0.1:<port>"), for the addresses it hands out.
    QUrl address;

    // Seconds since 1970, on the server's clock (settable for tests).
    double now() const;
    void setClock(std::function<double()> clock);
    // How long a backend token lives, in seconds.
    int tokenLifetime = 60;
    // Every reply of the authentication service carries a new client token.
    bool rotateClientTokens = false;

    // Users.
    const User* userByEmail(const QString& email) const;
    const User* user(const QString& id) const;
    const User& addUser(const QString& email, const QString& name);
    const QList<User>& users() const { return users_; }

    // Browser sign-in: an approval (a user who picked themselves on the sign-in page, 60 s), the one-time
    // code bound to a challenge (60 s), and the ticket it is traded for (5 minutes).
    QString approve(const QString& user);
    std::optional<QString> approvedUser(const QString& approval);
    QString bindCode(const QString& challenge, const QString& user);
    // The ticket for a code and its verifier; nothing when the code is unknown, used, expired or does not
    // match. A code is used up by any attempt.
    std::optional<QString> exchange(const QString& code, const QString& verifier);
    // The user of an unused, unexpired ticket, which is then used up.
    std::optional<QString> redeemTicket(const QString& ticket);

    // The authentication service's clients and sessions.
    QString newClient(); // its first token
    std::optional<QString> clientOf(const QString& token) const;
    QString rotate(const QString& client); // a further token of the client; old ones stay valid
    QString openSession(const QString& client, const QString& user);
    AuthSession* session(const QString& id);
    QList<AuthSession> sessionsOf(const QString& client) const;

    // Backend tokens: HS256 over {"sub","sid","iat","exp"}.
    QString issueToken(const AuthSession& session, bool expired = false);
    // The user of a bearer token that is well signed and unexpired.
    std::optional<QString> tokenUser(const QString& jwt) const;
    // The user of a request's "Authorization: Bearer …" header.
    std::optional<QString> bearerUser(const Http::Request& request) const;

    // The backend's function table and HTTP actions. `kind` is "query" or "mutation".
    void define(const QString& kind, const QString& name, Function function);
    const Function* function(const QString& kind, const QString& name) const;
    void defineAction(const QString& path, Action action);
    const Action* action(const QString& path) const;
    void addModule(std::unique_ptr<Module> module);
    template <typename T> T* module() const {
        for (const auto& m : modules)
            if (T* found = dynamic_cast<T*>(m.get())) return found;
        return nullptr;
    }

    // Something worth saving changed since the last save.
    bool dirty = false;
    QJsonObject save() const;
    void load(const QJsonObject& saved);

    static QString randomToken(int bytes = 24);
    static QString base64url(const QByteArray& bytes);

private:
    struct Code {
        QString challenge, user;
        double expires = 0;
        bool used = false;
    };
    struct Pass {
        QString user;
        double expires = 0;
        bool used = false;
    };

    std::function<double()> clock;
    QByteArray signingKey;
    QList<User> users_;
    QHash<QString, QString> tokens; // client token → client id
    QStringList clients;
    QList<AuthSession> sessions;
    QHash<QString, Code> codes;
    QHash<QString, Pass> approvals, tickets;
    QHash<QString, Function> functions; // "kind name" → function
    QHash<QString, Action> actions;
    std::vector<std::unique_ptr<Module>> modules;
};

} // namespace LocalServer
