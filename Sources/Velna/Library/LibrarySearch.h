#pragma once
// Finding a folded query inside a folded note text, both as bytes in which a byte match is a match of UTF-16
// code units: each unit on its own, as UTF-8 encodes the characters of the Basic Multilingual Plane (so a
// surrogate takes three bytes, and one without its other half finds and is found as it would be in UTF-16).
// Queries are short and texts long: the text is tested sixteen places at a time for the query's first,
// middle and last bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace LibrarySearch {
QByteArray bytes(QStringView text);
bool contains(QByteArrayView text, QByteArrayView query);
} // namespace LibrarySearch
