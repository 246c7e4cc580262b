#pragma once
// The study assistant's one conversation, in memory only: nothing of it is stored anywhere. It runs one
// answer at a time and streams it into the conversation piece by piece; every way an answer can fail
// becomes one sentence for the problem line. Main thread only.

#include "Model.h"
#include "NetError.h"
#include "Strings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class Account;
class AnswerStream;

class DaloChat : public QObject {
    Q_OBJECT
public:
    struct Message {
        QUuid id = QUuid::createUuid();
        QString role; // "user" for a question, "assistant" for an answer
        QString text; // the question as sent, or the answer as received so far

        friend bool operator==(const Message& a, const Message& b);
    };

    // How many messages of the conversation go with a question, the question included.
    static constexpr int historyLimit = 20;

    explicit DaloChat(QObject* parent = nullptr);

    // Oldest first.
    const QList<Message>& messages() const { return messages_; }
    void setMessages(const QList<Message>& messages);
    // An answer is being produced; new questions are refused meanwhile.
    bool busy() const { return busy_; }
    void setBusy(bool busy);
    // The sentence shown under the conversation after an answer failed or came back empty.
    const std::optional<QString>& problem() const { return problem_; }
    void setProblem(const std::optional<QString>& problem);

    // Asks the question (trimmed) with the last messages before it, about the note if one is given: nothing
    // when it is empty or an answer is running. The question and an empty answer join the conversation, and
    // the answer fills in as it arrives.
    void send(const QString& text, Account& account, const std::optional<Note>& note);
    // Stops the running answer, if any, and clears busy; the conversation stays as it is. The answer ends
    // shortly after with what it got: an answer with no text yet is removed, with the nothing-to-say
    // sentence.
    void stop();

    // The problem sentences, in `lang`.
    static QString nothingToSay(Lang lang);
    static QString sentence(const NetError& error, Lang lang);

Q_SIGNALS:
    void changed();

private:
    // Each answer touches only its own message, and busy and problem only while it is the latest answer, so
    // an answer stopped and replaced cannot disturb the next one.
    void take(const QUuid& answer, const QString& piece);
    void finish(const QUuid& answer, quint64 generation, const std::optional<NetError>& error);
    qsizetype indexOf(const QUuid& id) const;

    QList<Message> messages_;
    bool busy_ = false;
    std::optional<QString> problem_;
    // The stream of the current or last answer; it deletes itself once it has ended.
    QPointer<AnswerStream> task;
    quint64 generation = 0; // of the latest answer
};
