#pragma once
// Reads the row texts of whole record tables, in storage order, as the bytes SQLite holds, so that the
// library can tell which rows changed without decoding them. Uses a read-only connection of its own on the
// store's file (the store hands out decoded records only). Main thread only.

#include <QByteArrayView>
#include <QString>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

class LibraryRows {
public:
    enum Table { folders, notes, decks, cards, reviews, tableCount };

    static const char* name(Table table);

    // Opens path read-only; isOpen() is false when that fails.
    explicit LibraryRows(const QString& path);
    ~LibraryRows();
    LibraryRows(const LibraryRows&) = delete;
    LibraryRows& operator=(const LibraryRows&) = delete;

    bool isOpen() const { return db != nullptr; }

    // Calls each with the row text of every row of the table, in storage order, NULLs left out. False when
    // the table could not be read (nothing, or only part of it, was given).
    bool read(Table table, const std::function<void(QByteArrayView row)>& each);

private:
    sqlite3* db = nullptr;
    sqlite3_stmt* statements[tableCount] = {};
};
