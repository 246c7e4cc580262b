#include "Net.h"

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

Reply send(const Request& request, Session& session) {
    Cancel& cancel = *session.cancel_;
    if (cancel.isCancelled()) throw NetError::offline();

    // Made first: on a thread that Qt did not start, the loop brings the event dispatcher the timers need.
    QEventLoop loop;
    QNetworkRequest prepared(request.url);
    prepared.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A compressed body is capped as it inflates, below. Qt's own guard refuses a body that packs better than
    // forty to one once 10 MiB are inflated, which would cut off a long note's text well within the cap; it
    // still stops a body that inflates past twice the cap early, as no reply.
    prepared.setDecompressedSafetyCheckThreshold(2 * request.maxBodyBytes);
    setHeaders(prepared, request.headers);
    QNetworkAccessManager& manager = session.manager();
    std::unique_ptr<QNetworkReply> reply(
        request.body ? manager.sendCustomRequest(prepared, request.method, *request.body)
                     : manager.sendCustomRequest(prepared, request.method));
    QNetworkReply* raw = reply.get();
    // Qt stops reading from the connection while this much is waiting to be read here.
    raw->setReadBufferSize(readSliceBytes);

    bool expired = false;
    const auto expire = [&expired, raw] {
        expired = true;
        raw->abort();
    };
    QTimer idle, deadline;
    idle.setSingleShot(true);
    deadline.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &idle, expire);
    QObject::connect(&deadline, &QTimer::timeout, &deadline, expire);
    idle.start(session.idleMs.value_or(request.idleMs));
    if (request.deadlineMs) deadline.start(session.deadlineMs.value_or(*request.deadlineMs));
    const auto stirred = [&idle] {
        if (idle.isActive()) idle.start();
    };
    QObject::connect(raw, &QNetworkReply::uploadProgress, &idle, stirred);

    // The body is taken as it arrives, and a body larger than the caller takes is stopped as soon as it
    // shows: by its announced length or by the bytes received so far.
    QByteArray body;
    bool tooLong = false;
    const qint64 limit = request.maxBodyBytes;
    // The handlers below hang on this: made after everything they use, it is gone before any of it.
    QObject listening;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &listening, [&, raw] {
        stirred();
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!tooLong && length.isValid() && length.toLongLong() > limit) {
            tooLong = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, &listening, [&, raw] {
        stirred();
        while (!tooLong && raw->bytesAvailable() > 0) {
            body += raw->read(std::min<qint64>(raw->bytesAvailable(), limit - body.size() + 1));
            if (body.size() > limit) {
                tooLong = true;
                raw->abort();
            }
        }
    });
    const quint64 watch = cancel.watch(raw, [raw] { raw->abort(); });
    if (cancel.isCancelled()) raw->abort(); // cancelled before the watch was in place
    QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    cancel.unwatch(watch);
    idle.stop();
    deadline.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (expired || cancel.isCancelled()) throw NetError::offline();
    if (tooLong) throw NetError::bad(QStringLiteral("too long"));
    if (error != QNetworkReply::NoError && !isStatusError(error, status)) throw NetError::offline();
    if (!status.isValid()) throw NetError::bad(QStringLiteral("no response"));

    Reply out;
    out.status = status.toInt();
    out.headers = reply->rawHeaderPairs();
    body += reply->readAll();
    if (body.size() > limit) throw NetError::bad(QStringLiteral("too long"));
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

} // namespace Net
