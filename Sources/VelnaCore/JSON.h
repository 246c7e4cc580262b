#pragma once
// The JSON value every row, body and backend reply passes through. Objects keep insertion order so that
// writing the same value twice gives the same text byte for byte; parsing yields a value or nothing.

#include "JSONList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <utility>

class JSON;
class JSONObject;
using JSONArray = JSONList<JSON>;

class JSON {
public:
    enum class Kind : unsigned char { Bool, Number, String, Array, Object, Null };

    JSON() noexcept {} // null
    JSON(std::nullptr_t) noexcept {}
    JSON(bool b) noexcept : k(Kind::Bool) { u.b = b; }
    JSON(double n) noexcept : k(Kind::Number) { u.n = n; }
    JSON(int n) noexcept : JSON(double(n)) {}
    JSON(qint64 n) noexcept : JSON(double(n)) {}
    JSON(long n) noexcept : JSON(double(n)) {} // qsizetype and std::int64_t on LP64 systems
    JSON(const QString& s) : k(Kind::String) { new (u.bytes) QString(s); }
    JSON(QString&& s) noexcept : k(Kind::String) { new (u.bytes) QString(std::move(s)); }
    JSON(const char* s) : JSON(QString::fromUtf8(s)) {}
    JSON(const JSONArray& a);
    JSON(const JSONObject& o);
    JSON(JSONArray&& a) noexcept;
    JSON(JSONObject&& o) noexcept;

    JSON(const JSON& other);
    JSON(JSON&& other) noexcept { take(other); }
    JSON& operator=(const JSON& other);
    JSON& operator=(JSON&& other) noexcept;
    ~JSON() {
        if (shared()) release();
    }

    Kind kind() const { return k; }
    bool isNull() const { return k == Kind::Null; }
    bool isObject() const { return k == Kind::Object; }

    // Each gives nothing when the value is of another case.
    std::optional<bool> boolean() const { return k == Kind::Bool ? std::optional<bool>(u.b) : std::nullopt; }
    std::optional<double> number() const {
        return k == Kind::Number ? std::optional<double>(u.n) : std::nullopt;
    }
    std::optional<QString> string() const;
    std::optional<JSONArray> array() const;
    std::optional<JSONObject> object() const;

    // Borrowing forms of the above, for hot loops; null when the value is of another case.
    const QString* stringPtr() const { return k == Kind::String ? as<QString>() : nullptr; }
    const JSONArray* arrayPtr() const { return k == Kind::Array ? as<JSONArray>() : nullptr; }
    const JSONObject* objectPtr() const { return k == Kind::Object ? as<JSONObject>() : nullptr; }

    // For an object, the value under the key; otherwise nothing.
    std::optional<JSON> operator[](const QString& key) const;

    // The compact text (no whitespace).
    QString text() const;
    void write(QString& into) const;

    // The whole text as one value, or nothing. Nesting deeper than maxDepth gives nothing.
    static std::optional<JSON> parse(const QString& text);
    static constexpr int maxDepth = 512;

    static QString format(double x);
    static void quote(const QString& s, QString& into);

    friend bool operator==(const JSON& a, const JSON& b);

private:
    // A text, an array and an object are each three words held in place (a Qt text, or a list: see JSONList.h):
    // a value costs no allocation of its own and a copy only counts a reference.
    static constexpr size_t payloadWords = sizeof(QString) / sizeof(std::uint64_t);
    union Payload {
        alignas(void*) unsigned char bytes[sizeof(QString)];
        std::uint64_t words[payloadWords];
        bool b;
        double n;
    } u;

    Kind k = Kind::Null;

    friend class JSONParser; // builds payloads in place

