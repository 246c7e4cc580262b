#pragma once
// What the command palette lists for a query: the notes that match it, each with a snippet of its text around
// the match, then the commands whose names match. Worked out from the library and the app state alone, so it
// is testable without widgets. Main thread only.

#include "Model.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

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
    QString detail;                   // empty for commands
    QString icon;                     // symbol name
    std::optional<QKeySequence> keys; // the menu command's keys, shown as their hint
    std::function<void()> run;
};

// The palette's view of the library for one version of it: the notes a query finds (the library's own search,
// which keeps its folded texts from version to version) and the folded texts of the notes shown, folded once
// per version, so a keystroke only filters and cuts snippets.
class Index {
public:
    explicit Index(const Library& library);

    qint64 version() const { return version_; }
    // The first `limit` live notes outside deleted folders that match the query as typed, pinned first, then
    // newest edit; every such note for an empty query.
    QList<Note> matching(const QString& query, qsizetype limit) const;
    const QString& foldedText(const Note& note) const;

private:
    const Library& library;
    qint64 version_;
    mutable QHash<QString, QString> texts; // by note id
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
