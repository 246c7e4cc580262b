/*
 * Holds the client token and session id of the signed-in account, and trades them for the expiring
 * tokens that backend calls carry. load() reads both from the keychain once, on first need, and
 * persist() writes back what differs from what is stored there. Signing in, signing out and
 * finding the session gone each move `epoch` on; an operation notes the epoch before its request
 * and compares it before storing a result, so a slow reply cannot bring back an older session.
 * `lock` guards the state in memory and is not held during requests or keychain calls, which
 * `persisting` puts in order for writing.
 */
#include "AuthClient.h"

#include "Ids.h"
#include "Utf8.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QString sessionsPath = QStringLiteral("client/sessions/");

// A body that is not JSON becomes null, whose members read as absent, so callers check for the
// fields they need and not for a parse error.
JSON parseBody(const QByteArray& body) {
    return JSON::parse(Utf8::decode(body)).value_or(JSON());
}

// The member of an object value, or null.
JSON member(const JSON& value, const QString& key) {
    return value[key].value_or(JSON());
}

std::optional<QString> stringMember(const JSON& value, const QString& key) {
    if (const std::optional<JSON> found = value[key]) return found->string();
    return std::nullopt;
}

double nowSeconds() {
    return nowMs() / 1000.0;
}

// Names and values are encoded one by one before they are joined, so a separator inside a value
// stays part of it: a ticket "a&b=c" goes out as ticket=a%26b%3Dc.
QByteArray encodeForm(const QList<QPair<QString, QString>>& form) {
    QByteArrayList pairs;
    for (const auto& [name, value] : form)
        pairs << QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    // A "+" left as it is would reach the service as a space.
    return pairs.join('&').replace("+", "%2B");
}

// Only the first entry of "errors" is used. Without a readable one, a status of 422 gives the code
// "http_422" and an empty message.
NetError refusal(int status, const JSON& body) {
    QString code = QStringLiteral("http_") + QString::number(status);
    QString message;
    if (const std::optional<JSONArray> errors = member(body, QStringLiteral("errors")).array();
        errors && !errors->isEmpty()) {
        if (auto given = stringMember(errors->first(), QStringLiteral("code"))) code = *given;
        if (auto given = stringMember(errors->first(), QStringLiteral("long_message"))) message = *given;
    }
    return NetError::refused(code, message);
}

} // namespace

AuthClient::AuthClient(Endpoints endpoints, Keychain keychain)
    : endpoints_(std::move(endpoints)), keychain_(std::move(keychain)) {}

void AuthClient::load() {
    // Held for the whole read, so a second thread that arrives during the first load waits for the
    // values and does not go on with empty ones.
    std::lock_guard once(loading);
    {
        std::lock_guard guard(lock);
        if (loaded) return;
    }
    const std::optional<QString> client = keychain_.get(QString::fromLatin1(Keychain::clientToken));
    const std::optional<QString> session = keychain_.get(QString::fromLatin1(Keychain::sessionId));
    // `persisting` is taken before `lock`, as in persist(); the opposite order in one of them
    // could deadlock.
    std::lock_guard writes(persisting);
    std::lock_guard guard(lock);
    clientToken = storedClient = client;
    sessionId = storedSession = session;
    loaded = true;
}

// Taking `persisting` before the copy means that of two overlapping calls the later one writes the
// newer state. Callers let go of `lock` first, since it is taken again here. A failed write leaves
// the stored value as it was, so the next call sees the difference and tries again.
void AuthClient::persist() {
    std::lock_guard writes(persisting);
    std::optional<QString> client, session;
    {
        std::lock_guard guard(lock);
        client = clientToken;
        session = sessionId;
    }
    bool kept = true;
    // The session goes before the client, so a session id is never left without its client token.
    if (session != storedSession) {
        if (keychain_.set(QString::fromLatin1(Keychain::sessionId), session))
            storedSession = session;
        else
            kept = false;
    }
    if (client != storedClient) {
        if (keychain_.set(QString::fromLatin1(Keychain::clientToken), client))
            storedClient = client;
        else
            kept = false;
    }
    if (!kept) keepFailed = true;
}