    bool shared() const {
        return unsigned(k) - unsigned(Kind::String) <= unsigned(Kind::Object) - unsigned(Kind::String);
    }
    template <class T> const T* as() const { return std::launder(reinterpret_cast<const T*>(u.bytes)); }
    template <class T> T* as() { return std::launder(reinterpret_cast<T*>(u.bytes)); }
    void release() noexcept;
    void take(JSON& other) noexcept; // moves other's payload in; other keeps nothing to release
    void copyScalar(const JSON& other) noexcept;
};
Q_DECLARE_TYPEINFO(JSON, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(JSONArray, Q_RELOCATABLE_TYPE);

class JSONObject {
public:
    using Pair = std::pair<QString, JSON>;
    using Pairs = JSONList<Pair>;

    JSONObject() = default;
    // Applies each pair through the key setter: a repeated key keeps its first position and its last value.
    JSONObject(std::initializer_list<Pair> pairs);
    explicit JSONObject(const Pairs& pairs); // from a Qt list too

    const Pairs& pairs() const { return ps; }
    qsizetype count() const { return ps.size(); }
    bool isEmpty() const { return ps.isEmpty(); }
    QStringList keys() const;

    // Read: the value of the first pair whose key is canonically equivalent to the key.
    std::optional<JSON> operator[](const QString& key) const;
    const JSON* find(const QString& key) const;
    // The same for a name written in the code, without making a Qt text of it where a key has its units.
    const JSON* find(QLatin1String key) const;
    // Write: a value replaces in place or appends; nothing removes the pair.
    void set(const QString& key, const std::optional<JSON>& value);

    bool sameContent(const JSONObject& other) const;
    friend bool operator==(const JSONObject& a, const JSONObject& b);

private:
    friend class JSONParser; // builds pairs directly, keeping keys unique itself
    Pairs ps;
};
Q_DECLARE_TYPEINFO(JSONObject::Pairs, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(JSONObject, Q_RELOCATABLE_TYPE);

// Canonical equivalence of two texts: code units first, NFC only when they differ and could still be
// equivalent.
bool sameText(const QString& a, const QString& b);

// MARK: - Payload handling, inline: values are copied and moved in every hot loop.

inline JSON::JSON(const JSONArray& a) : k(Kind::Array) {
    new (u.bytes) JSONArray(a);
}
inline JSON::JSON(const JSONObject& o) : k(Kind::Object) {
    new (u.bytes) JSONObject(o);
}
inline JSON::JSON(JSONArray&& a) noexcept : k(Kind::Array) {
    new (u.bytes) JSONArray(std::move(a));
}
inline JSON::JSON(JSONObject&& o) noexcept : k(Kind::Object) {
    new (u.bytes) JSONObject(std::move(o));
}

inline JSON::JSON(const JSON& other) : k(other.k) {
    switch (k) {
    case Kind::String:
        new (u.bytes) QString(*other.as<QString>());
        break;
    case Kind::Array:
        new (u.bytes) JSONArray(*other.as<JSONArray>());
        break;
    case Kind::Object:
        new (u.bytes) JSONObject(*other.as<JSONObject>());
        break;
    default:
        copyScalar(other);
    }
}

// A bool or a number copies only its own word: reading more would read bytes never written.
inline void JSON::copyScalar(const JSON& other) noexcept {
    if (k == Kind::Bool)
        u.b = other.u.b;
    else if (k == Kind::Number)
        u.n = other.u.n;
}

inline void JSON::release() noexcept {
    switch (k) {
    case Kind::String:
        as<QString>()->~QString();
        break;
    case Kind::Array:
        as<JSONArray>()->~JSONArray();
        break;
    case Kind::Object:
        as<JSONObject>()->~JSONObject();
        break;
    default:
        break;
    }
}

// Qt's texts and the lists are relocatable: their three words may be moved by copying, as Qt's own
// containers do. A source that held one is left null, so it never releases what it held.
inline void JSON::take(JSON& other) noexcept {
    k = other.k;
    if (shared()) {
        // Word by word: a payload written a word at a time just before reads back without a stall.
        for (size_t i = 0; i < payloadWords; ++i)
            u.words[i] = other.u.words[i];
        other.k = Kind::Null;
    } else {
        copyScalar(other);
    }
}

inline JSON& JSON::operator=(const JSON& other) {
    if (this != &other) {
        JSON copy(other);
        if (shared()) release();
        take(copy);
    }
    return *this;
}

inline JSON& JSON::operator=(JSON&& other) noexcept {
    if (this != &other) {
        if (shared()) release();
        take(other);
    }
    return *this;
}
