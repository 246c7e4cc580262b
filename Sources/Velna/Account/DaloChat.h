#pragma once
// The study assistant's one conversation, in memory only: nothing of it is stored anywhere.

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class DaloChat : public QObject {
    Q_OBJECT
public:
    struct Message {
        QUuid id = QUuid::createUuid();
        QString role; // "user" for a question, "assistant" for an answer
        QString text; // the question as sent, or the answer as received so far

        friend bool operator==(const Message& a, const Message& b);
    };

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

    // Cancels the running answer, if any, and clears busy; the conversation stays as it is.
    void stop();

Q_SIGNALS:
    void changed();

private:
    QList<Message> messages_;
    bool busy_ = false;
    std::optional<QString> problem_;
    // Cancels the task producing the current or last answer; empty until the first question is sent.
    std::function<void()> cancelTask;
};
