#include "LibraryRows.h"

#include <QFile>
#include <sqlite3.h>

#include <cstdio>

namespace {
// Fixed texts: no part of a statement comes from input.
constexpr const char* selects[LibraryRows::tableCount] = {
    "SELECT row FROM folders", "SELECT row FROM notes",   "SELECT row FROM decks",
    "SELECT row FROM cards",   "SELECT row FROM reviews",
};
constexpr const char* names[LibraryRows::tableCount] = {"folders", "notes", "decks", "cards", "reviews"};
} // namespace

const char* LibraryRows::name(Table table) {
    return names[table];
}

LibraryRows::LibraryRows(const QString& path) {
    // Used from the main thread only, so without SQLite's lock around every call; whole tables are read
    // through a memory map rather than copied in page by page.
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        std::printf("Library: cannot read %s: %s\n", qPrintable(path), db ? sqlite3_errmsg(db) : "?");
        sqlite3_close(db);
        db = nullptr;
        return;
    }
    sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
}

LibraryRows::~LibraryRows() {
    for (sqlite3_stmt* statement : statements)
        sqlite3_finalize(statement);
    sqlite3_close(db);
}

bool LibraryRows::read(Table table, const std::function<void(QByteArrayView row)>& each) {
    if (!db) return false;
    sqlite3_stmt*& statement = statements[table];
    if (!statement && sqlite3_prepare_v2(db, selects[table], -1, &statement, nullptr) != SQLITE_OK) {
        std::printf("Library: %s: %s\n", selects[table], sqlite3_errmsg(db));
        statement = nullptr;
        return false;
    }
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (text) each(QByteArrayView(text, sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_reset(statement);
    if (result != SQLITE_DONE) std::printf("Library: %s: %s\n", selects[table], sqlite3_errmsg(db));
    return result == SQLITE_DONE;
}
