#include "EditorLink.h"

#include <QTextCursor>

EditorLink::EditorLink(QObject* parent) : QObject(parent) {}

template <typename T> void EditorLink::assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Q_EMIT changed();
}

void EditorLink::setStatus(Status status) {
    assign(status_, status);
}

void EditorLink::setHeadings(const QList<Heading>& headings) {
    assign(headings_, headings);
}

void EditorLink::setCurrent(std::optional<int> current) {
    assign(current_, current);
}

void EditorLink::setPastTitle(bool pastTitle) {
    assign(pastTitle_, pastTitle);
}

void EditorLink::setWords(int words) {
    assign(words_, words);
}

void EditorLink::setLoadedJSON(const std::optional<QString>& loadedJSON) {
    assign(loadedJSON_, loadedJSON);
}

void EditorLink::setSelection(Range selection) {
    assign(selection_, selection);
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
