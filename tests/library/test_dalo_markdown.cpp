// How the assistant's answers read: Markdown's inline syntax (emphasis, strike, code, links) by a real
// Markdown reader, everything else shown as typed with its white space, never HTML, links only to the web.
#include "DaloText.h"
#include "QtPrint.h"
#include "Workspace.h"

#include <gtest/gtest.h>

#include <QTextBlock>

#include <memory>

namespace {

std::unique_ptr<DaloText> answerView() {
    return std::make_unique<DaloText>(DaloText::Kind::markdown, 14.5, 3,
                                      [](const Tokens& t) { return t.ink(); });
}

// The view's text with its styled spans written as ⟦flags:text⟧ (b bold, i italic, s strike, c code) and
// links as ⟦→address:text⟧; lines joined by line feeds.
QString shown(const DaloText& view) {
    QStringList lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        QString line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            QString flags;
            if (f.fontWeight() >= QFont::Bold) flags += 'b';
            if (f.fontItalic()) flags += 'i';
            if (f.fontStrikeOut()) flags += 's';
            if (f.background().style() != Qt::NoBrush) flags += 'c';
            if (f.isAnchor()) flags += "→" + f.anchorHref();
            line += flags.isEmpty() ? fragment.text() : "⟦" + flags + ":" + fragment.text() + "⟧";
        }
        lines << line;
    }
    return lines.join('\n');
}

struct Case {
    const char* name;
    QString answer;
    QString shown;
};

} // namespace

TEST(DaloMarkdown, AnswersReadAsMarkdownInlineAndKeepEveryCharacter) {
    const QList<Case> cases = {
        {"underscores inside words", "file_name_here and snake_case_too",
         "file_name_here and snake_case_too"},
        {"spaced stars are arithmetic", "2 * 3 * 4 = 24", "2 * 3 * 4 = 24"},
        {"escaped stars", "\\*x\\* and \\_y\\_ and \\`z\\`", "*x* and _y_ and `z`"},
        {"a link whose address has brackets, not to the web", "[x](javascript:alert(1)) after", "x after"},
        {"an autolink", "see <https://example.org/a?b=1>.",
         "see ⟦→https://example.org/a?b=1:https://example.org/a?b=1⟧."},
        {"a bare web address", "at https://example.org/x, or not",
         "at ⟦→https://example.org/x:https://example.org/x⟧, or not"},
        {"a web link with styled text", "[the **site**](https://example.org \"title\")",
         "⟦→https://example.org:the ⟧⟦b→https://example.org:site⟧"},
        {"links that do not open", "[m](mailto:a@b.c) [f](file:///etc/passwd) [r](/relative)", "m f r"},
        {"emphasis, strike and code", "**bold** *it* _it_ ***both*** ~~gone~~ `a * b` ``x ` y``",
         "⟦b:bold⟧ ⟦i:it⟧ ⟦i:it⟧ ⟦bi:both⟧ ⟦s:gone⟧ ⟦c:a * b⟧ ⟦c:x ` y⟧"},
        {"html stays text", "<b>x</b> <img src=\"i.png\"> <!-- c --> &lt;i&gt;",
         "<b>x</b> <img src=\"i.png\"> <!-- c --> <i>"},
        {"an image is its description", "![a cell](https://example.org/c.png) drawn", "a cell drawn"},
        {"blocks show as typed",
         "# Heading\n## Two\n- bullet\n* star\n+ plus\n> quote\n1. one\n2) two\n---\n***\n___\n| a | b "
         "|\n|---|---|\n```js\nx\n```\n[r]: https://x.org",
         "# Heading\n## Two\n- bullet\n* star\n+ plus\n> quote\n1. one\n2) two\n---\n***\n___\n| a | b "
         "|\n|---|---|\n```js\nx\n```\n[r]: ⟦→https://x.org:https://x.org⟧"},
        {"a setext underline is not a heading", "Title\n===\nSub\n--\n-", "Title\n===\nSub\n--\n-"},
        {"white space kept", "  two in\n\tand a tab\nspaces  between  words  \n\n\nthree blank lines above",
         "  two in\n\tand a tab\nspaces  between  words  \n\n\nthree blank lines above"},
        {"emphasis across lines", "**one\ntwo**", "⟦b:one⟧\n⟦b:two⟧"},
        // A code span may not take a line break with it: such a paragraph shows as typed.
        {"a code span across lines", "x `a\nb` **y**\n\n**z**", "x `a\nb` **y**\n\n⟦b:z⟧"},
        {"a line ending in a backslash", "a\\\nb", "a\\\nb"},
        {"every kind of line end", "a\r\nb\rc\n", "a\nb\nc\n"},
        {"arabic and emoji", "**مرحبا** بالعالم 👩‍🔬",
         "⟦b:مرحبا⟧ بالعالم 👩‍🔬"},
        // An answer on its way: what is not closed yet shows as typed.
        {"open emphasis", "Some **bo", "Some **bo"},
        {"open code", "and `co", "and `co"},
        {"open link", "[site](https://exa", "[site](https://exa"},
        {"open autolink", "<https://exa", "<https://exa"},
    };
    for (const Case& c : cases) {
        const auto view = answerView();
        view->setText(c.answer);
        EXPECT_EQ(shown(*view), c.shown) << c.name;
    }
}

TEST(DaloMarkdown, EveryPartOfAGrowingAnswerReadsSanely) {
    const QString answer =
        QStringLiteral("# Cells\nThe **mitochondria** make *ATP*; see [the notes](https://example.org/n_1) "
                       "or <https://x.org>.\n\n"
                       "- `atp_synthase` turns 2 * 3 = 6 times\n> ~~old~~ idea\n\n```\ncode\n```\nend \\*");
    const auto view = answerView();
    for (qsizetype end = 1; end <= answer.size(); ++end) {
        const QString part = answer.left(end);
        if (part.back().isHighSurrogate()) continue;
        view->setText(part);
        // Markup may hide characters, never add any; links go only to the web.
        const QString plain = view->toPlainText();
        ASSERT_LE(plain.size(), part.size()) << part.toStdString();
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isAnchor()) {
                    ASSERT_TRUE(DaloText::opens(QUrl(format.anchorHref()))) << part.toStdString();
                }
            }
        // What a fresh view shows for the same text.
        const auto fresh = answerView();
        fresh->setText(part);
        ASSERT_EQ(shown(*view), shown(*fresh)) << part.toStdString();
    }
    EXPECT_EQ(
        shown(*view),
        "# Cells\nThe ⟦b:mitochondria⟧ make ⟦i:ATP⟧; see ⟦→https://example.org/n_1:the notes⟧ or "
        "⟦→https://x.org:https://x.org⟧.\n\n- ⟦c:atp_synthase⟧ turns 2 * 3 = 6 times\n> ⟦s:old⟧ idea\n\n"
        "```\ncode\n```\nend *");
}
