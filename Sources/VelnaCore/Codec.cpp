/*
 * Holds fixed tables of names, each behind a function that returns a reference to one shared
 * constant object. lists and listOf are inverses, and itemOf has the same keys as listOf, so a new
 * list kind has to go into all three.
 */
#include "Codec.h"

// Function-local statics: built once, on first use, safe against concurrent first calls.

const QSet<QString>& Codec::ink() {
    // A QSet has no fixed order, so this serves for membership tests and not for listing the names
    // in sequence.
    static const QSet<QString> names{"gray", "red",  "orange", "yellow", "lime", "green",
                                     "teal", "blue", "indigo", "purple", "pink", "brown"};
    return names;
}

const QHash<QString, QString>& Codec::lists() {
    static const QHash<QString, QString> table{
        {"bulletList", "bullet"}, {"orderedList", "number"}, {"taskList", "check"}};
    return table;
}

const QHash<QString, QString>& Codec::listOf() {
    static const QHash<QString, QString> table{
        {"bullet", "bulletList"}, {"number", "orderedList"}, {"check", "taskList"}};
    return table;
}

// Bullet and number share "listItem", so an item's name alone does not tell these two apart.
const QHash<QString, QString>& Codec::itemOf() {
    static const QHash<QString, QString> table{
        {"bullet", "listItem"}, {"number", "listItem"}, {"check", "taskItem"}};
    return table;
}

const QStringList& Codec::headings() {
    // Position counts here: "title" is at index 0 and "h6" at 5.
    static const QStringList kinds{"title", "heading", "subheading", "h4", "h5", "h6"};
    return kinds;
}

const QStringList& Codec::markOrder() {
    static const QStringList names{"link",      "bold",      "italic",    "underline",   "strike", "code",
                                   "highlight", "textColor", "subscript", "superscript", "comment"};
    return names;
}

const QStringList& Codec::atomLabelKeys() {
    static const QStringList keys{"latex", "label", "emoji", "text", "date", "name", "id"};
    return keys;
}
