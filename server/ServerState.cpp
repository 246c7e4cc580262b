/*
 * Carries a browser sign-in through three one-time passes, from approval to code to ticket, and
 * signs and checks the tokens that later prove a session's user to the backend. The passes live in
 * memory with an expiry on the server's clock and are not saved, while users, clients, client
 * tokens, sessions and the signing key are. Changes to the saved lists made here set the dirty
 * flag, which load clears. Modules have to be added before load, since it hands saved data just to
 * those already present.
 */
#include "ServerState.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <vector>

namespace LocalServer {

namespace {

// In seconds, like now(). The limit applies separately to the approval and to the code, each
// counted from its own creation.
constexpr double handoffSeconds = 60;
constexpr double ticketSeconds = 300;

// The space keeps the two parts apart, as neither "query" nor "mutation" contains one.
QString key(const QString& kind, const QString& name) {
    return kind + u' ' + name;
}

// Qt's hash function takes the message first and the key second, the reverse of the order here.
// The result is the raw 32 bytes.
QByteArray sign(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

} // namespace

// The key is the token's text, not the random bytes behind it, so it goes through JSON in save and
// load unchanged. A saved key replaces this one, which keeps tokens issued before a restart
// verifiable.
State::State() : signingKey(randomToken(32).toLatin1()) {}

State::~State() = default;

QString State::base64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Rounds up to whole 32-bit words and drops the surplus: 15 bytes take (15 + 3) / 4 = 4 words, of
// which 15 of the 16 bytes are used. In text, 32 bytes become 43 characters and the default 24
// become 32.
QString State::randomToken(int bytes) {
    std::vector<quint32> words((size_t(bytes) + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return base64url(QByteArray(reinterpret_cast<const char*>(words.data()), bytes));
}

double State::now() const {
    if (clock) return clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void State::setClock(std::function<double()> source) {
    clock = std::move(source);
}

// The pointer leads into the user list and holds until that list next changes, through addUser or
// load.
const User* State::userByEmail(const QString& email) const {
    for (const User& u : users_)
        if (u.email.compare(email, Qt::CaseInsensitive) == 0) return &u;
    return nullptr;
}

const User* State::user(const QString& id) const {
    for (const User& u : users_)
        if (u.id == id) return &u;
    return nullptr;
}

// Does not look for an existing user with this address; callers do that first with userByEmail.
// The name splits at its first space, so "Ann May Lee" gives "Ann" and "May Lee". A blank name
// falls back to the part of the address before the '@', with no last name.
const User& State::addUser(const QString& email, const QString& name) {
    User u;
    u.id = QStringLiteral("user_") + randomToken(12);
    u.email = email;
    const QString given = name.trimmed().isEmpty() ? email.section(u'@', 0, 0) : name.trimmed();
    u.firstName = given.section(u' ', 0, 0);
    u.lastName = given.section(u' ', 1).trimmed();
    users_.append(u);
    dirty = true;
    return users_.last();
}

QString State::approve(const QString& userId) {
    const QString approval = randomToken();
    approvals.insert(approval, Pass{userId, now() + handoffSeconds, false});
    return approval;
}

// Succeeds once per approval. The moment of expiry itself already counts as expired.
std::optional<QString> State::approvedUser(const QString& approval) {
    const auto found = approvals.find(approval);
    if (found == approvals.end() || found->used || found->expires <= now()) return std::nullopt;
    found->used = true;
    return found->user;
}

QString State::bindCode(const QString& challenge, const QString& userId) {
    const QString code = randomToken(32);
    codes.insert(code, Code{challenge, userId, now() + handoffSeconds, false});
    return code;
}

std::optional<QString> State::exchange(const QString& code, const QString& verifier) {
    const auto found = codes.find(code);
    if (found == codes.end() || found->used) return std::nullopt;
    found->used = true; // one attempt, right or wrong
    if (found->expires <= now()) return std::nullopt;
    // The challenge is the unpadded base64url text of the verifier's SHA-256 hash, the S256 method
    // of PKCE. Padding or the ordinary base64 alphabet here would make correct verifiers fail.
    const QString challenge =
        base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
    if (challenge != found->challenge) return std::nullopt;
    const QString ticket = randomToken(32);
    tickets.insert(ticket, Pass{found->user, now() + ticketSeconds, false});
    return ticket;
}

std::optional<QString> State::redeemTicket(const QString& ticket) {
    const auto found = tickets.find(ticket);
    if (found == tickets.end() || found->used || found->expires <= now()) return std::nullopt;
    found->used = true;
    return found->user;
}

// Returns a token, not the client's id; clientOf leads from the token to the id.
QString State::newClient() {
    const QString id = QStringLiteral("client_") + randomToken(12);
    clients.append(id);
    dirty = true;
    return rotate(id);
}

std::optional<QString> State::clientOf(const QString& token) const {
    const auto found = tokens.constFind(token);
    if (found == tokens.cend()) return std::nullopt;
    return *found;
}

QString State::rotate(const QString& client) {
    const QString token = randomToken(32);
    tokens.insert(token, client);
    dirty = true;
    return token;
}

QString State::openSession(const QString& client, const QString& userId) {
    const QString id = QStringLiteral("sess_") + randomToken(15);
    sessions.append(AuthSession{id, userId, client, true});
    dirty = true;
    return id;
}

// The session can be changed through the pointer, but that does not set dirty; the caller does so
// if the change is to be saved. Opening another session may move the list and invalidate the
// pointer.
AuthSession* State::session(const QString& id) {
    for (AuthSession& s : sessions)
        if (s.id == id) return &s;
    return nullptr;
}

QList<AuthSession> State::sessionsOf(const QString& client) const {
    QList<AuthSession> found;
    for (const AuthSession& s : sessions)
        if (s.client == client && s.active) found.append(s);
    return found;
}

// The times are cut to whole seconds: at 1000.9 with a lifetime of 60, "iat" is 1000 and "exp"
// 1060, so the token lasts 59.1 seconds. With `expired` set, "exp" is 999 and tokenUser refuses
// the token at once.
QString State::issueToken(const AuthSession& session, bool expired) {
    const qint64 issued = qint64(now());
    const qint64 expires = expired ? issued - 1 : issued + tokenLifetime;
    const QJsonObject header{{"alg", "HS256"}, {"typ", "JWT"}};
    const QJsonObject claims{{"sub", session.user}, {"sid", session.id}, {"iat", issued}, {"exp", expires}};
    const QByteArray signingInput =
        base64url(QJsonDocument(header).toJson(QJsonDocument::Compact)).toLatin1() + '.' +
        base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact)).toLatin1();
    return QString::fromLatin1(signingInput + '.' + base64url(sign(signingKey, signingInput)).toLatin1());
}

std::optional<QString> State::tokenUser(const QString& jwt) const {
    const QStringList pieces = jwt.split(u'.');
    if (pieces.size() != 3) return std::nullopt;
    // The signature covers the two encoded pieces exactly as received and is checked before the
    // claims are parsed. The header piece is not decoded, so the algorithm it names has no
    // influence.
    const QByteArray signingInput = (pieces[0] + u'.' + pieces[1]).toLatin1();
    const QByteArray expected = base64url(sign(signingKey, signingInput)).toLatin1();
    if (expected != pieces[2].toLatin1()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        pieces[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QJsonObject claims = QJsonDocument::fromJson(*decoded).object();
    // A missing "exp" reads as 0 and so counts as expired.
    if (claims.value("exp").toDouble() <= now()) return std::nullopt;
    const QString sub = claims.value("sub").toString();
    // A well signed token is still refused when its user is no longer in the list, for instance
    // after a load.
    if (!user(sub)) return std::nullopt;
    return sub;
}

std::optional<QString> State::bearerUser(const Http::Request& request) const {
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer ")) return std::nullopt;
    return tokenUser(QString::fromLatin1(header.mid(7)));
}

// Defining the same kind and name again replaces the earlier function.
void State::define(const QString& kind, const QString& name, Function function) {
    functions.insert(key(kind, name), std::move(function));
}

const Function* State::function(const QString& kind, const QString& name) const {
    const auto found = functions.constFind(key(kind, name));
    return found == functions.cend() ? nullptr : &*found;
}

void State::defineAction(const QString& path, Action action) {
    actions.insert(path, std::move(action));
}

const Action* State::action(const QString& path) const {
    const auto found = actions.constFind(path);
    return found == actions.cend() ? nullptr : &*found;
}

// Installed before it joins the list, so during install module() finds the modules added earlier
// but not this one. A module that looks up another at that point has to be added after it.
void State::addModule(std::unique_ptr<Module> module) {
    module->install(*this);
    modules.push_back(std::move(module));
}

// Leaves the dirty flag as it is; clearing it after a successful write is up to the caller.
QJsonObject State::save() const {
    QJsonArray savedUsers, savedSessions, savedClients;
    for (const User& u : users_)
        savedUsers.append(QJsonObject{{"id", u.id},
                                      {"email", u.email},
                                      {"firstName", u.firstName},
                                      {"lastName", u.lastName},
                                      {"imageUrl", u.imageUrl}});
    for (const AuthSession& s : sessions)
        savedSessions.append(
            QJsonObject{{"id", s.id}, {"user", s.user}, {"client", s.client}, {"active", s.active}});
    for (const QString& c : clients) {
        QJsonArray clientTokens;
        // The table leads from token to client, so each client's tokens are gathered by a pass
        // over the whole table.
        for (auto it = tokens.cbegin(); it != tokens.cend(); ++it)
            if (*it == c) clientTokens.append(it.key());
        savedClients.append(QJsonObject{{"id", c}, {"tokens", clientTokens}});
    }
    QJsonObject savedModules;
    for (const auto& m : modules)
        savedModules.insert(m->name(), m->save());
    return QJsonObject{{"signingKey", QString::fromLatin1(signingKey)},
                       {"users", savedUsers},
                       {"clients", savedClients},
                       {"sessions", savedSessions},
                       {"modules", savedModules}};
}

// Replaces the lists instead of merging, so a missing one ends up empty, and earlier pointers to
// users or sessions become invalid. Without a saved key the current one stays.
void State::load(const QJsonObject& saved) {
    if (const QString key = saved.value("signingKey").toString(); !key.isEmpty()) signingKey = key.toLatin1();
    users_.clear();
    for (const QJsonValue& v : saved.value("users").toArray()) {
        const QJsonObject o = v.toObject();
        users_.append(User{o.value("id").toString(), o.value("email").toString(),
                           o.value("firstName").toString(), o.value("lastName").toString(),
                           o.value("imageUrl").toString()});
    }
    clients.clear();
    tokens.clear();
    for (const QJsonValue& v : saved.value("clients").toArray()) {
        const QJsonObject o = v.toObject();
        clients.append(o.value("id").toString());
        for (const QJsonValue& t : o.value("tokens").toArray())
            tokens.insert(t.toString(), clients.last());
    }
    sessions.clear();
    for (const QJsonValue& v : saved.value("sessions").toArray()) {
        const QJsonObject o = v.toObject();
        sessions.append(AuthSession{o.value("id").toString(), o.value("user").toString(),
                                    o.value("client").toString(), o.value("active").toBool()});
    }
    const QJsonObject savedModules = saved.value("modules").toObject();
    // A module with nothing saved under its name is still called, with an undefined value, and has
    // to cope with that.
    for (const auto& m : modules)
        m->load(savedModules.value(m->name()));
    // Cleared last, so that a module setting it while loading does not make the freshly loaded
    // state count as changed.
    dirty = false;
}

} // namespace LocalServer
