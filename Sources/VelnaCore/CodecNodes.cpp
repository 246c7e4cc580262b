/*
 * Reads document nodes of unknown shape: each lookup goes through field, and the text, array and
 * attrs readers then narrow the value by kind, so a wrong kind ends as null or empty. The pointers
 * and references handed out point into the node passed in, or into one shared empty array, so they
 * must not outlive that node. The label of an inline atom, the number of atom copies in a joined
 * text and the rank of a mark are worked out on top of these readers.
 */
#include "CodecNodes.h"

#include "Codec.h"

const JSON* CodecNodes::field(const JSON& node, const QString& key) {
    const JSONObject* object = node.objectPtr();
    return object ? object->find(key) : nullptr;
}

const QString* CodecNodes::stringField(const JSON& node, const QString& key) {
    const JSON* value = field(node, key);
    return value ? value->stringPtr() : nullptr;
}

const JSONArray& CodecNodes::arrayField(const JSON& node, const QString& key) {
    // Static because the function returns a reference: a local empty array would be gone by the
    // time the caller walks it.
    static const JSONArray none;
    const JSON* value = field(node, key);
    const JSONArray* array = value ? value->arrayPtr() : nullptr;
    return array ? *array : none;
}

const JSONArray& CodecNodes::content(const JSON& node) {
    return arrayField(node, QStringLiteral("content"));
}

const JSONObject* CodecNodes::attrs(const JSON& node) {
    const JSON* value = field(node, QStringLiteral("attrs"));
    return value ? value->objectPtr() : nullptr;
}

const JSONObject* CodecNodes::nonEmptyAttrs(const JSON& node) {
    const JSONObject* object = attrs(node);
    return object && !object->isEmpty() ? object : nullptr;
}

QString CodecNodes::type(const JSON& node) {
    const QString* text = stringField(node, QStringLiteral("type"));
    return text ? *text : QString();
}

bool CodecNodes::hasType(const JSON& node, const QString& name) {
    const QString* text = stringField(node, QStringLiteral("type"));
    return text && *text == name;
}

QString CodecNodes::atomText(const JSON& node) {
    QString label;
    if (const JSONObject* object = attrs(node)) {
        // The order of the keys decides: the first one holding a non-empty text wins, and a key
        // with an empty or non-text value is passed over.
        for (const QString& key : Codec::atomLabelKeys()) {
            const JSON* value = object->find(key);
            const QString* text = value ? value->stringPtr() : nullptr;
            if (text && !text->isEmpty()) {
                label = *text;
                break;
            }
        }
    }
    // The type name stands in when no label is found. Line breaks go last, so that neither source
    // can put a line feed into the delta, where it would read as a line end.
    return oneLine(label.isEmpty() ? type(node) : label);
}

qsizetype CodecNodes::atomCopies(const JSON& atom, const QString& group) {
    // A hard break is written as one line separator, whatever label its attrs hold.
    const QString unit = hasType(atom, QStringLiteral("hardBreak")) ? QString(Codec::line) : atomText(atom);
    const qsizetype u = unit.size();
    // The zero check must come before the remainder, which would otherwise divide by zero. With
    // the unit "ab", the group "ababab" has 6 % 2 = 0 and k = 3, and matches three repeats, so it
    // gives 3; "ababx" has length 5 and gives 1.
    if (u == 0 || group.size() % u != 0) return 1;
    const qsizetype k = group.size() / u;
    return group == unit.repeated(k) ? k : 1;
}

QString CodecNodes::oneLine(QString text) {
    // The text was taken by value, so the caller's string is untouched. Characters are swapped one
    // for one, which keeps the length.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029 || u == 0xFFFC) c = QLatin1Char(' ');
    }
    return text;
}

int CodecNodes::markRank(const JSON& mark) {
    // Built once, on the first call. If the order lists three different types they rank 0, 1 and
    // 2, and the table's size, 3, serves as the rank of everything else.
    static const QHash<QString, int> ranks = [] {
        QHash<QString, int> table;
        const QStringList& order = Codec::markOrder();
        for (int i = 0; i < order.size(); ++i)
            table.insert(order[i], i);
        return table;
    }();
    const QString* name = stringField(mark, QStringLiteral("type"));
    return name ? ranks.value(*name, int(ranks.size())) : int(ranks.size());
}
