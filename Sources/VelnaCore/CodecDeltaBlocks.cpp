// Editor delta to document tree, block by block: a conversion with kept blocks builds again only the blocks
// whose lines changed since the last one, and puts the body's texts together from what each block gave.

#include "Codec.h"
#include "CodecLines.h"
#include "CodecNodes.h"

#include <QHash>
#include <QSet>
#include <QStringView>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace CodecLines;
using namespace CodecNodes;

namespace {

const QString kType = QStringLiteral("type");
const QString kAttrs = QStringLiteral("attrs");
const QString kContent = QStringLiteral("content");

// Kept blocks are found by the exact code units and values of their lines, never by canonical equivalence:
// the nodes carry the texts as they were.
bool sameValue(const AttrValue& x, const AttrValue& y) {
    if (const QString* a = x.stringPtr()) {
        const QString* b = y.stringPtr();
        return b && *a == *b;
    }
    if (const std::optional<double> a = x.number()) {
        const std::optional<double> b = y.number();
        return b && std::memcmp(&*a, &*b, sizeof(double)) == 0;
    }
    return y.boolean() && x.boolean() == y.boolean();
}

bool sameAttrs(const DeltaAttrs& x, const DeltaAttrs& y) {
    if (x.size() != y.size()) return false;
    for (auto a = x.cbegin(), b = y.cbegin(); a != x.cend(); ++a, ++b)
        if (a.key() != b.key() || !sameValue(a.value(), b.value())) return false;
    return true;
}

bool sameLine(const Para& x, const Para& y) {
    if (x.ended != y.ended || x.runs.size() != y.runs.size() || !sameAttrs(x.a, y.a)) return false;
    for (qsizetype r = 0; r < x.runs.size(); ++r)
        if (x.runs[r].text != y.runs[r].text || !sameAttrs(x.runs[r].a, y.runs[r].a)) return false;
    return true;
}

size_t hashAttrs(const DeltaAttrs& a, size_t seed) {
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        seed = qHash(it.key(), seed);
        if (const QString* text = it.value().stringPtr())
            seed = qHash(*text, seed);
        else if (const std::optional<double> number = it.value().number())
            seed = qHash(*number, seed);
        else
            seed = qHash(*it.value().boolean(), seed);
    }
    return seed;
}

size_t hashLines(const QList<Para>& lines, qsizetype from, qsizetype end) {
    size_t seed = qHash(end - from);
    for (qsizetype l = from; l < end; ++l) {
        seed = hashAttrs(lines[l].a, qHash(lines[l].ended, seed));
        for (const Run& run : lines[l].runs)
            seed = hashAttrs(run.a, qHash(run.text, seed));
    }
    return seed;
}

} // namespace

struct Codec::DeltaBlocks::Block {
    QList<Para> lines;
    JSONArray nodes;
    // What the nodes give the body's texts: their JSON texts joined by commas; their plain lines (lineCount
    // of them) joined by line feeds.
    QString json;
    QString plain;
    qsizetype lineCount = 0;
    // Their ids, in the order dedupeIds meets them, and whether one of them comes twice.
    QStringList ids;
    bool idsRepeat = false;
    // The nodes with the ids met before the block dropped, for the last `before` (which of the ids were met
    // before), and their JSON text: a block whose ids were met before is made again only when that changes.
    mutable std::optional<std::vector<bool>> before;
    mutable JSONArray dropped;
    mutable QString droppedJSON;
};

Codec::DeltaBlocks::DeltaBlocks() = default;
Codec::DeltaBlocks::~DeltaBlocks() = default;

namespace {

using Block = Codec::DeltaBlocks::Block;

QString textOf(const JSONArray& nodes) {
    QString json;
    for (qsizetype n = 0; n < nodes.size(); ++n) {
        if (n) json += QLatin1Char(',');
        nodes[n].write(json);
    }
    return json;
}

std::shared_ptr<const Block> makeBlock(const QList<Para>& lines, qsizetype from, qsizetype end) {
    auto made = std::make_shared<Block>();
    made->lines = lines.mid(from, end - from);
    appendBlock(lines, from, end, made->nodes);
    made->json = textOf(made->nodes);
    QStringList plain;
    for (const JSON& node : std::as_const(made->nodes)) {
        appendPlainLines(node, plain);
        appendIds(node, made->ids);
    }
    made->plain = plain.join(QLatin1Char('\n'));
    made->lineCount = plain.size();
    made->idsRepeat = QSet<QString>(made->ids.cbegin(), made->ids.cend()).size() < made->ids.size();
    return made;
}

// The block's nodes as dedupeIds leaves them in a document where the ids in `seen` came before; adds the
// block's ids to `seen`. Gives their JSON text too.
std::pair<JSONArray, QString> placed(const Block& block, QSet<QString>& seen) {
    if (block.ids.isEmpty()) return {block.nodes, block.json};
    std::vector<bool> before;
    before.reserve(block.ids.size());
    bool any = block.idsRepeat;
    for (const QString& id : block.ids) {
        before.push_back(seen.contains(id));
        any = any || before.back();
    }
    for (const QString& id : block.ids)
        seen.insert(id);
    if (!any) return {block.nodes, block.json};
    if (block.before != before) {
        QSet<QString> met;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i]) met.insert(block.ids[qsizetype(i)]);
        JSONArray dropped;
        dropped.reserve(block.nodes.size());
        for (const JSON& node : block.nodes)
            dropped.append(dropMetIds(node, met));
        block.droppedJSON = textOf(dropped);
        block.dropped = std::move(dropped);
        block.before = std::move(before);
    }
    return {block.dropped, block.droppedJSON};
}

} // namespace

