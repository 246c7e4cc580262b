#pragma once
// Converts a note body between the stored document tree (JSON nodes) and the editor's delta, and wraps the
// note title around the delta. Whatever the editor cannot show rides through it packed as JSON text in
// attributes and comes back byte for byte. Every function is pure and safe to call from any thread.

#include "Delta.h"
#include "JSON.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Codec {

// The text of an object line (a divider or an opaque block).
inline constexpr QChar object{char16_t(0xFFFC)};
// A break inside a block: a hard break, or a line feed inside a text node.
inline constexpr QChar line{char16_t(0x2028)};
// The preserved attributes that mark the note's title line, exactly.
inline constexpr QStringView titlePA = u"{\"T\":1}";

// The twelve colour names the editor offers for highlight and text colour.
const QSet<QString>& ink();
// List node type to line kind ("bulletList" to "bullet", ...).
const QHash<QString, QString>& lists();
// Line kind to list node type.
const QHash<QString, QString>& listOf();
// Line kind to list item node type.
const QHash<QString, QString>& itemOf();
// Line kinds of heading levels 1 to 6.
const QStringList& headings();
// The order marks are kept in; unlisted names come after all of these.
const QStringList& markOrder();
// The attrs an inline atom's label is read from, in this order.
const QStringList& atomLabelKeys();

// What fromDelta made of each block of a delta's lines, kept for the next conversion of the same delta
// once edited: a block whose lines are the same, code unit for code unit, is not built again. Used by one
// thread at a time.
class DeltaBlocks {
public:
    DeltaBlocks();
    ~DeltaBlocks();
    DeltaBlocks(const DeltaBlocks&) = delete;
    DeltaBlocks& operator=(const DeltaBlocks&) = delete;

    struct Block;
    QMultiHash<size_t, std::shared_ptr<const Block>> blocks;
    // The last document made, and each of its blocks in order with its JSON text there (a node may have lost
    // an id met before it): the document's texts are put together from theirs.
    std::vector<std::pair<std::shared_ptr<const Block>, QString>> order;
    JSON doc;
};

NativeDoc toDelta(const JSON& doc);
// Always gives a "doc" node. With `kept`, the blocks it holds are reused and it is left holding this
// delta's.
JSON fromDelta(const NativeDoc& native, DeltaBlocks* kept = nullptr);

// The editor's delta of a note: the title line, then the body (an empty document when it is not a "doc").
NativeDoc noteToNative(const QString& title, const std::optional<JSON>& body);

struct NoteParts {
    QString title;
    JSON body;
};
// Splits an edited delta into the note's title (only when its first line is marked as the title) and body.
NoteParts nativeToNote(const NativeDoc& native, DeltaBlocks* kept = nullptr);

// One line per paragraph, heading, code block, list item and quote paragraph.
QString plainText(const JSON& doc);

struct BodyText {
    QString json;  // body.text()
    QString plain; // plainText(body)
};
// A body's JSON text and plain text. When the body is the last document fromDelta made with `kept`, they are
// put together from what each kept block gave, without walking the document.
BodyText bodyText(const JSON& body, const DeltaBlocks* kept = nullptr);

} // namespace Codec
