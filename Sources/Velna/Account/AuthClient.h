#pragma once
// The client of the authentication service's front-end API, used the way the service serves native programs:
// it keeps the service's client token and the signed-in session's id (both mirrored in the Keychain) and a
// short-lived backend token (memory only), turns a sign-in ticket into a session, reads the user's profile
// and hands every backend call its bearer token.
//
// Threads: every operation blocks on the network and on the secret store, so it runs on a worker thread, with
// that thread's Net::Session. Any number of threads may call at once: the state is guarded by one mutex that
// is never held while a request or a secret write is under way. Sign-in, sign-out and a lost session start a
// new epoch; a reply that lands from an older one changes nothing.

#include "Backend.h"
#include "Endpoints.h"
#include "JSON.h"
#include "Keychain.h"
#include "Net.h"
#include "Person.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

class AuthClient {
public:
    // Replies are small: each request has this long idle and this long as a whole, and a 1 MiB cap.
    static constexpr int timeoutMs = 60'000;
    // A backend token is used until this many seconds before it expires; one whose expiry cannot be read
    // is kept for `unreadableLifetime` seconds.
    static constexpr double tokenMargin = 10;
    static constexpr double unreadableLifetime = 50;
    // The template the authentication service mints the backend's tokens with: part of the token request's
    // path, fixed by how the service is set up.
    static constexpr char tokenTemplate[] = "convex";

    AuthClient(Endpoints endpoints, Keychain keychain);

    // Both a client token and a session id are held. Reads the Keychain the first time.
    bool signedIn();
    // Opens a session from a sign-in ticket: makes a client first when none is held. Throws
    // NetError::refused("not_complete", status) when the service does not complete the sign-in.
    Person signIn(const QString& ticket, Net::Session& session);
    // The signed-in user; nothing without a session id (and no request). Throws NetError::signedOut, after
    // forgetting the session, when the service's client no longer lists it; a reply that is not a client
    // object at all (a captive portal's page) is NetError::bad and forgets nothing.
    std::optional<Person> me(Net::Session& session);
    // The backend's bearer token, from the cache while it has more than `tokenMargin` seconds to live. A
    // reply without one, or with one that is not a token's text, is NetError::bad("token").
    QString token(Net::Session& session);
    // Forgets the cached token when it is the one given (the backend refused it).
    void dropToken(const QString& refused);
    // Ends the session at the service when it can, and always forgets it here. Never throws.
    void signOut(Net::Session& session);

    // A backend client whose tokens come from here; it borrows this client and the session.
    Backend backend(Net::Session& session);

    // True once after a secret could not be written (the keyring is locked or missing): the session then
    // lasts only as long as this process.
    bool takeKeepFailure();

    const Endpoints& endpoints() const { return endpoints_; }
    const Keychain& keychain() const { return keychain_; }

    // The user of the session `sessionId` in a client object; nothing when the client has no such session
    // or the session has no "user".
    static std::optional<Person> person(const JSON& client, const QString& sessionId);
    // The "exp" claim of a JSON web token, in seconds since 1970.
    static std::optional<double> expiry(const QString& jwt);
    // A session id that may become a path segment.
    static bool isSessionId(const QString& id);
    // Text that may be a JSON web token: base64url pieces and dots, nothing else.
    static bool isTokenText(const QString& jwt);

private:
    using Form = QList<QPair<QString, QString>>;
    // One request under "v1/"; the reply body as JSON (null when it does not parse) for a 2xx status. A
    // non-empty Authorization header of the reply becomes the client token when `epoch` is still current
    // (never for `noEpoch`).
    JSON request(const QString& path, const QByteArray& method, const std::optional<Form>& form,
                 Net::Session& session, quint64 epoch, const std::optional<QString>& clientToken);
    JSON request(const QString& path, const QByteArray& method, const std::optional<Form>& form,
                 Net::Session& session, quint64 epoch);
    void load();
    // Writes what changed in the client token and the session id to the Keychain.
    void persist();

    struct Cached {
        QString jwt;
        double exp = 0;
    };

    const Endpoints endpoints_;
    const Keychain keychain_;

    std::mutex lock; // guards everything below up to `persisting`
    std::optional<QString> clientToken;
    std::optional<QString> sessionId;
    std::optional<Cached> cached;
    static constexpr quint64 noEpoch = 0;
    quint64 epoch = 1;
    bool loaded = false;

    std::mutex loading;    // one Keychain read at a time, before anything else
    std::mutex persisting; // one Keychain write at a time; guards the two below
    std::optional<QString> storedClient, storedSession;
    std::atomic<bool> keepFailed{false}, keepFailureTold{false};
};
