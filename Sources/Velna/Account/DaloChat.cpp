#include "DaloChat.h"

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

void DaloChat::stop() {
    if (cancelTask) cancelTask();
    setBusy(false);
}
