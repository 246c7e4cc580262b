/*
 * Posts one conversation to the backend and hands the reply on as pieces of text while it arrives.
 * start() sends the request; from then on the reply's signals lead to judge(), which settles the
 * HTTP status once, and to drain(), which reads one slice, feeds it to the event reader and gives
 * the pieces to handOn(). However the answer finishes, end() reports it, and only the first ending
 * counts. A listener may cancel from inside piece(), so ended_ and cancelled are looked at again
 * after each emit.
 */
#include "AnswerStream.h"

#include "JSON.h"
#include "Net.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBoundaryFinder>

namespace Ask {

QByteArray body(const QList<AskEntry>& history, const std::optional<Note>& note, Lang lang) {
    JSONArray messages;
    messages.reserve(history.size());
    for (const AskEntry& entry : history)
        messages.append(
            JSONObject{{QStringLiteral("role"), entry.role}, {QStringLiteral("content"), entry.text}});
    JSONObject object{{QStringLiteral("messages"), messages},
                      {QStringLiteral("tools"), JSONArray()},
                      {QStringLiteral("locale"), lang == Lang::ar ? "ar" : "en"}};
    if (note)
        object.set(QStringLiteral("openNote"),
                   JSONObject{{QStringLiteral("id"), note->id},
                              {QStringLiteral("title"), leading(note->title, titleCharacters)}});
    return JSON(object).text().toUtf8();
}

// Steps over one grapheme boundary per count and cuts at the last one, so a combined character is
// never split. A text with fewer clusters comes back whole: "abc" with a count of 5 passes 1, 2
// and 3, then gets -1.
QString leading(const QString& text, int count) {
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = clusters.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

// Only 200 counts as success: another 2xx, or a redirect such as 302, which is not followed, falls
// to the default and becomes a server error.
std::optional<NetError> statusError(int status) {
    switch (status) {
    case 200:
        return std::nullopt;
    case 401:
    case 403:
        return NetError::signedOut();
    case 402:
    case 429:
        return NetError::refused(QStringLiteral("limit"), {});
    case 501:
    case 503:
        return NetError::refused(QStringLiteral("unavailable"), {});
    default:
        return NetError::server(status, QStringLiteral("ai"));
    }
}

} // namespace Ask

namespace {
const QString context = QStringLiteral("ai");
} // namespace

AnswerStream::AnswerStream(QUrl address, QByteArray body, QObject* parent)
    : QObject(parent), address_(std::move(address)), body_(std::move(body)) {
    // A redirect is never followed: the token must not travel to another address.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    idle.setSingleShot(true);
    idle.setInterval(idleMs);
    connect(&idle, &QTimer::timeout, this, [this] { end(NetError::offline()); });
}

AnswerStream::~AnswerStream() {
    stopReply();
}

void AnswerStream::start(const QString& token) {
    // The token may arrive after the user has cancelled; then nothing is sent. A second call while
    // a reply is under way is ignored too.
    if (cancelled || ended_ || reply) return;
    QNetworkRequest request(address_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    try {
        Net::setHeaders(request, {{"content-type", "application/json"},
                                  {"authorization", "Bearer " + token.toUtf8()},
                                  {"accept", "text/event-stream"}});
    } catch (const NetError& error) {
        end(error);
        return;
    }
    reply = manager.post(request, body_);
    // Qt stops reading from the connection while this much waits here, so a burst is held at the source.
    reply->setReadBufferSize(4 * sliceBytes);
    const auto stirred = [this] {
        // Only a running timer is restarted, so a late signal cannot revive one that has been
        // stopped.
        if (idle.isActive()) idle.start();
    };
    connect(reply, &QNetworkReply::uploadProgress, this, stirred);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, stirred] {
        stirred();
        judge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, stirred] {
        stirred();
        drain();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        finished = true;
        drain();
    });
    idle.start();
}

void AnswerStream::fail(const NetError& error) {
    if (cancelled) return;
    end(error);
}

