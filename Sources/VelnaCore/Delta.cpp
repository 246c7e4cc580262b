/*
 * Conversions and comparisons behind the runs of a note body. A JSON scalar becomes an AttrValue
 * and goes back through the same variant, and two runs are equal when their texts and their
 * attribute maps are.
 */
#include "Delta.h"

std::optional<AttrValue> AttrValue::fromJSON(const JSON& json) {
    switch (json.kind()) {
    case JSON::Kind::Bool:
        return AttrValue(*json.boolean());
    case JSON::Kind::Number:
        return AttrValue(*json.number());
    case JSON::Kind::String:
        return AttrValue(*json.stringPtr());
    default:
        return std::nullopt;
    }
}

JSON AttrValue::json() const {
    return std::visit([](const auto& x) { return JSON(x); }, v);
}

std::optional<QString> AttrValue::string() const {
    if (auto s = std::get_if<QString>(&v)) return *s;
    return std::nullopt;
}

std::optional<double> AttrValue::number() const {
    if (auto n = std::get_if<double>(&v)) return *n;
    return std::nullopt;
}

std::optional<bool> AttrValue::boolean() const {
    if (auto b = std::get_if<bool>(&v)) return *b;
    return std::nullopt;
}

bool operator==(const AttrValue& a, const AttrValue& b) {
    // The case is compared first, so the number 1 never equals true and std::get below cannot
    // throw.
    if (a.v.index() != b.v.index()) return false;
    if (auto s = std::get_if<QString>(&a.v)) return sameText(*s, std::get<QString>(b.v));
    return a.v == b.v;
}

bool operator==(const DeltaOp& x, const DeltaOp& y) {
    return sameText(x.i, y.i) && x.a == y.a;
}

QString NativeDoc::plain() const {
    QString out;
    // Attributes play no part here; line breaks come along because they are ordinary characters of
    // the runs.
    for (const DeltaOp& op : ops)
        out += op.i;
    return out;
}
