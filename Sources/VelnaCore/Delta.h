#pragma once
// The editor's form of a note body: a flat list of text runs, one line after another, each run with a small
// map of attributes. Lines end at "\n"; the attributes of the run holding the "\n" belong to the line.

#include "JSON.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

// The value of one delta attribute.
class AttrValue {
public:
    AttrValue(const QString& s) : v(s) {}
    AttrValue(const char* s) : v(QString::fromUtf8(s)) {}
    AttrValue(double n) : v(n) {}
    AttrValue(int n) : v(double(n)) {}
    AttrValue(bool b) : v(b) {}

    // From a JSON bool, number or string; nothing for an array, object or null.
    static std::optional<AttrValue> fromJSON(const JSON& json);
    JSON json() const;

    std::optional<QString> string() const;
    std::optional<double> number() const;
    std::optional<bool> boolean() const;
    const QString* stringPtr() const { return std::get_if<QString>(&v); }

    // Same case and equal payload: texts by canonical equivalence, numbers by IEEE equality.
    friend bool operator==(const AttrValue& a, const AttrValue& b);

private:
    std::variant<QString, double, bool> v;
};

// Keys are compared by content; the map's order is only there to make iteration deterministic.
using DeltaAttrs = QMap<QString, AttrValue>;

struct DeltaOp {
    QString i;
    DeltaAttrs a;

    DeltaOp() = default;
    DeltaOp(const QString& text, const DeltaAttrs& attrs = {}) : i(text), a(attrs) {}

    friend bool operator==(const DeltaOp& x, const DeltaOp& y);
};

struct NativeDoc {
    QList<DeltaOp> ops;
    // The document node's own attrs; compared with key order.
    std::optional<JSONObject> docAttrs;

    // The texts of all ops, back to back.
    QString plain() const;

    friend bool operator==(const NativeDoc& x, const NativeDoc& y) = default;
};