void AnswerStream::cancel() {
    if (cancelled || ended_) return;
    cancelled = true;
    idle.stop();
    stopReply();
    // Queued, so the caller of cancel() is not re-entered by ended(). Until it runs, ended_ is
    // still false and `cancelled` alone holds back reading and other errors.
    QMetaObject::invokeMethod(
        this, [this] { end(std::nullopt); }, Qt::QueuedConnection);
}

void AnswerStream::judge() {
    if (status || !reply || ended_) return;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) return;
    status = code.toInt();
    if (const std::optional<NetError> error = Ask::statusError(*status)) end(*error);
}

void AnswerStream::scheduleDrain() {
    if (drainQueued) return;
    drainQueued = true;
    QMetaObject::invokeMethod(this, &AnswerStream::drain, Qt::QueuedConnection);
}

void AnswerStream::drain() {
    drainQueued = false;
    if (ended_ || cancelled || !reply) return;
    judge();
    if (ended_) return;
    // Without a status the bytes stay unread; only a finished reply is concluded, which then ends
    // as an error.
    if (!status) {
        if (finished) conclude();
        return;
    }
    if (reply->bytesAvailable() > 0) {
        const QByteArray bytes = reply->read(sliceBytes);
        received += bytes.size();
        if (received > maxBodyBytes) {
            end(NetError::bad(context));
            return;
        }
        QStringList pieces;
        reader.feed(bytes, pieces);
        // Pieces go out before the reader's state is looked at, so text that came in the same
        // slice ahead of the end or of an overlong part is not lost.
        if (!handOn(pieces)) return;
        if (reader.state() == EventStream::Reader::State::tooLong) {
            end(NetError::bad(context));
            return;
        }
        if (reader.state() == EventStream::Reader::State::done) {
            end(std::nullopt);
            return;
        }
        // The rest waits for another turn of the event loop. A finished reply takes this way too,
        // so conclude() runs only after the last slice.
        if (reply->bytesAvailable() > 0) {
            scheduleDrain();
            return;
        }
    }
    if (finished) conclude();
}

void AnswerStream::conclude() {
    if (ended_ || cancelled || !reply) return;
    // Qt also sets an error for HTTP error statuses, but judge() has ended those before this
    // point; what is left is a failed connection.
    if (reply->error() != QNetworkReply::NoError) {
        end(NetError::offline());
        return;
    }
    if (!status) {
        end(NetError::server(0, context));
        return;
    }
    // Qt may report a reply whose connection closed inside the body as whole; where the length is known, a
    // shorter body is a lost connection. (A body Qt decompressed has lost its Content-Length header.)
    if (reply->rawHeader("Content-Encoding").isEmpty() && reply->hasRawHeader("Content-Length")) {
        bool known = false;
        const qint64 length = reply->rawHeader("Content-Length").toLongLong(&known);
        // With a Content-Length of 5000 and 4200 bytes read, the answer ends as offline; a length
        // that is not a number is passed over.
        if (known && length != received) {
            end(NetError::offline());
            return;
        }
    }
    QStringList pieces;
    reader.finish(pieces);
    if (handOn(pieces)) end(std::nullopt);
}

bool AnswerStream::handOn(const QStringList& pieces) {
    for (const QString& text : pieces) {
        // Checked before the emit, so a piece that would pass the bound is dropped whole: after
        // 1,048,570 units, one of 6 still goes out and one of 10 ends the answer.
        if (answerUnits + text.size() > maxAnswerUnits) {
            end(NetError::bad(context));
            return false;
        }
        answerUnits += text.size();
        Q_EMIT piece(text);
        if (ended_ || cancelled) return false; // whoever listens stopped it
    }
    return true;
}

void AnswerStream::end(const std::optional<NetError>& error) {
    if (ended_) return;
    ended_ = true;
    idle.stop();
    stopReply();
    Q_EMIT ended(error);
}

// Disconnecting first keeps the old reply's later signals from reaching drain(). This often runs
// inside one of those signals, hence deleteLater() and not a direct delete.
void AnswerStream::stopReply() {
    if (!reply) return;
    QNetworkReply* going = reply;
    reply = nullptr;
    going->disconnect(this);
    // Deleting a reply still under way ends its request. (Aborting it first would race with an error Qt has
    // already queued for it.)
    going->deleteLater();
}
