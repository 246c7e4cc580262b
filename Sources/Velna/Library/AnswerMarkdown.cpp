#include "AnswerMarkdown.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <optional>

namespace AnswerMarkdown {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

// A line without its white space at either end, which Markdown would drop.
struct Line {
    QString lead, body, trail;
};

Line split(const QString& line) {
    qsizetype start = 0, end = line.size();
    while (start < end && isBlank(line[start]))
        ++start;
    while (end > start && isBlank(line[end - 1]))
        --end;
    return {line.left(start), line.sliced(start, end - start), line.sliced(end)};
}

// The line with whatever would begin a block escaped, so that it reads as a line of text in a paragraph.
QString inlineOnly(const QString& body) {
    static const QRegularExpression opener(
        R"(^(?:>|#{1,6}(?:[ \t]|$)|[-+*](?:[ \t]|$)|([-*_])[ \t]*(?:\1[ \t]*){2,}$|(?:=+|-+)[ \t]*$|\[[^\]]*\]:))");
    static const QRegularExpression ordered(R"(^\d{1,9}(?=[.)](?:[ \t]|$)))");
    static const QRegularExpression fence(R"(^(?:`{3,}|~{3,}))");
    static const QRegularExpression delimiterRow(
        R"(^\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$)");
    if (const QRegularExpressionMatch number = ordered.match(body); number.hasMatch()) {
        QString escaped = body;
        return escaped.insert(number.capturedLength(), u'\\');
    }
    if (const QRegularExpressionMatch run = fence.match(body); run.hasMatch()) {
        // Every mark of the fence, so that none of it opens a code span either.
        QString escaped;
        for (qsizetype i = 0; i < run.capturedLength(); ++i)
            escaped += QStringLiteral("\\") + body[i];
        return escaped + body.sliced(run.capturedLength());
    }
    if (opener.match(body).hasMatch() || (body.contains(u'|') && delimiterRow.match(body).hasMatch()))
        return u'\\' + body;
    return body;
}

QString pictureText(const QTextFragment& fragment) {
    const QString alt = fragment.charFormat().stringProperty(QTextFormat::ImageAltText);
    return alt.repeated(fragment.length());
}

void append(QList<Run>& out, Run run) {
    if (run.text.isEmpty()) return;
    if (!out.isEmpty() && out.last().sameStyle(run))
        out.last().text += run.text;
    else
        out.append(std::move(run));
}

// The runs of each line of a paragraph (lines without blank ones), or nothing when the reader did not keep
// one block per line.
std::optional<QList<QList<Run>>> readParagraph(const QList<Line>& lines) {
    QString markdown;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        markdown += inlineOnly(lines[i].body);
        // Two spaces end a line where it ends in the answer.
        if (i + 1 < lines.size()) markdown += QStringLiteral("  \n");
    }
    // GitHub's dialect as GitHub reads it: Qt's also takes _x_ for underline (md4c's underline flag), where
    // GitHub takes it for emphasis.
    constexpr int underline = 0x4000;
    static const QTextDocument::MarkdownFeatures dialect(
        (QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML) & ~underline);
    QTextDocument document;
    document.setMarkdown(markdown, dialect);
    // A code span across lines takes the line break with it.
    if (document.blockCount() != lines.size()) return std::nullopt;
    QList<QList<Run>> read;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QList<Run> line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            Run run;
            run.text = format.isImageFormat() ? pictureText(fragment) : fragment.text();
            if (!format.isImageFormat()) {
                run.bold = format.fontWeight() > QFont::Normal;
                run.italic = format.fontItalic();
                run.strike = format.fontStrikeOut();
                run.code = format.fontFixedPitch();
                if (format.isAnchor() && opens(QUrl(format.anchorHref()))) run.href = format.anchorHref();
            }
            append(line, std::move(run));
        }
        read.append(std::move(line));
    }
    return read;
}

// Paragraphs come again and again while an answer grows: each is read once.
QList<QList<Run>> paragraph(const QList<Line>& lines) {
    thread_local QHash<QString, QList<QList<Run>>> known;
    QString key;
    for (const Line& line : lines)
        key += line.body + u'\n';
    if (const auto found = known.constFind(key); found != known.cend()) return *found;
    QList<QList<Run>> read;
    if (const auto parsed = readParagraph(lines)) {
        read = *parsed;
    } else {
        for (const Line& line : lines)
            read.append({Run::plain(line.body)});
    }
    if (known.size() >= 512) known.clear();
    known.insert(key, read);
    return read;
}

} // namespace

bool Run::sameStyle(const Run& other) const {
    return bold == other.bold && italic == other.italic && strike == other.strike && code == other.code &&
           href == other.href;
}

bool opens(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QList<Run> runs(const QString& answer) {
    QString text = answer;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    QList<Run> out;
    const auto lineBreak = [&out] { append(out, Run::plain(QStringLiteral("\n"))); };
    QList<Line> pending; // the lines of the paragraph being gathered
    const auto flush = [&] {
        if (pending.isEmpty()) return;
        const QList<QList<Run>> read = paragraph(pending);
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (i > 0) lineBreak();
            append(out, Run::plain(pending[i].lead));
            for (const Run& run : read[i])
                append(out, run);
            append(out, Run::plain(pending[i].trail));
        }
        pending.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Line line = split(lines[i]);
        if (line.body.isEmpty()) {
            flush();
            if (i > 0) lineBreak();
            append(out, Run::plain(lines[i]));
            continue;
        }
        if (pending.isEmpty() && i > 0) lineBreak();
        pending.append(std::move(line));
    }
    flush();
    return out;
}

} // namespace AnswerMarkdown
