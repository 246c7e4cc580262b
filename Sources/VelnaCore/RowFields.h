#pragma once
// Small helpers shared by the records' row forms: optional fields written as null, read leniently.

#include "JSON.h"
#include "Model.h"

#include <QStringList>

#include <cmath>
#include <optional>

inline JSON orNull(const std::optional<QString>& text) {
    return text ? JSON(*text) : JSON();
}
inline JSON orNull(const std::optional<double>& number) {
    return number ? JSON(*number) : JSON();
}

inline bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameText(*a, *b);
}

inline bool sameTexts(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameText(a[i], b[i])) return false;
    return true;
}

// Reads one row: every getter gives nothing when the key is missing or holds another kind of value.
struct RowReader {
    const JSONObject& o;

    std::optional<QString> text(const char* key) const {
        const JSON* v = o.find(QLatin1String(key));
        const QString* s = v ? v->stringPtr() : nullptr;
        return s ? std::optional<QString>(*s) : std::nullopt;
    }
    // A number too large to be finite counts as missing: the writer could only put null in its place, and
    // what a reader takes must write back as a row that reads as the same record.
    std::optional<double> number(const char* key) const {
        const JSON* v = o.find(QLatin1String(key));
        const auto x = v ? v->number() : std::nullopt;
        return x && std::isfinite(*x) ? x : std::nullopt;
    }
    std::optional<qint64> whole(const char* key) const {
        const auto x = number(key);
        return x ? wholeNumber(*x) : std::nullopt;
    }
};
