/*
 * Runs a conversation of questions and streamed answers. Sending appends the question and an empty
 * answer, then starts a stream whose pieces grow that answer until its end is handled in finish().
 * The answer is looked up by id each time, because the list can change while the stream runs. Each
 * send takes a new generation number, so a stopped stream that ends late may remove its own empty
 * answer but cannot change the busy state or the problem of a newer question.
 */
#include "DaloChat.h"

#include "Account.h"
#include "AnswerStream.h"
#include "Endpoints.h"
#include "JSON.h"
#include "Observable.h"

bool operator==(const DaloChat::Message& a, const DaloChat::Message& b) {
    return a.id == b.id && a.role == b.role && sameText(a.text, b.text);
}

DaloChat::DaloChat(QObject* parent) : QObject(parent) {}

void DaloChat::setMessages(const QList<Message>& messages) {
    if (Observable::set(messages_, messages)) Q_EMIT changed();
}

void DaloChat::setBusy(bool busy) {
    if (Observable::set(busy_, busy)) Q_EMIT changed();
}

void DaloChat::setProblem(const std::optional<QString>& problem) {
    if (Observable::set(problem_, problem)) Q_EMIT changed();
}

void DaloChat::send(const QString& text, Account& account, const std::optional<Note>& note) {
    const QString question = text.trimmed();
    // A refused send changes nothing: the last problem stays and no message is added.
    if (question.isEmpty() || busy_) return;
    setProblem(std::nullopt);
    messages_.append(Message{QUuid::createUuid(), QStringLiteral("user"), question});
    const Message answer{QUuid::createUuid(), QStringLiteral("assistant"), {}};
    messages_.append(answer);
    // Both messages were appended directly, past setMessages(), so one signal is sent by hand for
    // the two.
    Q_EMIT changed();
    setBusy(true);

    // The last messages before the new answer. An answer stopped a moment ago may still be there, empty,
    // until it has ended: it is no message to send.
    QList<AskEntry> history;
    // The new answer is last, so the walk starts one before it, at the new question, and goes
    // back; prepending keeps the oldest first. Empty messages do not count towards the limit.
    for (qsizetype i = messages_.size() - 2; i >= 0 && history.size() < historyLimit; --i)
        if (!messages_[i].text.isEmpty()) history.prepend(AskEntry{messages_[i].role, messages_[i].text});

    const quint64 current = ++generation;
    // release() gives up the stream's ownership and the parent set next takes it over, so a stream
    // still running is deleted with the chat.
    AnswerStream* stream = account.ask(history, note, Strings::current()).release();
    stream->setParent(this);
    connect(stream, &AnswerStream::piece, this,
            [this, id = answer.id](const QString& piece) { take(id, piece); });
    connect(stream, &AnswerStream::ended, this,
            [this, stream, id = answer.id, current](const std::optional<NetError>& error) {
                // This runs inside the stream's own signal, so the stream may only be deleted once
                // control is back in the event loop.
                stream->deleteLater();
                finish(id, current, error);
            });
    task = stream;
}

void DaloChat::stop() {
    if (task) task->cancel();
    // Busy ends at once, without waiting for the stream, so a new question can be sent while the
    // cancelled one is still winding down.
    setBusy(false);
}

qsizetype DaloChat::indexOf(const QUuid& id) const {
    // Searched from the end, where a running answer usually is.
    for (qsizetype i = messages_.size() - 1; i >= 0; --i)
        if (messages_[i].id == id) return i;
    return -1;
}

void DaloChat::take(const QUuid& answer, const QString& piece) {
    const qsizetype at = indexOf(answer);
    if (at < 0) return; // the conversation was cleared meanwhile
    messages_[at].text += piece;
    Q_EMIT changed();
}

void DaloChat::finish(const QUuid& answer, quint64 ended, const std::optional<NetError>& error) {
    // If question 3 was stopped and question 4 sent, the end of 3 arrives with 3 against a
    // generation of 4: it may only clear away its empty answer.
    const bool current = ended == generation;
    const qsizetype at = indexOf(answer);
    if (at >= 0) {
        const bool empty = messages_[at].text.isEmpty();
        if (empty) {
            messages_.removeAt(at);
            Q_EMIT changed();
        }
        // An error outranks an empty answer, and text received before the error stays. When the
        // answer is no longer in the list, no problem is shown, but busy is still cleared below.
        if (current) {
            if (error)
                setProblem(sentence(*error, Strings::current()));
            else if (empty)
                setProblem(nothingToSay(Strings::current()));
        }
    }
    if (current) setBusy(false);
}

QString DaloChat::nothingToSay(Lang lang) {
    return Strings::text(QStringLiteral("Dalo had nothing to say. Ask again."), lang);
}

QString DaloChat::sentence(const NetError& error, Lang lang) {
    const auto say = [lang](const QString& english) { return Strings::text(english, lang); };
    switch (error.kind()) {
    case NetError::Kind::refused:
        if (error.code() == u"limit")
            // Built with the web site's host first, then looked up: the Arabic row names the same host.
            return say(QStringLiteral("You have used today's questions. More come tomorrow, or upgrade on ") +
                       Endpoints::builtIn().site.host() + u'.');
        if (error.code() == u"unavailable")
            return say(QStringLiteral("Dalo is resting for now. Try again later."));
        // A refusal with another code gets the general sentence at the end.
        break;
    case NetError::Kind::offline:
        return say(QStringLiteral("Dalo needs the internet. Check the connection and ask again."));
    case NetError::Kind::signedOut:
        return say(QStringLiteral("Sign in to ask Dalo."));
    case NetError::Kind::server:
    case NetError::Kind::bad:
        break;
    }
    return say(QStringLiteral("Dalo had a problem answering. Ask again."));
}
