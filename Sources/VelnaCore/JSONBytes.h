#pragma once
// Compact JSON text written as UTF-8 straight from a record's fields, for rows stored by the hundred
// thousand. The bytes are exactly those of the same object made as a JSON value, written with text() and
// encoded with toUtf8(): keys in the order written, the same number text, the same escapes, U+FFFD for a
// surrogate without its partner. Keys are names written in the code, plain ASCII that needs no escape.
//
//     JSONBytes row;
//     row.open();
//     row.field("id", id);
//     row.field("at", at);
//     row.close();
//     bind(row.bytes());

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string_view>

class JSONBytes {
public:
    JSONBytes() = default;
    JSONBytes(const JSONBytes&) = delete;
    JSONBytes& operator=(const JSONBytes&) = delete;

    // An object or an array, as a value of its own or of the field just named.
    void open() { opening('{'); }
    void close() { put('}'); }
    void openArray() { opening('['); }
    void closeArray() { put(']'); }

    // A field's name; its value is the next one written.
    void key(std::string_view name);

    void string(const QString& s);
    void number(double x);
    void null();

    void field(std::string_view name, const QString& s) {
        key(name);
        string(s);
    }
    void field(std::string_view name, double x) {
        key(name);
        number(x);
    }
    // A whole number is written as the double a JSON value holds for it.
    void field(std::string_view name, qint64 n) { field(name, double(n)); }
    void field(std::string_view name, const std::optional<QString>& s) {
        key(name);
        s ? string(*s) : null();
    }
    void field(std::string_view name, const std::optional<double>& x) {
        key(name);
        x ? number(*x) : null();
    }
    void field(std::string_view name, const QStringList& texts);

    // What was written so far; valid until the next write or the writer goes.
    QByteArrayView bytes() const { return QByteArrayView(start, at - start); }

private:
    // Rows of records fit here; a longer text moves to the heap.
    static constexpr qsizetype inlineBytes = 1024;
    char local[inlineBytes];
    std::unique_ptr<char[]> heap;
    char* start = local;
    char* at = local;
    char* limit = local + inlineBytes;

    void room(qsizetype n) {
        if (limit - at < n) grow(n);
    }
    void grow(qsizetype n);
    void put(char c) {
        room(1);
        *at++ = c;
    }
    // A comma before a value or a key, unless it is the first of its object or array or a field's value.
    void separate() {
        if (at != start && at[-1] != '{' && at[-1] != '[' && at[-1] != ':') put(',');
    }
    void opening(char c) {
        separate();
        put(c);
    }
};
