/*
 * Builds random note documents as JSON, from blocks down through lists, inline nodes and marks,
 * and finds the parts of such a document that count as unknown. Each choice goes through one pick
 * function, so the same numbers in the same order give the same document, and a draw added or
 * moved changes what a seed produces. foreign walks a finished tree and uses knownTypes to decide
 * which nodes it records whole and which it enters.
 */
#pragma once
// Generated note bodies for the codec's properties: the tests draw their choices from a seeded sequence, the
// fuzz target from its input.

#include "JSON.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <iterator>
#include <random>

// Random trees of every node the codec knows, plus blocks, inline nodes and marks it does not know.
class DocGen {
public:
    // Gives a whole number from 0 up to, not including, its argument.
    using Pick = std::function<int(int)>;

    // The picks index arrays, so a value outside the range would read past them. With oddShapes,
    // values that are no proper node or mark appear too, such as a bare number among the marks.
    // Copies of a generator made from a seed carry their own random state and repeat the same
    // sequence.
    DocGen(Pick pick, bool uniqueIds, bool oddShapes)
        : next(std::move(pick)), unique(uniqueIds), odd(oddShapes) {}
    // Choices from a pseudo-random sequence of the seed.
    DocGen(unsigned seed, bool uniqueIds, bool oddShapes)
        : DocGen([rng = std::mt19937(seed)](
                     int n) mutable { return std::uniform_int_distribution<int>(0, n - 1)(rng); },
                 uniqueIds, oddShapes) {}

    JSON doc() {
        JSONObject node{{"type", "doc"}, {"content", blocks(pick(6))}};
        if (chance(20)) node.set("attrs", attrs());
        return node;
    }

    // One line, possibly empty: simplified() turns line breaks into single spaces and trims, so
    // "x\ny" followed by "\n" gives "x y".
    QString title() {
        QString t;
        for (int n = pick(4); n > 0; --n)
            t += word();
        t = t.simplified();
        return t.left(200).trimmed();
    }

private:
    int pick(int n) { return next(n); }
    bool chance(int percent) { return pick(100) < percent; }

    QString word() {
        // Includes blanks, line breaks, right-to-left text, a combining accent and an emoji of two
        // UTF-16 units. fromUtf8 needs the compiler to store these literals as UTF-8.
        static const char* words[] = {"a",       "Hello",      "b c",  " ",  "\u0645\u0631\u062d\u0628\u0627",
                                      "e\u0301", "\U0001F600", "x\ny", "\n", "Ann",
                                      "aa"};
        return QString::fromUtf8(words[pick(std::size(words))]);
    }

    // Without unique ids there are only id0, id1 and id2, so repeats are common.
    QString id() { return unique ? QString("id%1").arg(++ids) : QString("id%1").arg(pick(3)); }

    // May return an empty object, so a node can have no attrs, empty attrs or filled ones.
    JSONObject attrs() {
        JSONObject a;
        if (chance(50)) a.set("id", id());
        if (chance(30)) a.set("dir", "rtl");
        if (chance(15)) a.set("nested", JSONObject{{"k", JSONArray{1, 2.5, JSON()}}});
        return a;
    }

    void maybeAttrs(JSONObject& node) {
        if (chance(40)) node.set("attrs", attrs());
    }

    // Draws are independent, so a text may carry the same mark twice or two different links.
    JSONArray marks() {
        JSONArray m;
        for (int n = pick(4); n > 0; --n) {
            switch (pick(12)) {
            case 0:
                m.append(JSONObject{{"type", "bold"}});
                break;
            case 1:
                m.append(JSONObject{{"type", "italic"}});
                break;
            case 2:
                m.append(JSONObject{{"type", pick(2) ? "underline" : "strike"}});
                break;
            case 3:
                m.append(
                    JSONObject{{"type", "link"}, {"attrs", JSONObject{{"href", word()}, {"title", JSON()}}}});
                break;
            case 4:
                m.append(
                    JSONObject{{"type", "link"}, {"attrs", JSONObject{{"href", "h"}, {"target", "_blank"}}}});
                break;
            case 5:
                m.append(JSONObject{{"type", "highlight"},
                                    {"attrs", JSONObject{{"color", pick(2) ? "red" : "#ff0"}}}});
                break;
            case 6:
                m.append(JSONObject{{"type", "textColor"}, {"attrs", JSONObject{{"color", "blue"}}}});
                break;
            case 7:
                m.append(JSONObject{{"type", "code"}});
                break;
            case 8:
                m.append(JSONObject{{"type", "comment"}, {"attrs", JSONObject{{"thread", id()}}}});
                break;
            case 9:
                m.append(JSONObject{{"type", "spoiler"}});
                break;
            case 10:
                m.append(JSONObject{{"type", "bold"}, {"attrs", JSONObject{{"w", 6}}}});
                break;
            default:
                // The number is no mark at all; without odd this draw gives an unknown mark type.
                m.append(odd ? JSON(5) : JSON(JSONObject{{"type", "subscript"}}));
            }
        }
        return m;
    }

    JSON inlineNode() {
        // The last case is reached only with odd: six choices end at 5.
        switch (pick(odd ? 7 : 6)) {
        case 0:
        case 1:
        case 2: {
            JSONObject text{{"type", "text"}, {"text", word()}};
            if (chance(50)) text.set("marks", marks());
            return text;
        }
        case 3: {
            JSONObject br{{"type", "hardBreak"}};
            if (chance(30)) br.set("attrs", JSONObject{{"id", id()}});
            return br;
        }
        case 4:
            return JSONObject{{"type", "mention"},
                              {"attrs", JSONObject{{"label", pick(2) ? "Ann" : "a"}, {"id", id()}}}};
        case 5:
            return pick(2) ? JSONObject{{"type", "emoji"}, {"attrs", JSONObject{{"emoji", "\u263A"}}}}
                           : JSONObject{{"type", "tag"}};
        default:
            return pick(2) ? JSON(7) : JSON(JSONObject{{"text", 3}});
        }
    }

