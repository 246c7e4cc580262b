#pragma once
// The two records of the library's tree. Their row forms are a file and wire format: key names, key order
// and the reading rules are fixed.

#include "JSON.h"
#include "PackedText.h"

#include <QString>
#include <optional>

enum class NoteKind { doc, notebook };

QString rawValue(NoteKind kind);
// Exact, case-sensitive; nothing for any other text.
std::optional<NoteKind> noteKindFromRaw(const QString& raw);

struct Note {
    QString id;
    std::optional<QString> folderId;
    NoteKind kind = NoteKind::doc;
    QString title;
    QString rank;
    bool pinned = false;
    QString preview;
    PackedText searchText; // long, and read far less than the rest
    qint64 wordCount = 0;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<double> deletedAt;

    JSON json() const;
    // Nothing when the value is not an object or a required key is missing or of the wrong type.
    static std::optional<Note> fromJSON(const JSON& json);
    // As fromJSON of the parsed UTF-8 row text, to the last unit, for every row; faster (NoteRow.cpp).
    static std::optional<Note> fromRow(QByteArrayView row);

    bool isLive() const { return !deletedAt.has_value(); }
    friend bool operator==(const Note& a, const Note& b);
};

struct Folder {
    QString id;
    std::optional<QString> parentId;
    QString name;
    QString rank;
    std::optional<QString> color;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<double> deletedAt;

    JSON json() const;
    static std::optional<Folder> fromJSON(const JSON& json);

    bool isLive() const { return !deletedAt.has_value(); }
    friend bool operator==(const Folder& a, const Folder& b);
};

// Whole numbers read from rows: toward zero; non-finite counts as absent; clamped to the 64-bit range.
std::optional<qint64> wholeNumber(double x);
