/*
 * Turns notes and folders into JSON objects and back, and compares two of them field by field.
 * Reading goes in two steps: the required keys are fetched and checked together, and only then is
 * a record filled in, so a caller gets a whole record or nothing. Optional keys that can't be used
 * fall back to a default or stay unset instead of failing the row. The functions share no state,
 * and a field added to either record has to be added to its writer, its reader and its comparison
 * alike.
 */
#include "Model.h"

#include "RowFields.h"

#include <cmath>
#include <limits>

QString rawValue(NoteKind kind) {
    return kind == NoteKind::notebook ? QStringLiteral("notebook") : QStringLiteral("doc");
}

std::optional<NoteKind> noteKindFromRaw(const QString& raw) {
    if (raw == QLatin1String("doc")) return NoteKind::doc;
    if (raw == QLatin1String("notebook")) return NoteKind::notebook;
    return std::nullopt;
}

std::optional<qint64> wholeNumber(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    // A double holds 2^63 exactly but not 2^63 - 1, so the upper test is >= while the lower one is
    // <: -2^63 itself still fits. Past these tests the cast is defined; without them an
    // out-of-range value would be undefined behaviour. For example, -2.7 gives -2 and 1e19 gives
    // the largest qint64.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (x >= limit) return std::numeric_limits<qint64>::max();
    if (x < -limit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(x); // toward zero
}

// MARK: - Note

JSON Note::json() const {
    // The count goes out as a double, which is exact up to 2^53; 9007199254740993 would be written
    // as 9007199254740992.
    return JSON(JSONObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("folderId"), orNull(folderId)},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("title"), title},
        {QStringLiteral("rank"), rank},
        {QStringLiteral("pinned"), pinned},
        {QStringLiteral("preview"), preview},
        {QStringLiteral("searchText"), searchText.toString()},
        {QStringLiteral("wordCount"), JSON(double(wordCount))},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
        {QStringLiteral("deletedAt"), orNull(deletedAt)},
    });
}

// Note::fromRow has to give the same result for every row, so a changed default or required key
// here must be changed there too.
std::optional<Note> Note::fromJSON(const JSON& json) {
    const JSONObject* object = json.objectPtr();
    if (!object) return std::nullopt;
    const RowReader row{*object};
    const auto id = row.text("id");
    const auto rank = row.text("rank");
    const auto createdAt = row.number("createdAt");
    const auto updatedAt = row.number("updatedAt");
    if (!id || !rank || !createdAt || !updatedAt) return std::nullopt;

    Note note;
    note.id = *id;
    note.folderId = row.text("folderId");
    // An unknown kind reads as doc, and json() then writes "doc": the original text is not kept.
    note.kind = noteKindFromRaw(row.text("kind").value_or(QString())).value_or(NoteKind::doc);
    note.title = row.text("title").value_or(QString());
    note.rank = *rank;
    const JSON* pinned = object->find(QStringLiteral("pinned"));
    note.pinned = pinned && pinned->boolean().value_or(false);
    note.preview = row.text("preview").value_or(QString());
    note.searchText = row.text("searchText").value_or(QString());
    note.wordCount = row.whole("wordCount").value_or(0);
    note.createdAt = *createdAt;
    note.updatedAt = *updatedAt;
    // With no usable number here the note counts as live.
    note.deletedAt = row.number("deletedAt");
    return note;
}

bool operator==(const Note& a, const Note& b) {
    // The times compare as plain doubles, without tolerance, so a NaN time makes a note unequal
    // even to itself.
    return sameText(a.id, b.id) && sameOptionalText(a.folderId, b.folderId) && a.kind == b.kind &&
           sameText(a.title, b.title) && sameText(a.rank, b.rank) && a.pinned == b.pinned &&
           sameText(a.preview, b.preview) && (a.searchText == b.searchText || sameText(a.searchText, b.searchText)) &&
           a.wordCount == b.wordCount && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.deletedAt == b.deletedAt;
}

// MARK: - Folder

JSON Folder::json() const {
    return JSON(JSONObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("parentId"), orNull(parentId)},
        {QStringLiteral("name"), name},
        {QStringLiteral("rank"), rank},
        {QStringLiteral("color"), orNull(color)},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
        {QStringLiteral("deletedAt"), orNull(deletedAt)},
    });
}

std::optional<Folder> Folder::fromJSON(const JSON& json) {
    const JSONObject* object = json.objectPtr();
    if (!object) return std::nullopt;
    const RowReader row{*object};
    const auto id = row.text("id");
    const auto name = row.text("name");
    const auto rank = row.text("rank");
    const auto createdAt = row.number("createdAt");
    const auto updatedAt = row.number("updatedAt");
    // A folder without a name is refused, whereas a note without a title gets an empty one.
    if (!id || !name || !rank || !createdAt || !updatedAt) return std::nullopt;

    Folder folder;
    folder.id = *id;
    folder.parentId = row.text("parentId");
    folder.name = *name;
    folder.rank = *rank;
    folder.color = row.text("color");
    folder.createdAt = *createdAt;
    folder.updatedAt = *updatedAt;
    folder.deletedAt = row.number("deletedAt");
    return folder;
}

bool operator==(const Folder& a, const Folder& b) {
    return sameText(a.id, b.id) && sameOptionalText(a.parentId, b.parentId) && sameText(a.name, b.name) &&
           sameText(a.rank, b.rank) && sameOptionalText(a.color, b.color) && a.createdAt == b.createdAt &&
           a.updatedAt == b.updatedAt && a.deletedAt == b.deletedAt;
}
