#pragma once
// Where a note row's search text lies among its UTF-8 bytes. Most of a row is that text, and when its bytes
// are already its packed form the row is read without it (see Note::fromRow).

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace NoteRow {

// The bytes between the quotation marks of the search text's value: [from, to) of the row.
struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
};

// The span of the value of the row's one top-level "searchText" key, when it is a string without escapes or
// control characters and no other key could be read as that key (every key plain ASCII, none repeating it).
// Nothing otherwise, and for rows that will not parse; a span found in a row that will not parse is one whose
// row still will not parse without it.
std::optional<Span> searchText(QByteArrayView row);

} // namespace NoteRow
