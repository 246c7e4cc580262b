#include "Net.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace Net {

namespace {

// Errors Qt raises for an HTTP reply whose status is 400 or above: the reply itself arrived whole. Qt raises
// the same errors for a body it could not inflate, whatever the status; that reply did not arrive.
bool isStatusError(QNetworkReply::NetworkError error, const QVariant& status) {
    const int code = int(error);
    return status.isValid() && status.toInt() >= 400 &&
           ((code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
            error == QNetworkReply::ProtocolInvalidOperationError);
}

bool isHeaderName(QByteArrayView name) {
    static constexpr QByteArrayView extra = "!#$%&'*+-.^_`|~";
    if (name.isEmpty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              extra.contains(c)))
            return false;
    return true;
}

// How much of a reply may wait in Qt's buffer before it stops reading from the connection.
constexpr qint64 readSliceBytes = 256 * 1024;

} // namespace

QByteArray Reply::header(const QByteArray& name) const {
    for (const Header& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

void Cancel::cancel() {
    cancelled.store(true);
    std::lock_guard guard(lock);
    // A context stays alive while it is watched (the sender unwatches before it lets the reply go), and a
    // call queued to it is dropped if it is deleted before the call runs.
    for (const auto& [id, watched] : watching)
        QMetaObject::invokeMethod(watched.first, watched.second, Qt::QueuedConnection);
}

quint64 Cancel::watch(QObject* context, Abort abort) {
    std::lock_guard guard(lock);
    const quint64 id = ++nextId;
    watching.append({id, {context, std::move(abort)}});
    return id;
}

void Cancel::unwatch(quint64 id) {
    std::lock_guard guard(lock);
    watching.removeIf([id](const auto& entry) { return entry.first == id; });
}

Session::Session(std::shared_ptr<Cancel> cancel) : cancel_(std::move(cancel)) {}

Session::~Session() = default;

QNetworkAccessManager& Session::manager() {
    if (!manager_) {
        manager_ = std::make_unique<QNetworkAccessManager>();
        manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        thread = QThread::currentThread();
    }
    Q_ASSERT_X(thread == QThread::currentThread(), "Net::send", "a session sends from one thread only");
    return *manager_;
}

void setHeaders(QNetworkRequest& request, const QList<Header>& headers) {
    for (const Header& h : headers)
        if (!isHeaderName(h.first) || h.second.contains('\r') || h.second.contains('\n') ||
            h.second.contains('\0'))
            throw NetError::bad(QStringLiteral("header"));
    for (const Header& h : headers)
        request.setRawHeader(h.first, h.second);
}

// One exchange in flight. The handlers hang on `listening`, made after everything they use, so that it is
// gone before any of it.
struct Pending::Exchange {
    explicit Exchange(std::shared_ptr<Cancel> cancel) : cancel(std::move(cancel)) {}
    ~Exchange() {
        if (watching) cancel->unwatch(watch);
    }

    std::shared_ptr<Cancel> cancel;
    std::unique_ptr<QNetworkReply> reply;
    QTimer idle, deadline;
    qint64 idleMs = 0;
    QElapsedTimer sinceActive; // since anything last arrived or went out
    bool expired = false;
    QByteArray body;
    bool tooLong = false;
    qint64 limit = 0;
    quint64 watch = 0;
    bool watching = false;
    QObject listening;
};

Pending::Pending(const Request& request, Session& session) {
    if (session.cancel_->isCancelled()) throw NetError::offline();
    if (!QThread::currentThread()->eventDispatcher()) {
        // On a thread that Qt did not start, a loop brings the event dispatcher the timers need.
        QEventLoop first;
    }
    QNetworkRequest prepared(request.url);
    prepared.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A compressed body is capped as it inflates, below. Qt's own guard refuses a body that packs better than
    // forty to one once 10 MiB are inflated, which would cut off a long note's text well within the cap; it
    // still stops a body that inflates past twice the cap early, as no reply.
    prepared.setDecompressedSafetyCheckThreshold(2 * request.maxBodyBytes);
    setHeaders(prepared, request.headers);
    exchange = std::make_unique<Exchange>(session.cancel_);
    Exchange& x = *exchange;
    x.limit = request.maxBodyBytes;
    QNetworkAccessManager& manager = session.manager();
    x.reply.reset(request.body ? manager.sendCustomRequest(prepared, request.method, *request.body)
                               : manager.sendCustomRequest(prepared, request.method));
    QNetworkReply* raw = x.reply.get();
    // Qt stops reading from the connection while this much is waiting to be read here.
    raw->setReadBufferSize(readSliceBytes);

    const auto expire = [&x, raw] {
        x.expired = true;
        raw->abort();
    };
    x.idle.setSingleShot(true);
    x.deadline.setSingleShot(true);
    // The idle timer is not started again with every piece that moves (each start and stop is a call into
    // the event dispatcher): when it runs out, the quiet time since the last piece decides.
    x.idleMs = session.idleMs.value_or(request.idleMs);
    QObject::connect(&x.idle, &QTimer::timeout, &x.listening, [&x, expire] {
        const qint64 quiet = x.sinceActive.elapsed();
        if (quiet < x.idleMs) {
            x.idle.start(int(x.idleMs - quiet));
            return;
        }
        expire();
    });
    QObject::connect(&x.deadline, &QTimer::timeout, &x.listening, expire);
    x.sinceActive.start();
    x.idle.start(x.idleMs);
    if (request.deadlineMs) x.deadline.start(session.deadlineMs.value_or(*request.deadlineMs));
    const auto stirred = [&x] { x.sinceActive.restart(); };
    QObject::connect(raw, &QNetworkReply::uploadProgress, &x.listening, stirred);

    // The body is taken as it arrives, and a body larger than the caller takes is stopped as soon as it
    // shows: by its announced length or by the bytes received so far.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &x.listening, [&x, raw, stirred] {
        stirred();
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!x.tooLong && length.isValid() && length.toLongLong() > x.limit) {
            x.tooLong = true;
            raw->abort();
        } else if (length.isValid() && length.toLongLong() > x.body.size()) {
            // The body lands in one buffer rather than one that grows as it comes.
            x.body.reserve(qsizetype(length.toLongLong()));
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, &x.listening, [&x, raw, stirred] {
        stirred();
        while (!x.tooLong && raw->bytesAvailable() > 0) {
            // Read straight into the body, not through a buffer of its own for each read.
            const qsizetype at = x.body.size();
            const qint64 wanted = std::min<qint64>(raw->bytesAvailable(), x.limit - at + 1);
            x.body.resize(at + qsizetype(wanted));
            const qint64 got = raw->read(x.body.data() + at, wanted);
            x.body.resize(at + qsizetype(std::max<qint64>(got, 0)));
            if (got <= 0) break;
            if (x.body.size() > x.limit) {
                x.tooLong = true;
                raw->abort();
            }
        }
    });
    // A reply that waits to be taken while others are is not expired meanwhile.
    QObject::connect(raw, &QNetworkReply::finished, &x.listening, [&x] {
        x.idle.stop();
        x.deadline.stop();
    });
    x.watch = x.cancel->watch(raw, [raw] { raw->abort(); });
    x.watching = true;
    if (x.cancel->isCancelled()) raw->abort(); // cancelled before the watch was in place
}

Pending::~Pending() {
    if (!exchange || !exchange->reply || exchange->reply->isFinished()) return;
    // Nothing of an aborted reply is heard any more.
    QObject::disconnect(exchange->reply.get(), nullptr, &exchange->listening, nullptr);
    exchange->reply->abort();
}

bool Pending::isFinished() const {
    return exchange->reply->isFinished();
}

Reply Pending::take() {
    Exchange& x = *exchange;
    QNetworkReply* raw = x.reply.get();
    if (!raw->isFinished()) {
        QEventLoop loop;
        QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    x.cancel->unwatch(x.watch);
    x.watching = false;
    x.idle.stop();
    x.deadline.stop();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    if (x.expired || x.cancel->isCancelled()) throw NetError::offline();
    if (x.tooLong) throw NetError::bad(QStringLiteral("too long"));
    if (error != QNetworkReply::NoError && !isStatusError(error, status)) throw NetError::offline();
    if (!status.isValid()) throw NetError::bad(QStringLiteral("no response"));

    Reply out;
    out.status = status.toInt();
    out.headers = raw->rawHeaderPairs();
    QByteArray body = std::move(x.body);
    body += raw->readAll();
    if (body.size() > x.limit) throw NetError::bad(QStringLiteral("too long"));
    out.body = std::move(body);
    // Qt may hand over a reply whose connection closed inside the body as if it were whole (with a status
    // other than 2xx, say). Where the length is known, a shorter body is no reply. (A body Qt decompressed
    // has lost its Content-Length header.)
    if (out.header("Content-Encoding").isEmpty()) {
        bool known = false;
        const qint64 length = out.header("Content-Length").toLongLong(&known);
        if (known && length != out.body.size()) throw NetError::offline();
    }
    return out;
}

Reply send(const Request& request, Session& session) {
    return Pending(request, session).take();
}

} // namespace Net
