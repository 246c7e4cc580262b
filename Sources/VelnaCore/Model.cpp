#include "Model.h"

#include <cmath>
#include <limits>

namespace {

JSON orNull(const std::optional<QString>& text) {
    return text ? JSON(*text) : JSON();
}
JSON orNull(const std::optional<double>& time) {
    return time ? JSON(*time) : JSON();
}

// An optional key of a row: anything but a value of the wanted case reads as absent.
std::optional<QString> textAt(const JSONObject& row, const QString& key) {
    const JSON* value = row.find(key);
    const QString* text = value ? value->stringPtr() : nullptr;
    return text ? std::optional<QString>(*text) : std::nullopt;
}

std::optional<double> numberAt(const JSONObject& row, const QString& key) {
    const JSON* value = row.find(key);
    return value ? value->number() : std::nullopt;
}

bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameText(*a, *b);
}

} // namespace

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
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (x >= limit) return std::numeric_limits<qint64>::max();
    if (x < -limit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(x); // toward zero
}

// MARK: - Note

JSON Note::json() const {
    return JSON(JSONObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("folderId"), orNull(folderId)},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("title"), title},
        {QStringLiteral("rank"), rank},
        {QStringLiteral("pinned"), pinned},
        {QStringLiteral("preview"), preview},
        {QStringLiteral("searchText"), searchText},
        {QStringLiteral("wordCount"), JSON(double(wordCount))},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
        {QStringLiteral("deletedAt"), orNull(deletedAt)},
    });
}

std::optional<Note> Note::fromJSON(const JSON& json) {
    const JSONObject* row = json.objectPtr();
    if (!row) return std::nullopt;
    const auto id = textAt(*row, QStringLiteral("id"));
    const auto rank = textAt(*row, QStringLiteral("rank"));
    const auto createdAt = numberAt(*row, QStringLiteral("createdAt"));
    const auto updatedAt = numberAt(*row, QStringLiteral("updatedAt"));
    if (!id || !rank || !createdAt || !updatedAt) return std::nullopt;

    Note note;
    note.id = *id;
    note.folderId = textAt(*row, QStringLiteral("folderId"));
    note.kind =
        noteKindFromRaw(textAt(*row, QStringLiteral("kind")).value_or(QString())).value_or(NoteKind::doc);
    note.title = textAt(*row, QStringLiteral("title")).value_or(QString());
    note.rank = *rank;
    const JSON* pinned = row->find(QStringLiteral("pinned"));
    note.pinned = pinned && pinned->boolean().value_or(false);
    note.preview = textAt(*row, QStringLiteral("preview")).value_or(QString());
    note.searchText = textAt(*row, QStringLiteral("searchText")).value_or(QString());
    const auto words = numberAt(*row, QStringLiteral("wordCount"));
    note.wordCount = words ? wholeNumber(*words).value_or(0) : 0;
    note.createdAt = *createdAt;
    note.updatedAt = *updatedAt;
    note.deletedAt = numberAt(*row, QStringLiteral("deletedAt"));
    return note;
}

bool operator==(const Note& a, const Note& b) {
    return sameText(a.id, b.id) && sameOptionalText(a.folderId, b.folderId) && a.kind == b.kind &&
           sameText(a.title, b.title) && sameText(a.rank, b.rank) && a.pinned == b.pinned &&
           sameText(a.preview, b.preview) && sameText(a.searchText, b.searchText) &&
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
    const JSONObject* row = json.objectPtr();
    if (!row) return std::nullopt;
    const auto id = textAt(*row, QStringLiteral("id"));
    const auto name = textAt(*row, QStringLiteral("name"));
    const auto rank = textAt(*row, QStringLiteral("rank"));
    const auto createdAt = numberAt(*row, QStringLiteral("createdAt"));
    const auto updatedAt = numberAt(*row, QStringLiteral("updatedAt"));
    if (!id || !name || !rank || !createdAt || !updatedAt) return std::nullopt;

    Folder folder;
    folder.id = *id;
    folder.parentId = textAt(*row, QStringLiteral("parentId"));
    folder.name = *name;
    folder.rank = *rank;
    folder.color = textAt(*row, QStringLiteral("color"));
    folder.createdAt = *createdAt;
    folder.updatedAt = *updatedAt;
    folder.deletedAt = numberAt(*row, QStringLiteral("deletedAt"));
    return folder;
}

bool operator==(const Folder& a, const Folder& b) {
    return sameText(a.id, b.id) && sameOptionalText(a.parentId, b.parentId) && sameText(a.name, b.name) &&
           sameText(a.rank, b.rank) && sameOptionalText(a.color, b.color) && a.createdAt == b.createdAt &&
           a.updatedAt == b.updatedAt && a.deletedAt == b.deletedAt;
}
