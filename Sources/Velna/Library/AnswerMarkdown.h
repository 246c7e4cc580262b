#pragma once
// How the assistant's answers read: Markdown, inline syntax only, by Qt's Markdown reader (md4c, GitHub's
// dialect, HTML off). Emphasis, strong emphasis, strike-through, code spans and links are read; everything
// else shows as typed. Block syntax (headings, list bullets, quotes, fences, rules, tables, link definitions)
// is escaped before reading, each line break stays a line break, and blank lines and the white space at
// either end of a line are kept. A link is kept only when it opens in a browser (http or https); any other
// shows its text. Nothing is ever fetched: an image shows its description.

#include <QList>
#include <QString>
#include <QUrl>

namespace AnswerMarkdown {

struct Run {
    QString text;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
    QString href; // a web address, or empty

    static Run plain(QString text) {
        Run run;
        run.text = std::move(text);
        return run;
    }
    bool operator==(const Run&) const = default;
    bool sameStyle(const Run& other) const;
};

// The answer as runs of one style each, lines separated by line feeds (any line break counts as one).
QList<Run> runs(const QString& answer);

// The addresses a link may open: http and https with a host.
bool opens(const QUrl& url);

} // namespace AnswerMarkdown
