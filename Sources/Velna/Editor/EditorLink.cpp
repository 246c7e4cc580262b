#include "EditorLink.h"

#include "Observable.h"

#include <QTextCursor>

EditorLink::EditorLink(QObject* parent) : QObject(parent) {}

void EditorLink::setStatus(Status status) {
    if (Observable::set(status_, status)) Q_EMIT changed();
}

void EditorLink::setHeadings(const QList<Heading>& headings) {
    if (Observable::set(headings_, headings)) Q_EMIT changed();
}

void EditorLink::setCurrent(std::optional<int> current) {
    if (Observable::set(current_, current)) Q_EMIT changed();
}

void EditorLink::setPastTitle(bool pastTitle) {
    if (Observable::set(pastTitle_, pastTitle)) Q_EMIT changed();
}

void EditorLink::setWords(int words) {
    if (Observable::set(words_, words)) Q_EMIT changed();
}

void EditorLink::setLoadedJSON(const std::optional<QString>& loadedJSON) {
    if (Observable::set(loadedJSON_, loadedJSON)) Q_EMIT changed();
}

void EditorLink::setSelection(Range selection) {
    if (Observable::set(selection_, selection)) Q_EMIT changed();
}

void EditorLink::setText(QTextEdit* text) {
    if (text_ == text) return;
    text_ = text;
    Q_EMIT changed();
}

void EditorLink::reload() {
    Range caret;
    if (text_) {
        const QTextCursor cursor = text_->textCursor();
        caret = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
    setSelection(caret);
    ++epoch_;
    Q_EMIT changed();
}
