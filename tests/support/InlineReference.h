/*
 * Splits a text into JSON text nodes, each with at most one mark, by walking the pattern's matches
 * in order. Text between matches is added unmarked, and the inside of a match is taken as it
 * stands, so marks within marks are not looked for.
 */
#pragma once
// Markdown's inline pattern as a regular expression, searched left to right: the linear scanner must find
// the same spans. Slow on hostile lines, so only for short ones.

#include "JSON.h"

#include <QRegularExpression>
#include <QString>

inline JSONArray inlineByPattern(const QString& text) {
    using namespace Qt::StringLiterals;
    const QString any = u"[^\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s;
    const QString space = u"\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}"_s;
    QString source =
        u"(\\*\\*(.+?)\\*\\*)|(~~(.+?)~~)|(`(.+?)`)|(\\[([^\\]]+)\\]\\(([^)\\s]+)\\))|(\\*(.+?)\\*)|(_(.+?)_)"_s;
    // The space list has no brackets because \s occurs only inside a character class; the other
    // text brings its own.
    source.replace(u"\\s"_s, space).replace(u"."_s, any);
    static const QRegularExpression re(source, QRegularExpression::UseUnicodePropertiesOption);
    const QString marks[] = {u"bold"_s, u"strike"_s, u"code"_s, u"link"_s, u"italic"_s, u"italic"_s};
    // The link uses two inner groups, 8 for its text and 9 for its address, so italic continues at
    // 11.
    const int inner[] = {2, 4, 6, 8, 11, 13};
    JSONArray nodes;
    auto add = [&](const QString& t, const JSONArray& m) {
        if (t.isEmpty()) return;
        JSONObject node{{u"type"_s, "text"}};
        if (!m.isEmpty()) node.set(u"marks"_s, m);
        node.set(u"text"_s, t);
        nodes << node;
    };
    qsizetype last = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        add(text.mid(last, m.capturedStart() - last), {});
        for (int k = 0; k < 6; ++k) {
            if (m.capturedStart(inner[k]) < 0) continue;
            JSONObject mark{{u"type"_s, marks[k]}};
            if (k == 3) mark.set(u"attrs"_s, JSONObject{{u"href"_s, m.captured(9)}, {u"title"_s, JSON()}});
            add(m.captured(inner[k]), JSONArray{mark});
            break;
        }
        // In "a **b** c" the match ends at 7, so the tail added after the loop is " c".
        last = m.capturedEnd();
    }
    add(text.mid(last), {});
    return nodes;
}
