#pragma once
// The JSON value every row, body and backend reply passes through. Objects keep insertion order so that
// writing the same value twice gives the same text byte for byte; parsing yields a value or nothing.

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class JSON;
class JSONObject;
using JSONArray = QList<JSON>;

class JSON {
public:
    enum class Kind { Bool, Number, String, Array, Object, Null };

    JSON() : v(nullptr) {} // null
    JSON(std::nullptr_t) : v(nullptr) {}
    JSON(bool b) : v(b) {}
    JSON(double n) : v(n) {}
    JSON(int n) : v(double(n)) {}
    JSON(qint64 n) : v(double(n)) {}
    JSON(long n) : v(double(n)) {} // qsizetype and std::int64_t on LP64 systems
    JSON(const QString& s) : v(s) {}
    JSON(const char* s) : v(QString::fromUtf8(s)) {}
    JSON(const JSONArray& a);
    JSON(const JSONObject& o);
    JSON(JSONArray&& a);
    JSON(JSONObject&& o);

    Kind kind() const { return Kind(v.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isObject() const { return kind() == Kind::Object; }

    // Each gives nothing when the value is of another case.
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    std::optional<QString> string() const;
    std::optional<JSONArray> array() const;
    std::optional<JSONObject> object() const;

    // Borrowing forms of the above, for hot loops; null when the value is of another case.
    const QString* stringPtr() const { return std::get_if<QString>(&v); }
    const JSONArray* arrayPtr() const;
    const JSONObject* objectPtr() const;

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
    std::variant<bool, double, QString, std::shared_ptr<const JSONArray>, std::shared_ptr<const JSONObject>,
                 std::nullptr_t>
        v;
};

class JSONObject {
public:
    using Pair = std::pair<QString, JSON>;

    JSONObject() = default;
    // Applies each pair through the key setter: a repeated key keeps its first position and its last value.
    JSONObject(std::initializer_list<Pair> pairs);
    explicit JSONObject(const QList<Pair>& pairs);

    const QList<Pair>& pairs() const { return ps; }
    qsizetype count() const { return ps.size(); }
    bool isEmpty() const { return ps.isEmpty(); }
    QStringList keys() const;

    // Read: the value of the first pair whose key is canonically equivalent to the key.
    std::optional<JSON> operator[](const QString& key) const;
    const JSON* find(const QString& key) const;
    // Write: a value replaces in place or appends; nothing removes the pair.
    void set(const QString& key, const std::optional<JSON>& value);

    bool sameContent(const JSONObject& other) const;
    friend bool operator==(const JSONObject& a, const JSONObject& b);

private:
    friend class JSONParser; // builds pairs directly, keeping keys unique itself
    QList<Pair> ps;
};

// Canonical equivalence of two texts: code units first, NFC only when they differ and could still be
// equivalent.
bool sameText(const QString& a, const QString& b);
