#pragma once
// Read helpers over document nodes shared by the codec's conversions. A value of the wrong kind reads as
// absent, so no caller has to check shapes before walking.

#include "JSON.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace CodecNodes {

// The node's "content" array; empty when the node is not an object or has none.
const JSONArray& content(const JSON& node);
// The node's "attrs" object; null when the node is not an object or has none.
const JSONObject* attrs(const JSON& node);
// The attrs when they hold at least one pair; null otherwise.
const JSONObject* nonEmptyAttrs(const JSON& node);
// The value under key when the node is an object; null otherwise.
const JSON* field(const JSON& node, const QString& key);
// The text under key; null when the node is not an object or the value is not a text.
const QString* stringField(const JSON& node, const QString& key);
// The array under key; empty when the node is not an object or the value is not an array.
const JSONArray& arrayField(const JSON& node, const QString& key);
// The node's "type" text; empty when the node is not an object or the type is not a text.
QString type(const JSON& node);
bool hasType(const JSON& node, const QString& name);

// The text with every line feed, carriage return, line or paragraph separator and object character made a
// space.
QString oneLine(QString text);

// The label the editor shows for an inline atom, on one line.
QString atomText(const JSON& node);

// How many copies of an atom a group of neighbouring runs with its io stands for: the group's text is the
// atom's label repeated once per copy. The editor may join the texts of identical atoms into one run; text
// typed next to an atom leaves one copy.
qsizetype atomCopies(const JSON& atom, const QString& group);

// Position of a mark's type in the mark order; unlisted and untyped marks after all listed ones.
int markRank(const JSON& mark);

// Ids stay on the first node that has them (ids told apart in NFC): a later node with the same id loses it.
JSON dedupeIds(const JSON& doc);
// The node as dedupeIds leaves it after meeting the ids in `met`, to which it adds the ones it keeps.
JSON dropMetIds(const JSON& node, QSet<QString>& met);
// The node's own id in NFC; none when it has no id text.
std::optional<QString> ownId(const JSON& node);
// The ids of the node and of the nodes under it, in the order dedupeIds meets them.
void appendIds(const JSON& node, QStringList& into);

// The plain lines of a block node: one per paragraph, heading, code block, list item and quote paragraph.
void appendPlainLines(const JSON& node, QStringList& lines);

} // namespace CodecNodes
