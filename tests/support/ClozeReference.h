#pragma once
// The cloze pattern run by a backtracking engine: what the linear scanner must agree with. Slow on hostile
// lines, so only for short ones.

#include "Cloze.h"

#include <QRegularExpression>
#include <QString>

inline const QRegularExpression& clozeReference() {
    static const QRegularExpression re(QStringLiteral(R"(\{\{c(\d+)::(.+?)(?:::(.+?))?\}\})"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

inline QList<Cloze::Match> clozeReferenceMatches(const QString& line) {
    QList<Cloze::Match> out;
    auto it = clozeReference().globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        const auto span = [&](int g) { return Cloze::Span{m.capturedStart(g), m.capturedEnd(g)}; };
        Cloze::Match c{span(0), span(1), span(2), std::nullopt};
        if (m.capturedStart(3) >= 0) c.hint = span(3);
        out.append(c);
    }
    return out;
}
