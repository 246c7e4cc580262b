/*
 * Holds a chat's state, with setters that signal only on a real change.
 */
#include "DaloChat.h"

#include "JSON.h"

// setMessages() compares whole lists through this.
bool operator==(const DaloChat::Message& a, const DaloChat::Message& b) {
    return a.id == b.id && a.role == b.role && sameText(a.text, b.text);
}

DaloChat::DaloChat(QObject* parent) : QObject(parent) {}

void DaloChat::setMessages(const QList<Message>& messages) {
    if (messages == messages_) return;
    messages_ = messages;
    Q_EMIT changed();
}

void DaloChat::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    Q_EMIT changed();
}

void DaloChat::setProblem(const std::optional<QString>& problem) {
    if (problem == problem_) return;
    problem_ = problem;
    Q_EMIT changed();
}

void DaloChat::stop() {
    // There may be no task to cancel; busy is cleared at once either way.
    if (cancelTask) cancelTask();
    setBusy(false);
}
