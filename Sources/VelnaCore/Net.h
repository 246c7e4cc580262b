#pragma once
// One HTTP exchange, made blocking for the code that runs long network sequences on a worker thread. Every
// failure to get a reply becomes NetError::offline; the status is never judged here.
//
// A Session carries the requests of one thread (its network manager belongs to the thread that first sends
// through it) and may be cancelled from any thread. Never send from the UI thread: send() waits for the
// reply.

#include "NetError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;
class QThread;

namespace Net {

using Header = QPair<QByteArray, QByteArray>;

// The cap of a reply that is small by nature (the authentication service's, the sign-in exchange's).
constexpr qint64 smallReplyBytes = 1024 * 1024;

class Session;

struct Request {
    QUrl url;
    QByteArray method = "GET";
    QList<Header> headers; // sent in this order, names as written, through setHeaders
    std::optional<QByteArray> body;
    // The time allowed with nothing arriving or going out: every byte starts it again.
    int idleMs = 60'000;
    // The time allowed for the whole exchange, for calls whose reply is small; none: only the idle time.
    std::optional<int> deadlineMs;
    // A reply whose body would pass this many bytes is aborted as it arrives: NetError::bad("too long").
    qint64 maxBodyBytes = smallReplyBytes;
};

struct Reply {
    int status = 0;
    QList<Header> headers;
    QByteArray body;

    // The first header of that name (case-insensitive); empty when there is none.
    QByteArray header(const QByteArray& name) const;
};

// Ends the sends of any number of sessions at once, from any thread: a send in flight is aborted and every
// later one fails at once, both as offline.
class Cancel {
public:
    void cancel();
    bool isCancelled() const { return cancelled.load(); }

private:
    friend class Pending;
    // The abort of a send in flight, run on the sending thread through `context`.
    using Abort = std::function<void()>;
    quint64 watch(QObject* context, Abort abort);
    void unwatch(quint64 id);

    std::atomic<bool> cancelled{false};
    std::mutex lock;
    quint64 nextId = 0;
    QList<std::pair<quint64, std::pair<QObject*, Abort>>> watching;
};

class Session {
public:
    explicit Session(std::shared_ptr<Cancel> cancel = std::make_shared<Cancel>());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::shared_ptr<Cancel>& cancel() const { return cancel_; }

    // Replace every request's idle time, and the deadline of every request that has one (tests, to see a
    // stalled reply end in time).
    std::optional<int> idleMs;
    std::optional<int> deadlineMs;

private:
    friend class Pending;
    QNetworkAccessManager& manager();

    std::shared_ptr<Cancel> cancel_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    QThread* thread = nullptr;
};

// Sets the header lines on a request. Throws NetError::bad("header"), before anything is set, for a name that
// is not an HTTP token or a value with CR, LF or NUL: such a line would end early and start one of its own.
// Every request of the program gets its headers through here.
void setHeaders(QNetworkRequest& request, const QList<Header>& headers);

// Sends the request and waits for the whole reply. Redirects are never followed (a 3xx comes back as it is),
// so a token never travels to another address. When a connection closes before the first byte of the reply,
// Qt sends the request once more by itself; backend mutations are made safe to repeat for that reason. Throws
// NetError::offline when no complete reply arrived (connection refused or dropped, a body cut short, the
// idle time or the deadline passed, cancelled), NetError::bad("no response") when what came back is not an
// HTTP reply, NetError::bad("too long") for a body past the request's cap and NetError::bad("header") for a
// header line that cannot be sent.
Reply send(const Request& request, Session& session);

// A request sent at once, whose reply is taken later: several may be out at once on one session, so that
// the other end works on the next while this thread handles the last. Made, taken and destroyed on the
// session's thread; destroyed untaken, it is aborted.
class Pending {
public:
    // Throws as send() does for a request that cannot go out (cancelled, a bad header).
    Pending(const Request& request, Session& session);
    ~Pending();
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    // The reply is in (or the exchange failed): take() returns at once.
    bool isFinished() const;
    // Waits for the whole reply; throws as send() does. Once only.
    Reply take();

private:
    struct Exchange;
    std::unique_ptr<Exchange> exchange;
};

} // namespace Net
