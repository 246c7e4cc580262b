#pragma once
// The keys the menu commands bind, named once. The menus bind these sequences and every hint for them
// (margin, page bar, palette) is made from the same sequence through KeyText, so a hint always names the key
// that works. Ctrl stands where the design has its command key, and Meta where it has its control key.

#include <QKeySequence>

namespace Shortcuts {

inline QKeySequence keys(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    return QKeySequence(QKeyCombination(modifiers, key));
}
inline QKeySequence ctrl(Qt::Key key) {
    return keys(Qt::ControlModifier, key);
}
inline QKeySequence ctrlShift(Qt::Key key) {
    return keys(Qt::ControlModifier | Qt::ShiftModifier, key);
}

inline QKeySequence settings() {
    return ctrl(Qt::Key_Comma);
}
inline QKeySequence quit() {
    return ctrl(Qt::Key_Q);
}

inline QKeySequence newNote() {
    return ctrl(Qt::Key_N);
}
inline QKeySequence newFolder() {
    return ctrlShift(Qt::Key_N);
}
inline QKeySequence importNotes() {
    return ctrlShift(Qt::Key_I);
}
inline QKeySequence exportMarkdown() {
    return ctrlShift(Qt::Key_E);
}

inline QKeySequence toggleMargin() {
    return keys(Qt::ControlModifier | Qt::MetaModifier, Qt::Key_S);
}

inline QKeySequence find() {
    return ctrl(Qt::Key_K);
}
inline QKeySequence findOther() {
    return ctrlShift(Qt::Key_F);
}
inline QKeySequence home() {
    return ctrl(Qt::Key_1);
}
inline QKeySequence library() {
    return ctrl(Qt::Key_2);
}
inline QKeySequence flashcards() {
    return ctrl(Qt::Key_3);
}
inline QKeySequence back() {
    return ctrl(Qt::Key_BracketLeft);
}
inline QKeySequence forward() {
    return ctrl(Qt::Key_BracketRight);
}
inline QKeySequence askDalo() {
    return ctrl(Qt::Key_J);
}
inline QKeySequence studyDueCards() {
    return ctrlShift(Qt::Key_R);
}

inline QKeySequence bold() {
    return ctrl(Qt::Key_B);
}
inline QKeySequence italic() {
    return ctrl(Qt::Key_I);
}
inline QKeySequence underline() {
    return ctrl(Qt::Key_U);
}
inline QKeySequence strikethrough() {
    return ctrlShift(Qt::Key_X);
}

} // namespace Shortcuts