    JSONArray inlines() {
        JSONArray out;
        for (int n = pick(4); n > 0; --n)
            out.append(inlineNode());
        return out;
    }

    JSON paragraph() {
        JSONObject p{{"type", "paragraph"}};
        maybeAttrs(p);
        // Missing in about a fifth of the paragraphs; otherwise present, though it may be empty.
        if (chance(80)) p.set("content", inlines());
        return p;
    }

    JSON list(int depth) {
        static const char* types[] = {"bulletList", "orderedList", "taskList"};
        JSONObject node{{"type", types[pick(3)]}};
        maybeAttrs(node);
        JSONArray items;
        for (int n = pick(4); n > 0; --n) {
            // Drawn apart from the type of the list, so a taskItem can sit in a bulletList.
            JSONObject item{{"type", pick(2) ? "listItem" : "taskItem"}};
            JSONObject a;
            if (chance(50)) a.set("checked", bool(pick(2)));
            if (chance(30)) a.set("id", id());
            if (!a.isEmpty()) item.set("attrs", a);
            JSONArray children{chance(95) ? paragraph() : JSON(JSONObject{{"type", "heading"}})};
            // The depth starts at 0, so lists nest six deep at most, whatever the picks are. An
            // item can get two nested lists.
            if (depth < 5 && chance(40)) children.append(list(depth + 1));
            if (depth < 5 && chance(10)) children.append(list(depth + 1));
            item.set("content", children);
            items.append(item);
        }
        node.set("content", items);
        return node;
    }

    JSON block() {
        switch (pick(odd ? 10 : 9)) {
        case 0:
        case 1:
            return paragraph();
        case 2: {
            // Besides 1 to 6, there are levels that are zero, negative, fractional, above 6 or a
            // string; about one heading in five has no level at all.
            static const JSON levels[] = {1, 2, 3, 4, 5, 6, 0, 2.9, 9, "3", -1};
            JSONObject h{{"type", "heading"}};
            JSONObject a = attrs();
            if (chance(80)) a.set("level", levels[pick(std::size(levels))]);
            h.set("attrs", a);
            h.set("content", inlines());
            return h;
        }
        case 3: {
            JSONObject code{{"type", "codeBlock"}};
            maybeAttrs(code);
            JSONArray texts;
            for (int n = pick(3); n > 0; --n) {
                JSONObject t{{"type", "text"}, {"text", word()}};
                if (chance(10)) t.set("marks", marks());
                texts.append(t);
            }
            code.set("content", texts);
            return code;
        }
        case 4: {
            JSONObject quote{{"type", "blockquote"}};
            maybeAttrs(quote);
            JSONArray children;
            for (int n = pick(3); n > 0; --n)
                children.append(chance(90) ? paragraph() : list(0));
            quote.set("content", children);
            return quote;
        }
        case 5:
        case 6:
            return list(0);
        case 7: {
            JSONObject divider{{"type", "divider"}};
            maybeAttrs(divider);
            return divider;
        }
        case 8: {
            // None of these is in knownTypes, so foreign records the node whole, with the
            // paragraph inside it.
            static const char* types[] = {"horizontalRule", "image", "table"};
            JSONObject other{{"type", types[pick(3)]}};
            maybeAttrs(other);
            if (chance(50)) other.set("content", JSONArray{paragraph(), JSONObject{{"type", "tableCell"}}});
            return other;
        }
        default:
            return pick(2) ? JSON("stray") : JSON(JSONObject{{"content", JSONArray{}}});
        }
    }

    JSONArray blocks(int n) {
        JSONArray out;
        for (; n > 0; --n)
            out.append(block());
        return out;
    }

    Pick next;
    bool unique;
    bool odd;
    // Runs on through the life of the generator, so two documents from one generator with unique
    // ids share none.
    int ids = 0;
};

// The node types the codec gives a form of its own.
inline const QSet<QString>& knownTypes() {
    // A type left out here counts as unknown in foreign, so the set must follow the codec.
    static const QSet<QString> types{"doc",        "paragraph",   "heading",  "codeBlock", "blockquote",
                                     "bulletList", "orderedList", "taskList", "listItem",  "taskItem",
                                     "divider",    "text",        "hardBreak"};
    return types;
}

// The texts of the nodes the codec does not know, in document order, and the set of marks it has no key for.
inline void foreign(const JSON& node, QStringList& nodes, QSet<QString>& marks) {
    // Adds to both outputs without clearing them. A bare number or string is passed over, while an
    // object without a type counts as unknown.
    const JSONObject* object = node.objectPtr();
    if (!object) return;
    const JSON* type = object->find("type");
    if (!type || !type->stringPtr() || !knownTypes().contains(*type->stringPtr())) {
        // The text holds the whole subtree, so the walk stops: entering it would count an unknown
        // child twice and collect its marks.
        nodes.append(node.text());
        return;
    }
    if (const JSON* list = object->find("marks"); list && list->arrayPtr()) {
        for (const JSON& mark : *list->arrayPtr()) {
            // Goes by the name alone, so a bold with an extra attribute is not collected. The
            // whole mark is stored: comments with threads id1 and id2 are two entries.
            const auto name = mark["type"];
            if (name && name->stringPtr() &&
                QStringList{"code", "comment", "spoiler", "subscript"}.contains(*name->stringPtr()))
                marks.insert(mark.text());
        }
    }
    if (const JSON* children = object->find("content"); children && children->arrayPtr())
        for (const JSON& child : *children->arrayPtr())
            foreign(child, nodes, marks);
}
