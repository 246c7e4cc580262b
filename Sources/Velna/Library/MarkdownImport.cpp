// Markdown import: a line-oriented reader with a small fixed grammar. Every line is trimmed and classified on
// its own, blocks never nest, and inline spans carry exactly one mark each.

#include "Markdown.h"

#include "MarkdownText.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;
using MarkdownText::trimHorizontal;

namespace {

// The line patterns keep the usual regular-expression meaning: "." stops at every line terminator
// (not only "\n"), "$" is the end of the text or the place before one terminator that ends it, and \d is
// any decimal digit.
const QString anyChar = u"[^\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s;
const QString atEnd = u"(?=(?:\\r\\n|[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}])?\\z)"_s;

// One compiled copy per thread, so that no compiled pattern is ever shared between threads.
QRegularExpression pattern(const QString& source) {
    return QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& headingPattern() {
    thread_local const QRegularExpression re = pattern(u"^#{1,6} "_s);
    return re;
}

const QRegularExpression& taskPattern() {
    thread_local const QRegularExpression re =
        pattern(u"^[-*] \\[( |x|X)\\] ("_s + anyChar + u"*)"_s + atEnd);
    return re;
}

const QRegularExpression& bulletPattern() {
    thread_local const QRegularExpression re = pattern(u"^[-*+] ("_s + anyChar + u"*)"_s + atEnd);
    return re;
}

const QRegularExpression& orderedPattern() {
    thread_local const QRegularExpression re = pattern(u"^\\d+[.)] ("_s + anyChar + u"*)"_s + atEnd);
    return re;
}

// The pattern engine refuses text with a lone surrogate; a replacement character, one unit long as well,
// matches exactly where the lone surrogate would, so groups are cut from the original at the same places.
QRegularExpressionMatch matchLine(const QRegularExpression& re, const QString& line) {
    QString text = line; // shared until a lone surrogate is replaced
    const QString& read = text;
    for (qsizetype k = 0; k < read.size(); ++k) {
        if (read[k].isHighSurrogate() && k + 1 < read.size() && read[k + 1].isLowSurrogate())
            ++k;
        else if (read[k].isSurrogate())
            text[k] = QChar::ReplacementCharacter;
    }
    return re.match(text);
}

QString group(const QRegularExpressionMatch& match, const QString& line, int index) {
    return line.mid(match.capturedStart(index), match.capturedLength(index));
}

JSONObject mark(const QString& type) {
    return JSONObject{{u"type"_s, type}};
}

JSONObject linkMark(const QString& href) {
    return JSONObject{{u"type"_s, "link"}, {u"attrs"_s, JSONObject{{u"href"_s, href}, {u"title"_s, JSON()}}}};
}

void appendText(JSONArray& nodes, const QString& text, const JSONArray& marks = {}) {
    if (text.isEmpty()) return;
    JSONObject node{{u"type"_s, "text"}};
    if (!marks.isEmpty()) node.set(u"marks"_s, marks);
    node.set(u"text"_s, text);
    nodes << node;
}

// A node of the given type whose "content" is left out when empty.
JSONObject node(const QString& type, const JSONArray& content, const std::optional<JSONObject>& attrs = {}) {
    JSONObject out{{u"type"_s, type}};
    if (attrs) out.set(u"attrs"_s, *attrs);
    if (!content.isEmpty()) out.set(u"content"_s, content);
    return out;
}

JSONObject para(const QString& text) {
    return node(u"paragraph"_s, Markdown::parseInline(text));
}

bool isLineTerminator(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The first position at or after a start where a test holds, for starts that never go back: each scan
// walks the text once, which keeps a hostile line (thousands of unclosed "[") linear.
class ForwardScan {
public:
    using Test = bool (*)(const QString& s, qsizetype i);
    ForwardScan(const QString& s, Test test) : s(s), test(test) {}
    qsizetype from(qsizetype start) {
        if (at < start) {
            at = start;
            while (at < s.size() && !test(s, at))
                ++at;
        }
        return at;
    }

private:
    const QString& s;
    Test test;
    qsizetype at = -1;
};

bool isAt(const QString& s, qsizetype i, char16_t c) {
    return i < s.size() && s[i] == c;
}

struct Span {
    qsizetype end = -1; // past the closing marker; -1 when no span starts here
    qsizetype innerStart = 0, innerEnd = 0;
    JSONObject mark;
};

// Finds the inline spans exactly as the alternation
//   (\*\*(.+?)\*\*)|(~~(.+?)~~)|(`(.+?)`)|(\[([^\]]+)\]\(([^)\s]+)\))|(\*(.+?)\*)|(_(.+?)_)
// would when searched left to right without overlaps, "." stopping at line terminators; but in linear time,
// since every start position asks its finders for positions further on than the last one asked.
class SpanScanner {
public:
    explicit SpanScanner(const QString& text) : s(text), n(text.size()) {}

    Span at(qsizetype p) {
        const QChar c = s[p];
        if (c == u'*' && isAt(s, p + 1, u'*')) {
            Span bold = closed(p, 2, doubleStars.from(p + 3), 2, u"bold"_s);
            return bold.end >= 0 ? bold : closed(p, 1, stars.from(p + 2), 1, u"italic"_s);
        }
        if (c == u'~' && isAt(s, p + 1, u'~')) return closed(p, 2, doubleTildes.from(p + 3), 2, u"strike"_s);
        if (c == u'`') return closed(p, 1, backticks.from(p + 2), 1, u"code"_s);
        if (c == u'[') return link(p);
        if (c == u'*') return closed(p, 1, stars.from(p + 2), 1, u"italic"_s);
        if (c == u'_') return closed(p, 1, underscores.from(p + 2), 1, u"italic"_s);
        return {};
    }

private:
    // Lazy inner text: the nearest closing marker, as long as no line terminator comes before it.
    Span closed(qsizetype p, qsizetype openLength, qsizetype close, qsizetype closeLength,
                const QString& type) {
        if (close >= n || close >= lineBreaks.from(p + 1)) return {};
        return {close + closeLength, p + openLength, close, mark(type)};
    }

    // "[text](target)": the text runs to the first "]" and the target to the first ")" or white space, so
    // there is only one way to match.
    Span link(qsizetype p) {
        const qsizetype close = closeBrackets.from(p + 1);
        if (close >= n || close < p + 2 || !isAt(s, close + 1, u'(')) return {};
        const qsizetype stop = targetStops.from(close + 2);
        if (stop >= n || stop < close + 3 || s[stop] != u')') return {};
        return {stop + 1, p + 1, close, linkMark(s.mid(close + 2, stop - close - 2))};
    }

    const QString& s;
    const qsizetype n;
    ForwardScan lineBreaks{s, [](const QString& s, qsizetype i) { return isLineTerminator(s[i]); }};
    ForwardScan doubleStars{
        s, [](const QString& s, qsizetype i) { return s[i] == u'*' && isAt(s, i + 1, u'*'); }};
    ForwardScan doubleTildes{
        s, [](const QString& s, qsizetype i) { return s[i] == u'~' && isAt(s, i + 1, u'~'); }};
    ForwardScan backticks{s, [](const QString& s, qsizetype i) { return s[i] == u'`'; }};
    ForwardScan stars{s, [](const QString& s, qsizetype i) { return s[i] == u'*'; }};
    ForwardScan underscores{s, [](const QString& s, qsizetype i) { return s[i] == u'_'; }};
    ForwardScan closeBrackets{s, [](const QString& s, qsizetype i) { return s[i] == u']'; }};
    // ")" or any character of the Unicode White_Space property.
    ForwardScan targetStops{s, [](const QString& s, qsizetype i) { return s[i] == u')' || s[i].isSpace(); }};
};

} // namespace

JSONArray Markdown::parseInline(const QString& text) {
    JSONArray nodes;
    SpanScanner scanner(text);
    qsizetype plainStart = 0;
    for (qsizetype p = 0; p < text.size();) {
        Span span = scanner.at(p);
        if (span.end < 0) {
            ++p;
            continue;
        }
        appendText(nodes, text.mid(plainStart, p - plainStart));
        appendText(nodes, text.mid(span.innerStart, span.innerEnd - span.innerStart), JSONArray{span.mark});
        p = plainStart = span.end;
    }
    appendText(nodes, text.mid(plainStart));
    return nodes;
}

namespace {

// Reads the lines into blocks, one rule per line kind; each rule consumes the lines of its block.
class BlockReader {
public:
    explicit BlockReader(const QStringList& lines) : lines(lines) {}

    JSONArray read() {
        JSONArray blocks;
        while (i < lines.size()) {
            const QString line = trimmed(i);
            if (line.isEmpty()) {
                ++i;
            } else if (line.startsWith(fence)) {
                blocks << code(line.mid(fence.size()));
            } else if (auto m = matchLine(headingPattern(), line); m.hasMatch()) {
                blocks << heading(line, m.capturedLength() - 1);
            } else if (line == u"---" || line == u"***") {
                blocks << node(u"divider"_s, {});
                ++i;
            } else if (line.startsWith(u'>')) {
                blocks << quote();
            } else if (isListItem(line)) {
                blocks << list(line);
            } else {
                blocks << paragraph();
            }
        }
        if (blocks.isEmpty()) blocks << para(QString());
        return blocks;
    }

private:
    QString trimmed(qsizetype index) const { return trimHorizontal(lines[index]); }

    JSONObject code(const QString& language) {
        QStringList code;
        for (++i; i < lines.size(); ++i) {
            if (trimmed(i).startsWith(fence)) {
                ++i;
                break;
            }
            code << lines[i];
        }
        JSONArray content;
        appendText(content, code.join(u'\n'));
        const JSON lang = language.isEmpty() ? JSON() : JSON(language);
        return node(u"codeBlock"_s, content, JSONObject{{u"language"_s, lang}});
    }

    // One or two signs are level 1 (one is the title's sign), three level 2, four to six level 3.
    JSONObject heading(const QString& line, qsizetype signs) {
        ++i;
        const int level = signs <= 2 ? 1 : int(std::min<qsizetype>(signs - 1, 3));
        return node(u"heading"_s, Markdown::parseInline(line.mid(signs + 1)),
                    JSONObject{{u"level"_s, level}});
    }

    JSONObject quote() {
        JSONArray paragraphs;
        for (; i < lines.size() && trimmed(i).startsWith(u'>'); ++i) {
            const QString text = trimHorizontal(trimmed(i).mid(1));
            if (!text.isEmpty()) paragraphs << para(text);
        }
        if (paragraphs.isEmpty()) paragraphs << para(QString());
        return node(u"blockquote"_s, paragraphs);
    }

    static bool isListItem(const QString& line) {
        return matchLine(taskPattern(), line).hasMatch() || matchLine(bulletPattern(), line).hasMatch() ||
               matchLine(orderedPattern(), line).hasMatch();
    }

    // The first line decides the kind; the list ends at the first line of another kind, a blank one too.
    JSONObject list(const QString& first) {
        enum class Kind { task, ordered, bullet };
        const Kind kind = matchLine(taskPattern(), first).hasMatch()      ? Kind::task
                          : matchLine(orderedPattern(), first).hasMatch() ? Kind::ordered
                                                                          : Kind::bullet;
        JSONArray items;
        for (; i < lines.size(); ++i) {
            const QString line = trimmed(i);
            if (kind == Kind::task) {
                const auto m = matchLine(taskPattern(), line);
                if (!m.hasMatch()) break;
                const bool checked = m.captured(1).toLower() == u"x";
                items << node(u"taskItem"_s, JSONArray{para(group(m, line, 2))},
                              JSONObject{{u"checked"_s, checked}});
            } else {
                const auto m = matchLine(kind == Kind::ordered ? orderedPattern() : bulletPattern(), line);
                if (!m.hasMatch() || (kind == Kind::bullet && matchLine(taskPattern(), line).hasMatch()))
                    break;
                items << node(u"listItem"_s, JSONArray{para(group(m, line, 1))});
            }
        }
        const QString type = kind == Kind::task      ? u"taskList"_s
                             : kind == Kind::ordered ? u"orderedList"_s
                                                     : u"bulletList"_s;
        return node(type, items);
    }

    // Lines run on, joined by spaces, until a blank line or one that opens a heading, quote, fence or bullet.
    JSONObject paragraph() {
        QStringList pieces{trimmed(i)};
        for (++i; i < lines.size(); ++i) {
            const QString line = trimmed(i);
            if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'>') || line.startsWith(fence) ||
                line.startsWith(u"- ") || line.startsWith(u"* "))
                break;
            pieces << line;
        }
        return para(pieces.join(u' '));
    }

    const QString fence = u"```"_s;
    const QStringList& lines;
    qsizetype i = 0;
};

} // namespace

Codec::NoteParts Markdown::toDoc(const QString& text) {
    QStringList lines = QString(text).replace(u"\r\n"_s, u"\n"_s).split(u'\n');
    QString title;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (trimHorizontal(lines[i]).isEmpty()) continue;
        if (lines[i].startsWith(u"# ")) {
            title = trimHorizontal(lines[i].mid(2));
            lines.removeAt(i);
        }
        break;
    }
    const JSONArray blocks = BlockReader(lines).read();
    return {title, JSONObject{{u"type"_s, "doc"}, {u"content"_s, blocks}}};
}
