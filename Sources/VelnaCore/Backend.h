#pragma once
// The backend's function API: one named query or mutation, JSON arguments in, the function's JSON value out.
// Blocking (it sends through Net::send), so it runs on a worker thread. A Backend holds no state of its own
// and is cheap to make: make one per operation, on the thread that sends.

#include "Endpoints.h"
#include "JSON.h"
#include "Net.h"

#include <functional>
#include <memory>

class Backend {
public:
    // Where the bearer token of each call comes from. `fetch` is asked once per request and may throw (a
    // NetError::signedOut when there is no session); `reject` is told of a token the backend refused, so the
    // next fetch gets a fresh one instead of the cached one.
    struct Token {
        std::function<QString()> fetch;
        std::function<void(const QString& refused)> reject;
    };

    // A call ends as offline after this long with nothing arriving; it has no deadline as a whole, since a
    // sync page or a note's content may take a while on a slow line.
    static constexpr int idleMs = 30'000;
    // A reply past this many bytes is stopped as it arrives: NetError::bad("too long").
    static constexpr qint64 maxReplyBytes = qint64(32) * 1024 * 1024;

    Backend(Token token, Net::Session& session, Endpoints endpoints = Endpoints::current());

    JSON query(const QString& name, const JSON& args) { return call(QStringLiteral("query"), name, args); }
    JSON mutation(const QString& name, const JSON& args) {
        return call(QStringLiteral("mutation"), name, args);
    }
    // `kind` is "query" or "mutation"; `name` is module and function joined by a colon ("sync:pull"). A
    // refusal of the session is retried once with a fresh token; only a second one is NetError::signedOut.
    JSON call(const QString& kind, const QString& name, const JSON& args);

    // A call sent at once, its value taken later (call() in two halves): several may be out at once, taken
    // in any order, on the thread that sends.
    class Sent {
    public:
        Sent(Sent&&) noexcept;
        Sent& operator=(Sent&&) noexcept;
        ~Sent();
        // Its reply is in: take() waits no more (unless the session is refused and it goes again).
        bool isFinished() const { return pending->isFinished(); }

    private:
        friend class Backend;
        Sent() = default;
        Net::Request request;
        QString bearer;
        std::unique_ptr<Net::Pending> pending;
    };
    Sent send(const QString& kind, const QString& name, const JSON& args);
    // The value of a sent call, as call() gives it (a refused session is tried once more, at once).
    JSON take(Sent& sent);

    // The request body: {"path":…,"args":…,"format":"json"}, compact, in that order.
    static QByteArray body(const QString& name, const JSON& args);
    // The reply envelope: the value of a success, whatever the status; otherwise throws NetError::signedOut
    // for the code "UNAUTHENTICATED" and NetError::refused(code, message) for anything else.
    static JSON decode(int status, const QByteArray& body);

private:
    Net::Request request(const QString& kind, const QString& name, const JSON& args) const;
    // Sets a fresh bearer token on the request and sends it.
    void sendWithToken(Sent& sent);

    Token token;
    Net::Session& session;
    Endpoints endpoints;
};
