#pragma once
// One answer of the assistant as it arrives: the request to the backend's "ai/chat" action, and its reply, a
// stream of server-sent events, read on the UI thread as it comes in and handed on piece by piece. Made by
// Account::ask; whoever holds it owns it, and deleting it stops the answer.

#include "EventStream.h"
#include "Model.h"
#include "NetError.h"
#include "Strings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class QNetworkReply;

// One message of the conversation as sent: its role ("user" or "assistant") and its text.
struct AskEntry {
    QString role;
    QString text;
    bool operator==(const AskEntry&) const = default;
};

namespace Ask {
// How much of the open note's title is sent, in user-perceived characters.
constexpr int titleCharacters = 200;

// The request body: "messages", "tools" (always empty), "locale" and, with a note, "openNote" with its id and
// the start of its title, in that order, as compact JSON in UTF-8.
QByteArray body(const QList<AskEntry>& history, const std::optional<Note>& note, Lang lang);
// The first `count` grapheme clusters of the text.
QString leading(const QString& text, int count);
// The error a reply status stands for; nothing for 200, which carries the answer.
std::optional<NetError> statusError(int status);
} // namespace Ask

class AnswerStream : public QObject {
    Q_OBJECT
public:
    // The answer ends as offline after this long with nothing arriving; every byte, a heartbeat's too, starts
    // it again, so an answer may go on for as long as it keeps coming.
    static constexpr int idleMs = 60'000;
    // An answer longer than this, in UTF-16 units, or a reply body longer than this many bytes, ends with
    // bad("ai") and keeps what came before.
    static constexpr qsizetype maxAnswerUnits = 1024 * 1024;
    static constexpr qint64 maxBodyBytes = qint64(32) * 1024 * 1024;
    // How much of the reply is read in one go, so that a burst never holds the UI thread for long.
    static constexpr qsizetype sliceBytes = 64 * 1024;

    AnswerStream(QUrl address, QByteArray body, QObject* parent = nullptr);
    ~AnswerStream() override;

    // Ends the answer normally: the request is aborted, or never sent when the token has not come yet. The
    // end is reported shortly after, from the event loop. Nothing once the answer has ended.
    void cancel();
    bool hasEnded() const { return ended_; }
    // The idle time (tests); only before the request goes out.
    void setIdleTimeout(int ms) { idle.setInterval(ms); }

    // The account's side: the token came, so the request goes out; or getting it failed.
    void start(const QString& token);
    void fail(const NetError& error);

    const QUrl& address() const { return address_; }

Q_SIGNALS:
    // The next piece of the answer: never empty.
    void piece(const QString& text);
    // Once, last: normally (nothing) or with the error the answer failed with.
    void ended(const std::optional<NetError>& error);

private:
    void judge();
    void drain();
    void scheduleDrain();
    void conclude();
    // Emits the pieces, within the bound of an answer; false once the answer ended on the way.
    bool handOn(const QStringList& pieces);
    void end(const std::optional<NetError>& error);
    void stopReply();

    const QUrl address_;
    const QByteArray body_;
    QNetworkAccessManager manager; // before the reply, which it owns
    QPointer<QNetworkReply> reply;
    QTimer idle;
    EventStream::Reader reader;
    std::optional<int> status; // judged once the headers came; 200 means reading
    qint64 received = 0;       // body bytes read so far
    qsizetype answerUnits = 0; // UTF-16 units handed on so far
    bool drainQueued = false;
    bool finished = false; // the reply has no more to come
    bool cancelled = false;
    bool ended_ = false;
};
