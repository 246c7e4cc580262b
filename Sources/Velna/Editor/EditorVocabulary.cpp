/*
 * Turns kinds and short keys into numbers and back by position alone: a kind is its index in raws,
 * a key its place in Keys::all. The tables must keep the order of Kind::Value and of the Prop
 * enum, or names and properties stop matching.
 */
#include "EditorVocabulary.h"

#include <array>

namespace {

constexpr std::array<QStringView, 15> raws{u"title", u"heading", u"subheading", u"h4",     u"h5",
                                           u"h6",    u"body",    u"bullet",     u"number", u"check",
                                           u"quote", u"mono",    u"rule",       u"x",      u"heading1"};

} // namespace

std::optional<Kind> Kind::fromRawValue(QStringView raw) {
    for (size_t i = 0; i < raws.size(); ++i)
        if (raws[i] == raw) return Kind(Value(i));
    return std::nullopt;
}

QString Kind::rawValue() const {
    return raws[value_].toString();
}

namespace Keys {

const QStringList& block() {
    static const QStringList keys{"k", "n", "c", "pa", "x"};
    return keys;
}

const QStringList& inlines() {
    static const QStringList keys{"b", "i", "u", "s", "l", "f", "h", "pm", "io"};
    return keys;
}

const QStringList& all() {
    static const QStringList keys = block() + inlines();
    return keys;
}

int property(QStringView key) {
    // With "c" at index 2 the result is Prop::kind + 2, which is Prop::ticked.
    const qsizetype index = all().indexOf(key);
    return index < 0 ? -1 : Prop::kind + int(index);
}

bool isBlockKey(QStringView key) {
    return block().contains(key);
}

} // namespace Keys
