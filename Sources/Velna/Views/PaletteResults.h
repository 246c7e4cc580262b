#pragma once
// What the command palette lists for a query: the notes that match it, each with a snippet of its text around
// the match, then the commands whose names match. Worked out from the library and the app state alone, so it
// is testable without widgets. Main thread only.

#include "Model.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppState;
class Library;

namespace PaletteResults {

// Notes kept for an empty query, and for any other.
inline constexpr qsizetype notesWhenEmpty = 6;
inline constexpr qsizetype notesWhenSearching = 30;
// With an empty query, commands are added while the list holds this many rows or fewer.
inline constexpr qsizetype fillUpTo = 13;

// One row of the palette.
struct Item {
    enum class Kind { note, command };

    QString id; // "n" + the note id, or "c" + the title
    Kind kind = Kind::command;
    std::optional<Note> note; // the note of a note row
    QString title;
    QString detail; // empty for commands
    QString icon;   // symbol name
    std::optional<QString> keys;
    std::function<void()> run;
};

// The notes the palette searches, read from the library once per version: every live note outside deleted
// folders, pinned first, then the newest edit. A note's title and text are folded the first time a query
// needs them, so typing only filters.
class Index {
public:
    explicit Index(const Library& library);

    qint64 version() const { return version_; }
    const QList<Note>& notes() const { return notes_; }
    // Positions of the first `limit` notes whose folded title, or else folded text, contains the folded
    // query `q`; the first `limit` notes for an empty `q`.
    QList<qsizetype> matching(const QString& q, qsizetype limit) const;
    const QString& foldedText(qsizetype at) const;

private:
    const QString& foldedTitle(qsizetype at) const;

    qint64 version_;
    QList<Note> notes_;
    mutable std::vector<std::optional<QString>> titles;
    mutable std::vector<std::optional<QString>> texts;
};

// The query as searched: trimmed of white space and line breaks, then folded.
QString foldedQuery(const QString& query);

// A note's detail line for the folded query `q`: its text around the first match (up to 32 characters before
// it, led by "…" when cut, and 60 after it), else the first non-empty line of its preview.
QString snippet(const Note& note, const QString& q);
// The same, with the note's search text already folded.
QString snippet(const Note& note, const QString& foldedText, const QString& q);

// The rows for a query as typed: matching notes, then matching commands, which act on `app`.
QList<Item> results(const Index& index, const QString& query, AppState& app);

} // namespace PaletteResults
