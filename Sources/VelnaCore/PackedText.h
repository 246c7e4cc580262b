#pragma once
// A long text kept as bytes rather than UTF-16: each UTF-16 unit on its own as UTF-8 encodes the characters
// of the Basic Multilingual Plane (so a surrogate takes three bytes, and one without its other half comes
// back as it went in). Any QString comes back unit for unit, and the mostly Latin texts of notes take half
// the memory. Copies share the bytes. Made from and read as a QString where one is needed.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

class PackedText {
public:
    PackedText() = default;
    PackedText(const QString& text) : packed(pack(text)) {}                 // NOLINT: stands in for a QString
    PackedText(QStringView text) : packed(pack(text)) {}                    // NOLINT
    PackedText(const char* utf8) : packed(pack(QString::fromUtf8(utf8))) {} // NOLINT

    QString toString() const { return unpack(packed); }
    operator QString() const { return toString(); } // NOLINT
    bool isEmpty() const { return packed.isEmpty(); }
    // The packed bytes: the same as pack() of the text.
    const QByteArray& bytes() const { return packed; }

    static QByteArray pack(QStringView text);
    static QString unpack(QByteArrayView bytes);

    // The text UTF-8 bytes decode to, taken as they are when they are already its packed form: characters of
    // the Basic Multilingual Plane, each in its shortest form, none a surrogate. Nothing for any other bytes,
    // whose text is made through a QString instead.
    static std::optional<PackedText> fromUtf8(QByteArrayView utf8);

    // Unit for unit, as QString compares.
    friend bool operator==(const PackedText& a, const PackedText& b) { return a.packed == b.packed; }
    friend bool operator==(const PackedText& a, const QString& b) { return a.packed == pack(b); }
    friend bool operator==(const QString& a, const PackedText& b) { return b == a; }

private:
    QByteArray packed;
};