JSON Codec::fromDelta(const NativeDoc& native, DeltaBlocks* kept) {
    const QList<Para> lines = paragraphs(native.ops);
    JSONArray blocks;
    QMultiHash<size_t, std::shared_ptr<const Block>> used;
    std::vector<std::pair<std::shared_ptr<const Block>, QString>> order;
    // The ids dedupeIds has met, starting with the document's own; only a conversion with kept blocks
    // drops them here, block by block.
    QSet<QString> seen;
    const bool withAttrs = native.docAttrs && !native.docAttrs->isEmpty();
    if (kept && withAttrs)
        if (const std::optional<QString> own = ownId(JSONObject{{kAttrs, JSON(*native.docAttrs)}}))
            seen.insert(*own);
    for (qsizetype l = 0; l < lines.size();) {
        const qsizetype end = blockEnd(lines, l);
        if (!kept) {
            appendBlock(lines, l, end, blocks);
            l = end;
            continue;
        }
        const size_t key = hashLines(lines, l, end);
        const auto same = [&](const std::shared_ptr<const Block>& block) {
            if (block->lines.size() != end - l) return false;
            for (qsizetype k = 0; k < block->lines.size(); ++k)
                if (!sameLine(block->lines[k], lines[l + k])) return false;
            return true;
        };
        std::shared_ptr<const Block> found;
        for (auto it = kept->blocks.constFind(key); it != kept->blocks.cend() && it.key() == key; ++it)
            if (same(*it)) {
                found = *it;
                break;
            }
        if (!found) {
            found = makeBlock(lines, l, end);
            kept->blocks.insert(key, found);
        }
        auto [nodes, json] = placed(*found, seen);
        blocks.append(nodes);
        used.insert(key, found);
        order.emplace_back(found, std::move(json));
        l = end;
    }
    const bool none = blocks.isEmpty();
    if (none) blocks.append(JSONObject{{kType, "paragraph"}});
    JSONObject made{{kType, "doc"}, {kContent, JSON(blocks)}};
    if (withAttrs) made.set(kAttrs, JSON(*native.docAttrs));
    if (!kept) return dedupeIds(JSON(std::move(made)));
    // Only what this delta holds is kept for the next one, and its document when the blocks make it whole.
    const JSON doc(std::move(made));
    kept->blocks = std::move(used);
    kept->order = none ? decltype(order)() : std::move(order);
    kept->doc = none ? JSON() : doc;
    return doc;
}

Codec::BodyText Codec::bodyText(const JSON& body, const DeltaBlocks* kept) {
    const JSONObject* object = body.objectPtr();
    const JSONObject* last = kept ? kept->doc.objectPtr() : nullptr;
    // The same pairs in the same place: the body is the last document, never changed since.
    if (!object || !last || object->pairs().constData() != last->pairs().constData() ||
        object->count() != last->count())
        return BodyText{body.text(), plainText(body)};

    JSONObject shell = *object;
    shell.set(kContent, JSON(JSONArray()));
    const QString outer = JSON(shell).text();
    const QStringView emptyContent = u"\"content\":[]";
    const qsizetype at = outer.indexOf(emptyContent) + emptyContent.size() - 1;
    qsizetype jsonSize = outer.size();
    qsizetype plainSize = 0;
    for (const auto& [block, json] : kept->order) {
        jsonSize += json.size() + 1;
        plainSize += block->plain.size() + 1;
    }
    BodyText out;
    out.json.reserve(jsonSize);
    out.json.append(QStringView(outer).left(at));
    out.plain.reserve(plainSize);
    bool firstNode = true;
    bool firstLine = true;
    for (const auto& [block, json] : kept->order) {
        if (!json.isEmpty()) {
            if (!firstNode) out.json.append(QLatin1Char(','));
            out.json.append(json);
            firstNode = false;
        }
        if (block->lineCount) {
            if (!firstLine) out.plain.append(QLatin1Char('\n'));
            out.plain.append(block->plain);
            firstLine = false;
        }
    }
    out.json.append(QStringView(outer).sliced(at));
    out.plain = std::move(out.plain).trimmed();
    return out;
}