// Tells of a failed keychain write once, however many follow. With no failure yet, the first test
// returns before the exchange, so the one telling is not used up.
bool AuthClient::takeKeepFailure() {
    if (!keepFailed.load() || keepFailureTold.exchange(true)) return false;
    return true;
}

bool AuthClient::signedIn() {
    load();
    std::lock_guard guard(lock);
    return clientToken && sessionId;
}

JSON AuthClient::request(const QString& path, const QByteArray& method, const std::optional<Form>& form,
                         Net::Session& session, quint64 requestEpoch) {
    std::optional<QString> token;
    {
        std::lock_guard guard(lock);
        token = clientToken;
    }
    // The token is copied under the lock and passed on by value, so the request goes out with one
    // token even if another thread replaces it meanwhile.
    return request(path, method, form, session, requestEpoch, token);
}

// Returns the parsed body for a 2xx and throws otherwise: signedOut for 401, a refusal for the
// rest. A new client token is stored before the status is judged. signOut() calls this form
// directly, because by then it has cleared the member the other form reads.
JSON AuthClient::request(const QString& path, const QByteArray& method, const std::optional<Form>& form,
                         Net::Session& session, quint64 requestEpoch, const std::optional<QString>& token) {
    Net::Request request;
    request.url = Endpoints::append(endpoints_.auth, QStringLiteral("v1/") + path);
    request.url.setQuery(QStringLiteral("_is_native=true"));
    request.method = method;
    request.idleMs = timeoutMs;
    request.deadlineMs = timeoutMs;
    request.maxBodyBytes = Net::smallReplyBytes;
    if (token) request.headers << Net::Header{"Authorization", token->toUtf8()};
    if (form) {
        request.headers << Net::Header{"content-type", "application/x-www-form-urlencoded"};
        request.body = encodeForm(*form);
    }
    const Net::Reply reply = Net::send(request, session);

    // The service may hand out a new client token with any reply, a refusal included.
    if (const QByteArray rotated = reply.header("Authorization"); !rotated.isEmpty()) {
        bool changed = false;
        {
            std::lock_guard guard(lock);
            // A reply to a request begun in epoch 4 is ignored here once a sign-out has made it 5.
            // A request sent with noEpoch never changes the stored token.
            if (requestEpoch != noEpoch && requestEpoch == epoch &&
                clientToken != QString::fromUtf8(rotated)) {
                clientToken = QString::fromUtf8(rotated);
                changed = true;
            }
        }
        if (changed) persist();
    }

    const JSON body = parseBody(reply.body);
    if (reply.status >= 200 && reply.status <= 299) return body;
    if (reply.status == 401) throw NetError::signedOut();
    throw refusal(reply.status, body);
}

Person AuthClient::signIn(const QString& ticket, Net::Session& session) {
    load();
    quint64 mine;
    bool hasClient;
    {
        std::lock_guard guard(lock);
        // Moved on at the start, not on success, so requests still under way for the previous
        // session can store nothing from here on.
        mine = ++epoch;
        hasClient = clientToken.has_value();
    }
    // The reply's Authorization header is what counts: request() stores it as the client token,
    // and the sign-in request below then sends it.
    if (!hasClient) request(QStringLiteral("client"), "POST", std::nullopt, session, mine);
    const JSON reply = request(
        QStringLiteral("client/sign_ins"), "POST",
        Form{{QStringLiteral("strategy"), QStringLiteral("ticket")}, {QStringLiteral("ticket"), ticket}},
        session, mine);

    const JSON response = member(reply, QStringLiteral("response"));
    const std::optional<QString> status = stringMember(response, QStringLiteral("status"));
    const std::optional<QString> created = stringMember(response, QStringLiteral("created_session_id"));
    if (!response.isObject() || status != u"complete" || !created)
        throw NetError::refused(QStringLiteral("not_complete"), status.value_or(QString()));
    // The id becomes a path segment of later requests.
    if (!isSessionId(*created)) throw NetError::bad(QStringLiteral("session id"));
    {
        std::lock_guard guard(lock);
        if (mine != epoch) throw NetError::signedOut(); // signed out, or signed in again, meanwhile
        sessionId = *created;
        // The cached token was issued for the session before this one.
        cached.reset();
    }
    persist();
    // The sign-in stands even if the reply does not describe the person; the caller then gets an
    // empty Person.
    return person(member(reply, QStringLiteral("client")), *created).value_or(Person{});
}

