#pragma once
// Small arrays and objects come back again and again in a document: marks, attributes, [{"type":"bold"}].
// Values are immutable, so the reader may hand out one it built before instead of building an equal one
// again. Internal to the JSON reader.

#include "JSON.h"
#include "JSONTexts.h"

#include <array>
#include <bit>
#include <cstdint>

namespace jsonrepeats {

// Containers with at most this many elements, each a scalar, a short text or such a container, are shared.
constexpr qsizetype maxCount = 4;

// Whether a value may take part in a shared container.
inline bool isSmall(const JSON& x, bool containerShared) {
    switch (x.kind()) {
    case JSON::Kind::String:
        return x.stringPtr()->size() <= jsontexts::maxLength;
    case JSON::Kind::Array:
    case JSON::Kind::Object:
        return containerShared;
    default:
        return true;
    }
}

inline const void* identityOf(const JSON& x) {
    if (const JSONArray* a = x.arrayPtr()) return a->constData();
    return x.objectPtr()->pairs().constData();
}

inline std::uint64_t hashOf(const QString& s) {
    return jsontexts::hashOf(reinterpret_cast<const char16_t*>(s.constData()), s.size());
}

// Containers inside are compared by identity: a shared container is the only one with its content.
inline std::uint64_t hashOf(const JSON& x) {
    std::uint64_t h = std::uint64_t(x.kind()) * 0x9E3779B97F4A7C15ull;
    switch (x.kind()) {
    case JSON::Kind::Bool:
        return h ^ std::uint64_t(*x.boolean());
    case JSON::Kind::Number:
        return h ^ std::bit_cast<std::uint64_t>(*x.number());
    case JSON::Kind::String:
        return h ^ hashOf(*x.stringPtr());
    case JSON::Kind::Array:
    case JSON::Kind::Object:
        return h ^ std::uint64_t(reinterpret_cast<std::uintptr_t>(identityOf(x)));
    case JSON::Kind::Null:
        return h;
    }
    return h;
}

inline bool sameUnits(const QString& a, const QString& b) {
    return a.size() == b.size() &&
           jsontexts::sameShortUnits(reinterpret_cast<const char16_t*>(a.constData()),
                                     reinterpret_cast<const char16_t*>(b.constData()), a.size());
}

// The same text, not only an equal value: -0 is not 0, and texts match unit for unit.
inline bool identical(const JSON& a, const JSON& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSON::Kind::Bool:
        return *a.boolean() == *b.boolean();
    case JSON::Kind::Number:
        return std::bit_cast<std::uint64_t>(*a.number()) == std::bit_cast<std::uint64_t>(*b.number());
    case JSON::Kind::String:
        return sameUnits(*a.stringPtr(), *b.stringPtr());
    case JSON::Kind::Array:
    case JSON::Kind::Object:
        return identityOf(a) == identityOf(b);
    case JSON::Kind::Null:
        return true;
    }
    return false;
}

inline std::uint64_t mix(std::uint64_t h, std::uint64_t x) {
    return (h ^ x) * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
}

inline std::uint64_t hashOf(const JSON* items, qsizetype count) {
    std::uint64_t h = std::uint64_t(count);
    for (qsizetype i = 0; i < count; ++i)
        h = mix(h, hashOf(items[i]));
    return h ^ 0xA5A5A5A5u;
}

inline std::uint64_t hashOf(const JSONObject::Pair* pairs, qsizetype count) {
    std::uint64_t h = std::uint64_t(count);
    for (qsizetype i = 0; i < count; ++i)
        h = mix(mix(h, hashOf(pairs[i].first)), hashOf(pairs[i].second));
    return h;
}

inline bool sameContent(const JSON& shared, const JSON* items, qsizetype count) {
    const JSONArray* a = shared.arrayPtr();
    if (!a || a->size() != count) return false;
    for (qsizetype i = 0; i < count; ++i)
        if (!identical((*a)[i], items[i])) return false;
    return true;
}

inline bool sameContent(const JSON& shared, const JSONObject::Pair* pairs, qsizetype count) {
    const JSONObject* o = shared.objectPtr();
    if (!o || o->count() != count) return false;
    for (qsizetype i = 0; i < count; ++i) {
        const JSONObject::Pair& pair = o->pairs()[i];
        if (!sameUnits(pair.first, pairs[i].first) || !identical(pair.second, pairs[i].second)) return false;
    }
    return true;
}

// The containers built most lately, per slot. A container is kept only when its content comes by a second
// time, so that one seen once costs no more than its hash.
class RecentContainers {
public:
    struct Found {
        const JSON* value = nullptr; // the kept container with these elements
        JSON* keepIn = nullptr;      // else, where to keep the one about to be built
    };

    template <class Element> Found find(const Element* elements, qsizetype count) {
        const std::uint64_t hash = hashOf(elements, count);
        Slot& slot = table[hash % table.size()];
        if (slot.hash != hash) {
            slot.hash = hash;
            if (!slot.value.isNull()) slot.value = JSON();
            return {};
        }
        if (!slot.value.isNull() && sameContent(slot.value, elements, count)) return {&slot.value, nullptr};
        return {nullptr, &slot.value};
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        JSON value;
    };
    std::array<Slot, 256> table;
};

} // namespace jsonrepeats
