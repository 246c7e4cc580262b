#pragma once
// Finding a folded query inside folded note texts, both as bytes in which a byte match is a match of UTF-16
// code units: each unit on its own, as UTF-8 encodes the characters of the Basic Multilingual Plane (so a
// surrogate takes three bytes, and one without its other half finds and is found as it would be in UTF-16).
// Queries are short and texts long, and reading the texts is what costs: each text keeps a bitmap of the byte
// pairs and triples it holds, so that most texts without the query are passed over unread, and the texts that
// are read are tested sixteen places at a time for the query's first, middle and last bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QVarLengthArray>

#include <vector>

namespace LibrarySearch {
QByteArray bytes(QStringView text);
bool contains(QByteArrayView text, QByteArrayView query);

// The byte pairs and triples of some texts, hashed into a bitmap of about four bits per byte. Texts that hold
// the query hold all its pairs and triples, so a bit missing rules them out; the converse may be wrong.
class Grams {
public:
    // The pairs and triples of a query.
    class Probe {
    public:
        explicit Probe(QByteArrayView query);

    private:
        friend class Grams;
        QVarLengthArray<quint64, 32> hashes;
    };

    Grams() = default;
    explicit Grams(std::initializer_list<QByteArrayView> texts);
    bool mayContain(const Probe& query) const;

private:
    std::vector<quint64> bits;
    int shift = 64; // a hash's top bits, 64 - shift of them, choose its bit
};
} // namespace LibrarySearch
