#pragma once
// What the editor model test holds a key to, and what a reopened note must equal: the characters of a note
// counted, the bounds a step keeps them in, and a note's ops as the writer sees them.

#include "Codec.h"
#include "EditorTesting.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>

namespace EditorModelOracle {

// Text is counted by UTF-16 unit; object characters (rules, carried blocks, atoms), paragraph ends and line
// breaks are the editor's own and are not counted.
using Counts = QHash<char16_t, int>;

inline Counts counts(const QString& text) {
    Counts out;
    for (const QChar c : text)
        if (c != QChar(Codec::object) && c != u'\n' && c != QChar::ParagraphSeparator &&
            c != QChar::LineSeparator)
            ++out[c.unicode()];
    return out;
}

// The document's characters at their positions: each paragraph's text and one "\n" for its end.
inline QString textOf(const QTextDocument& doc) {
    QString out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        out += block.text() + u'\n';
    return out;
}

inline QString shown(const QString& text) {
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar(Codec::object)
                   ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                   : QString(c);
    return out;
}

// The typed shortcuts that turn a body paragraph into another kind, taking their text.
inline const QStringList shortcutTexts{"- ", "* ",  "1. ",  "[] ", "[ ] ", "[x] ",
                                       "# ", "## ", "### ", "> ",  "``` "};

// What a step may do to the note's characters: remove at most `mayLose`, add at least `mustAdd` and at most
// `mayAdd`. `free` steps (undo, redo) are not checked.
struct Bound {
    QString mayLose;
    QString mustAdd;
    QString mayAdd;
    bool free = false;
    // Where the caret must end: where the text after it (Backspace) or before it (Delete) is what it was.
    enum class Caret { anywhere, beforeTheRest, afterTheStart } caret = Caret::anywhere;
};

inline Bound withCaret(Bound b, Bound::Caret caret) {
    b.caret = caret;
    return b;
}

// Text as far as the caret rules look: paragraph ends, line breaks and object characters move or go with
// the paragraphs around them.
inline QString squeezed(QString text) {
    text.remove(u'\n');
    text.remove(QChar::LineSeparator);
    text.remove(QChar(Codec::object));
    return text;
}

inline Bound keeps() {
    return Bound();
}
inline Bound losing(const QString& lost) {
    Bound b;
    b.mayLose = lost;
    return b;
}
inline Bound changing(const QString& lost, const QString& mustAdd, const QString& mayAdd) {
    Bound b = losing(lost);
    b.mustAdd = mustAdd;
    b.mayAdd = mayAdd;
    return b;
}
inline Bound unchecked() {
    Bound b;
    b.free = true;
    return b;
}

// The ops as the writer sees them. The title line as the note keeps it (one line, trimmed). Of the kept
// paragraph attributes only a paragraph's own direction counts: the rest (group numbers, node ids, a
// quote's, list's or code block's attributes on its lines) is the store's bookkeeping. A depth shows on
// list items only, a tick on check items only, a carried block on its own line only, marks on text but
// not on a line break.
inline QList<DeltaOp> visible(const QList<DeltaOp>& ops, const QString& title) {
    QList<DeltaOp> out;
    const auto add = [&out](const QString& text, const DeltaAttrs& a) {
        if (!out.isEmpty() && out.last().a == a)
            out.last().i += text;
        else
            out.append(DeltaOp(text, a));
    };
    qsizetype from = 0;
    if (!ops.isEmpty() && ops.first().a == EditorTesting::title) {
        while (from < ops.size() && !ops[from].i.contains(u'\n'))
            ++from;
        out.append(DeltaOp(title + "\n", EditorTesting::title));
        ++from;
        // A note of a title alone is kept with one empty body line.
        if (from == ops.size()) out.append(DeltaOp("\n"));
    }
    for (qsizetype i = from; i < ops.size(); ++i) {
        DeltaAttrs a = ops[i].a;
        const auto k = a.constFind(QStringLiteral("k"));
        const QString kind = k != a.cend() && k->stringPtr() ? *k->stringPtr() : QString();
        if (const auto pa = a.constFind(QStringLiteral("pa")); pa != a.cend()) {
            const std::optional<JSON> parsed = pa->stringPtr() ? JSON::parse(*pa->stringPtr()) : std::nullopt;
            a.remove(QStringLiteral("pa"));
            // The paragraph's own direction; a code line's attributes are its block's.
            for (const char* key : {"p", "li"}) {
                const std::optional<JSON> dir = parsed ? (*parsed)[key] : std::nullopt;
                const std::optional<JSON> value = dir ? (*dir)["dir"] : std::nullopt;
                if (kind != "mono" && value && value->stringPtr()) a.insert("dir", *value->stringPtr());
            }
        }
        if (kind != "bullet" && kind != "number" && kind != "check") a.remove(QStringLiteral("n"));
        if (kind != "check") a.remove(QStringLiteral("c"));
        if (kind != "x") a.remove(QStringLiteral("x"));
        DeltaAttrs unmarked = a;
        for (const char* key : {"b", "i", "u", "s", "l", "f", "h", "pm"})
            unmarked.remove(key);
        const QString& text = ops[i].i;
        for (qsizetype at = 0; at < text.size();) {
            const bool lineBreak = text.at(at) == QChar::LineSeparator;
            qsizetype end = at;
            while (end < text.size() && (text.at(end) == QChar::LineSeparator) == lineBreak)
                ++end;
            add(text.mid(at, end - at), lineBreak ? unmarked : a);
            at = end;
        }
    }
    return out;
}

inline QString describe(const QList<DeltaOp>& ops, qsizetype i) {
    if (i >= ops.size()) return QStringLiteral("(none)");
    QString out = "\"" + shown(ops[i].i) + "\"";
    for (auto it = ops[i].a.cbegin(); it != ops[i].a.cend(); ++it)
        out += " " + it.key() + "=" + it.value().json().text();
    return out;
}

} // namespace EditorModelOracle