// Gives nothing without a session, the person when the service still lists the session, and
// otherwise throws. A 401 is thrown by request() and so skips the forgetting below: the stored ids
// are dropped only when a readable client no longer lists the session.
std::optional<Person> AuthClient::me(Net::Session& session) {
    load();
    QString id;
    quint64 mine;
    {
        std::lock_guard guard(lock);
        if (!sessionId) return std::nullopt;
        id = *sessionId;
        mine = epoch;
    }
    const JSON client = member(request(QStringLiteral("client"), "GET", std::nullopt, session, mine),
                               QStringLiteral("response"));
    if (std::optional<Person> found = person(client, id)) return found;
    // Only a well-formed client proves the session gone; anything else says nothing about it.
    if (!member(client, QStringLiteral("sessions")).arrayPtr()) throw NetError::bad(QStringLiteral("client"));
    bool forget = false;
    {
        std::lock_guard guard(lock);
        // Forgets only the session that was asked about; one signed in during the request is left
        // alone, though this call still reports signedOut.
        if (mine == epoch && sessionId == id) {
            ++epoch;
            sessionId.reset();
            clientToken.reset();
            cached.reset();
            forget = true;
        }
    }
    if (forget) persist();
    throw NetError::signedOut();
}

QString AuthClient::token(Net::Session& session) {
    load();
    QString id;
    quint64 mine;
    // Read before the request, so a lifetime counted from it includes the time the request took.
    const double now = nowSeconds();
    {
        std::lock_guard guard(lock);
        if (!sessionId) throw NetError::signedOut();
        // Reuse stops tokenMargin before the expiry: if the margin were 10 s, a token with exp
        // 1000 would be given out until just before 990, and a new one fetched from then on.
        if (cached && now < cached->exp - tokenMargin) return cached->jwt;
        id = *sessionId;
        mine = epoch;
    }
    if (!isSessionId(id)) throw NetError::bad(QStringLiteral("session id"));
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(id));
    const JSON reply =
        request(sessionsPath + segment + QStringLiteral("/tokens/") + QLatin1String(tokenTemplate), "POST",
                Form{}, session, mine);
    const std::optional<QString> jwt = stringMember(reply, QStringLiteral("jwt"));
    // A 2xx without a token is not the service speaking (a captive portal's page, say): not a lost session.
    // The token goes into a header line of every backend call, so it must be a token's text and nothing else.
    if (!jwt || !isTokenText(*jwt)) throw NetError::bad(QStringLiteral("token"));
    // A token whose expiry cannot be read is still used, but cached only for unreadableLifetime.
    const double exp = expiry(*jwt).value_or(now + unreadableLifetime);
    std::lock_guard guard(lock);
    if (mine != epoch || sessionId != id) throw NetError::signedOut();
    cached = Cached{*jwt, exp};
    return *jwt;
}

void AuthClient::dropToken(const QString& refused) {
    std::lock_guard guard(lock);
    // Compared, because the refusal of an older token may come after a newer one was cached, and
    // that one must stay.
    if (cached && cached->jwt == refused) cached.reset();
}

