#include "Net.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace Net {

namespace {

// Errors Qt raises for an HTTP reply whose status is not 2xx: the reply itself arrived whole.
bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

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

Reply send(const Request& request, Session& session) {
    Cancel& cancel = *session.cancel_;
    if (cancel.isCancelled()) throw NetError::offline();

    // Made first: on a thread that Qt did not start, the loop brings the event dispatcher the timer needs.
    QEventLoop loop;
    QNetworkRequest prepared(request.url);
    prepared.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const Header& h : request.headers)
        prepared.setRawHeader(h.first, h.second);
    QNetworkAccessManager& manager = session.manager();
    std::unique_ptr<QNetworkReply> reply(
        request.body ? manager.sendCustomRequest(prepared, request.method, *request.body)
                     : manager.sendCustomRequest(prepared, request.method));

    // Qt's own transfer time-out restarts with every byte; the deadline covers the whole exchange.
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        expired = true;
        reply->abort();
    });
    deadline.start(session.deadlineMs.value_or(request.deadlineMs));

    QNetworkReply* raw = reply.get();
    // A body larger than the caller takes is stopped as soon as it shows: by its announced length or by the
    // bytes received so far.
    bool tooLong = false;
    if (request.maxBodyBytes) {
        const qint64 limit = *request.maxBodyBytes;
        const auto check = [&tooLong, raw, limit](qint64 received) {
            if (tooLong || received <= limit) return;
            tooLong = true;
            raw->abort();
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, check] {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid()) check(length.toLongLong());
        });
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                         [check](qint64 received, qint64) { check(received); });
    }
    const quint64 watch = cancel.watch(raw, [raw] { raw->abort(); });
    if (cancel.isCancelled()) raw->abort(); // cancelled before the watch was in place
    QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    cancel.unwatch(watch);
    deadline.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (expired || cancel.isCancelled()) throw NetError::offline();
    if (tooLong) throw NetError::bad(QStringLiteral("too long"));
    if (error != QNetworkReply::NoError && !(isStatusError(error) && status.isValid()))
        throw NetError::offline();
    if (!status.isValid()) throw NetError::bad(QStringLiteral("no response"));

    Reply out;
    out.status = status.toInt();
    out.headers = reply->rawHeaderPairs();
    out.body = reply->readAll();
    if (request.maxBodyBytes && out.body.size() > *request.maxBodyBytes)
        throw NetError::bad(QStringLiteral("too long"));
    // Qt may hand over a reply whose connection closed inside the body as if it were whole (with a status other
    // than 2xx, say). Where the length is known, a shorter body is no reply. (A body Qt decompressed has lost its
    // Content-Length header.)
    if (out.header("Content-Encoding").isEmpty()) {
        bool known = false;
        const qint64 length = out.header("Content-Length").toLongLong(&known);
        if (known && length != out.body.size()) throw NetError::offline();
    }
    return out;
}

} // namespace Net
