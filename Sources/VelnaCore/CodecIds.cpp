// Node ids in a document made from the editor's delta: the editor copies a line's attributes onto the lines
// it splits off, so an id may come back on several nodes; it stays on the first.

#include "CodecNodes.h"

#include <QSet>

namespace {

const QString kAttrs = QStringLiteral("attrs");
const QString kContent = QStringLiteral("content");

// The node's own id, in the form ids are told apart by.
std::optional<QString> idOf(const JSON& node) {
    const JSONObject* own = CodecNodes::attrs(node);
    const JSON* id = own ? own->find(QStringLiteral("id")) : nullptr;
    const QString* text = id ? id->stringPtr() : nullptr;
    if (!text) return std::nullopt;
    return text->normalized(QString::NormalizationForm_C);
}

const JSONArray* childrenOf(const JSONObject& object) {
    const JSON* children = object.find(kContent);
    return children ? children->arrayPtr() : nullptr;
}

JSON walk(const JSON& node, QSet<QString>& seen, bool& changed) {
    const JSONObject* object = node.objectPtr();
    if (!object) return node;
    std::optional<JSONObject> out;
    if (const std::optional<QString> key = idOf(node)) {
        if (seen.contains(*key)) {
            JSONObject rest = *CodecNodes::attrs(node);
            rest.set(QStringLiteral("id"), std::nullopt);
            out = *object;
            out->set(kAttrs, rest.isEmpty() ? std::nullopt : std::optional<JSON>(JSON(rest)));
        } else {
            seen.insert(*key);
        }
    }
    if (const JSONArray* list = childrenOf(*object)) {
        // Copied only from the first child that changes: most documents have no repeated ids.
        std::optional<JSONArray> walked;
        for (qsizetype c = 0; c < list->size(); ++c) {
            bool childChanged = false;
            JSON child = walk(list->at(c), seen, childChanged);
            if (childChanged && !walked) {
                walked.emplace();
                walked->reserve(list->size());
                for (qsizetype before = 0; before < c; ++before)
                    walked->append(list->at(before));
            }
            if (walked) walked->append(std::move(child));
        }
        if (walked) {
            if (!out) out = *object;
            out->set(kContent, JSON(std::move(*walked)));
        }
    }
    if (!out) return node;
    changed = true;
    return JSON(*out);
}

} // namespace

JSON CodecNodes::dedupeIds(const JSON& doc) {
    QSet<QString> seen;
    bool changed = false;
    return walk(doc, seen, changed);
}

JSON CodecNodes::dropMetIds(const JSON& node, QSet<QString>& met) {
    bool changed = false;
    return walk(node, met, changed);
}

std::optional<QString> CodecNodes::ownId(const JSON& node) {
    return node.objectPtr() ? idOf(node) : std::nullopt;
}

void CodecNodes::appendIds(const JSON& node, QStringList& into) {
    const JSONObject* object = node.objectPtr();
    if (!object) return;
    if (std::optional<QString> key = idOf(node)) into.append(std::move(*key));
    if (const JSONArray* list = childrenOf(*object))
        for (const JSON& child : *list)
            appendIds(child, into);
}