// Forgets the session here first and tells the service afterwards, so being offline cannot keep
// anyone signed in. The id and client token are copied before the reset, since the removal request
// still needs them.
void AuthClient::signOut(Net::Session& session) {
    load();
    std::optional<QString> id, token;
    {
        std::lock_guard guard(lock);
        ++epoch;
        id = sessionId;
        token = clientToken;
        sessionId.reset();
        clientToken.reset();
        cached.reset();
    }
    persist();
    if (!id || !isSessionId(*id)) return;
    try {
        const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(*id));
        // Whatever client token its reply hands out belongs to the session just forgotten.
        request(sessionsPath + segment + QStringLiteral("/remove"), "POST", Form{}, session, noEpoch, token);
    } catch (const NetError&) {
        // Signed out here all the same.
    }
}

// The callbacks hold this client and the session by pointer and reference, so both must outlive
// the returned Backend.
Backend AuthClient::backend(Net::Session& session) {
    return Backend(Backend::Token{[this, &session] { return token(session); },
                                  [this](const QString& refused) { dropToken(refused); }},
                   session, endpoints_);
}

bool AuthClient::isSessionId(const QString& id) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]+"));
    return pattern.match(id).hasMatch();
}

// The whole text must match, so an empty string, a space or a line break fails; compared with a
// session id, only the dot is allowed in addition.
bool AuthClient::isTokenText(const QString& jwt) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[A-Za-z0-9_.-]+"));
    return pattern.match(jwt).hasMatch();
}

std::optional<Person> AuthClient::person(const JSON& client, const QString& sessionId) {
    const std::optional<JSONArray> sessions = member(client, QStringLiteral("sessions")).array();
    if (!client.isObject() || !sessions) return std::nullopt;
    const JSON* session = nullptr;
    for (const JSON& candidate : *sessions)
        if (candidate.isObject() && stringMember(candidate, QStringLiteral("id")) == sessionId) {
            session = &candidate;
            break;
        }
    if (!session) return std::nullopt;
    const std::optional<JSON> userValue = (*session)[QStringLiteral("user")];
    if (!userValue) return std::nullopt;
    // A "user" that is present but not an object counts as one without fields, giving a Person
    // with empty name and email; a missing one gives nothing.
    const JSON user = userValue->isObject() ? *userValue : JSON(JSONObject());

    QStringList names;
    for (const QString& key : {QStringLiteral("first_name"), QStringLiteral("last_name")})
        if (const std::optional<QString> name = stringMember(user, key); name && !name->isEmpty())
            names << *name;

    QString email;
    const JSONArray addresses = member(user, QStringLiteral("email_addresses")).array().value_or(JSONArray());
    if (!addresses.isEmpty()) {
        const std::optional<QString> primary = stringMember(user, QStringLiteral("primary_email_address_id"));
        // The first address stands in when none of the entries has the primary id.
        const JSON* chosen = &addresses.first();
        for (const JSON& entry : addresses)
            if (stringMember(entry, QStringLiteral("id")) == primary) {
                chosen = &entry;
                break;
            }
        email = stringMember(*chosen, QStringLiteral("email_address")).value_or(QString());
    }
    return Person{names.join(u' '), email, stringMember(user, QStringLiteral("image_url"))};
}

// Reads "exp" from the middle part of the token, to time the cache. Anything that does not have
// three non-empty parts, or does not decode, gives nothing, and token() then falls back to its own
// lifetime.
std::optional<double> AuthClient::expiry(const QString& jwt) {
    const QStringList pieces = jwt.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() != 3) return std::nullopt;
    QString middle = pieces[1];
    middle.replace(u'-', u'+').replace(u'_', u'/');
    // The token's base64 comes without padding, while the strict decoder works on groups of four:
    // 18 characters get two "=" to make 20.
    while (middle.size() % 4 != 0)
        middle += u'=';
    const auto decoded =
        QByteArray::fromBase64Encoding(middle.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const std::optional<JSON> claims = JSON::parse(Utf8::decode(*decoded));
    if (!claims) return std::nullopt;
    if (const std::optional<JSON> exp = (*claims)[QStringLiteral("exp")]) return exp->number();
    return std::nullopt;
}
