#pragma once
// Text helpers shared by Markdown export and import.

#include <QString>

namespace MarkdownText {

// Horizontal white space: tab and the space separators (not line breaks).
inline bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

inline QString trimHorizontal(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace MarkdownText
