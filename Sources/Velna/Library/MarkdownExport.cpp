// Markdown export: a note's title and document tree as Markdown text. Only a fixed set of nodes and marks
// has a Markdown form; everything else is written as its plain text, and no character is escaped.

#include "Markdown.h"

#include "Codec.h"
#include "CodecNodes.h"
#include "MarkdownText.h"
#include "Model.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using CodecNodes::arrayField;
using CodecNodes::content;
using CodecNodes::stringField;

const JSON* attr(const JSON& node, const QString& key) {
    const JSONObject* attrs = CodecNodes::attrs(node);
    return attrs ? attrs->find(key) : nullptr;
}

// Text of a node without a Markdown form of its own: the plain text of a document holding only it.
QString plainTextOf(const JSON& block) {
    return Codec::plainText(JSONObject{{u"type"_s, "doc"}, {u"content"_s, JSONArray{block}}});
}

// One "#" more than the level, so a single "#" stays the title's. Levels from other devices may be
// anything: non-finite counts as absent, and the count stays within 0 to 6.
QString headingSigns(const JSON& node) {
    qint64 level = 1;
    if (const JSON* value = attr(node, u"level"_s))
        if (auto number = value->number())
            if (auto whole = wholeNumber(*number)) level = *whole;
    return QString(int(std::clamp<qint64>(level, -1, 5) + 1), u'#');
}

QString wrapInMarks(QString text, const JSONArray& marks) {
    QStringList types;
    const JSON* link = nullptr;
    for (const JSON& mark : marks) {
        const QString* type = stringField(mark, u"type"_s);
        if (!type) continue;
        types << *type;
        if (!link && *type == u"link") link = &mark;
    }
    auto wrap = [&](const char16_t* name, const QString& fence) {
        if (types.contains(QStringView(name))) text = fence + text + fence;
    };
    wrap(u"code", u"`"_s);
    wrap(u"bold", u"**"_s);
    wrap(u"italic", u"*"_s);
    wrap(u"strike", u"~~"_s);
    if (link) {
        const JSON* href = attr(*link, u"href"_s);
        if (href && href->stringPtr()) text = u'[' + text + u"]("_s + *href->stringPtr() + u')';
    }
    return text;
}

QString inlineText(const JSONArray& nodes) {
    QString out;
    for (const JSON& node : nodes) {
        if (CodecNodes::type(node) == u"hardBreak") {
            out += u"  \n"_s;
        } else if (const QString* text = stringField(node, u"text"_s)) {
            out += wrapInMarks(*text, arrayField(node, u"marks"_s));
        } else {
            out += plainTextOf(JSONObject{{u"type"_s, "paragraph"}, {u"content"_s, JSONArray{node}}});
        }
    }
    return out;
}

void block(const JSON& node, const QString& indent, QStringList& into);

QString listMarker(const QString& listType, qsizetype position, const JSON& item) {
    if (listType == u"orderedList") return QString::number(position) + u". "_s;
    if (listType == u"taskList") {
        const JSON* checked = attr(item, u"checked"_s);
        return checked && checked->boolean() == true ? u"- [x] "_s : u"- [ ] "_s;
    }
    return u"- "_s;
}

// One part for the whole list, items on consecutive lines. An item's first block goes after the marker;
// its later blocks follow on lines of their own, indented one level deeper.
void writeList(const JSON& list, const QString& listType, const QString& indent, QStringList& into) {
    QStringList items;
    qsizetype position = 0;
    for (const JSON& item : content(list)) {
        const QString marker = listMarker(listType, ++position, item);
        QStringList lines;
        bool first = true;
        for (const JSON& child : content(item)) {
            QStringList written;
            block(child, indent + u"  "_s, written);
            if (first && !written.isEmpty())
                lines << indent + marker + MarkdownText::trimHorizontal(written.first());
            else
                lines << written;
            first = false;
        }
        items << lines.join(u'\n');
    }
    into << items.join(u'\n');
}

void writeQuote(const JSON& quote, const QString& indent, QStringList& into) {
    QStringList inner;
    for (const JSON& child : content(quote))
        block(child, QString(), inner);
    QStringList lines = inner.join(u"\n\n"_s).split(u'\n');
    for (QString& line : lines)
        line = indent + u"> "_s + line;
    into << lines.join(u'\n');
}

void writeCode(const JSON& code, const QString& indent, QStringList& into) {
    QString text;
    for (const JSON& piece : content(code))
        if (const QString* s = stringField(piece, u"text"_s)) text += *s;
    const JSON* language = attr(code, u"language"_s);
    const QString* lang = language ? language->stringPtr() : nullptr;
    const QString fence = u"```"_s;
    into << indent + fence + (lang ? *lang : QString()) + u'\n' + text + u'\n' + indent + fence;
}

void block(const JSON& node, const QString& indent, QStringList& into) {
    const QString type = CodecNodes::type(node);
    if (type == u"heading") {
        into << indent + headingSigns(node) + u' ' + inlineText(content(node));
    } else if (type == u"paragraph") {
        into << indent + inlineText(content(node));
    } else if (type == u"bulletList" || type == u"orderedList" || type == u"taskList") {
        writeList(node, type, indent, into);
    } else if (type == u"blockquote") {
        writeQuote(node, indent, into);
    } else if (type == u"codeBlock") {
        writeCode(node, indent, into);
    } else if (type == u"divider" || type == u"horizontalRule") {
        into << indent + u"---"_s;
    } else {
        const QString text = plainTextOf(node);
        if (!text.isEmpty()) into << indent + text;
    }
}

} // namespace

QString Markdown::from(const QString& title, const std::optional<JSON>& body) {
    QStringList parts;
    if (!title.isEmpty()) parts << u"# "_s + title;
    if (body && body->isObject())
        for (const JSON& node : content(*body))
            block(node, QString(), parts);
    return parts.join(u"\n\n"_s).trimmed() + u'\n';
}
