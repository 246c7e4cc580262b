#pragma once
// Two notes alike to the last unit and bit. Notes compare by canonical equivalence, which is looser than two
// readings of one row must agree.

#include "Model.h"

#include <QString>

#include <cstring>
#include <optional>

inline bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameBits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || sameBits(*a, *b));
}

inline bool identical(const Note& a, const Note& b) {
    return a.id == b.id && a.folderId == b.folderId && a.kind == b.kind && a.title == b.title &&
           a.rank == b.rank && a.pinned == b.pinned && a.preview == b.preview &&
           a.searchText.bytes() == b.searchText.bytes() && a.wordCount == b.wordCount &&
           sameBits(a.createdAt, b.createdAt) && sameBits(a.updatedAt, b.updatedAt) &&
           sameBits(a.deletedAt, b.deletedAt);
}

inline bool identical(const std::optional<Note>& a, const std::optional<Note>& b) {
    return a.has_value() == b.has_value() && (!a || identical(*a, *b));
}

// A note row read as every row was read before Note::fromRow: the whole text widened and parsed.
inline std::optional<Note> noteThroughText(QByteArrayView row) {
    const auto json = JSON::parse(QString::fromUtf8(row));
    return json ? Note::fromJSON(*json) : std::nullopt;
}
