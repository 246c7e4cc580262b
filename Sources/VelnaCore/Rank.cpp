#include "Rank.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace {

int digitValue(char16_t u) {
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'Z') return u - u'A' + 10;
    if (u >= u'a' && u <= u'z') return u - u'a' + 36;
    return 0;
}

// The value of each character of a key; a character that is not one of the digits counts as 0.
std::vector<int> valuesOf(const QString& key) {
    std::vector<int> values;
    values.reserve(size_t(key.size()));
    bool printableAscii = true;
    for (const QChar c : key)
        printableAscii = printableAscii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (printableAscii) { // each unit is a character of its own
        for (const QChar c : key)
            values.push_back(digitValue(c.unicode()));
        return values;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, key);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end >= 0; end = characters.toNextBoundary()) {
        values.push_back(end - start == 1 ? digitValue(key[start].unicode()) : 0);
        start = end;
    }
    return values;
}

} // namespace

QString Rank::between(const std::optional<QString>& lower, const std::optional<QString>& upper) {
    const std::vector<int> low = lower ? valuesOf(*lower) : std::vector<int>();
    const std::vector<int> high = upper ? valuesOf(*upper) : std::vector<int>();
    bool upperInForce = upper.has_value();
    QString result;
    for (size_t i = 0;; ++i) {
        const int l = i < low.size() ? low[i] : 0;
        const int h = upperInForce && i < high.size() ? high[i] : base;
        if (l == h) {
            result.append(QLatin1Char(digits[l]));
            continue;
        }
        if (h - l >= 2) {
            result.append(QLatin1Char(digits[l + (h - l) / 2]));
            return result;
        }
        result.append(QLatin1Char(digits[l]));
        if (i + 1 >= low.size()) { // no lower key, or nothing of it after this position
            result.append(QLatin1Char(digits[base / 2]));
            return result;
        }
        upperInForce = false;
    }
}
