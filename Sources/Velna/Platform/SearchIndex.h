#pragma once
// The desktop search index our notes are found through. No system-wide index exists here, so we keep one of
// our own in a small SQLite file beside the library; it offers what the indexer needs of such a facility:
// items keyed by a unique id, grouped in domains, added or replaced, deleted by id or by whole domain.

#include "PackedText.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct SearchItem {
    QString id;     // unique across the whole index
    QString domain; // the group the item is deleted with
    QString title;
    QString contentDescription;
    PackedText textContent;     // shares a note's search text
    double contentModified = 0; // seconds since 1970
    double contentCreated = 0;  // seconds since 1970
    QStringList keywords;

    bool operator==(const SearchItem&) const = default;
};

class SearchIndex {
public:
    virtual ~SearchIndex() = default;

    // Whether the index can keep items at all.
    virtual bool isAvailable() const = 0;
    // Adds the items in one step; an item replaces the one with the same id.
    virtual void add(const QList<SearchItem>& items) = 0;
    // Deletes the items with these ids; unknown ids are ignored.
    virtual void remove(const QStringList& ids) = 0;
    // Deletes a domain's items, leaving none of their text readable in the index's files.
    virtual void removeDomain(const QString& domain) = 0;
    // The ids of a domain's items, in no particular order.
    virtual QStringList ids(const QString& domain) const = 0;
    virtual std::optional<SearchItem> item(const QString& id) const = 0;
    // The ids of a domain's items that hold every term in their title, keywords, description or text, compared
    // as every search of the application compares (case, diacritics, width and Arabic letter forms folded).
    // Items holding every term in the title come first, then the most recently modified first; at most
    // `limit`. Nothing for no terms.
    virtual QStringList search(const QString& domain, const QStringList& terms, qsizetype limit) const = 0;

    // The index kept in the SQLite file at path (made when missing). Safe to use from any thread. When the
    // file cannot be opened the index is unavailable and keeps nothing.
    static std::unique_ptr<SearchIndex> open(const QString& path);
};
