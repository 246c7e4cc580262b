#pragma once
// The text of the assistant's bubbles and lines: read-only, selectable, wrapping to its width, with its
// height following. Plain text is shown as it is; an answer is read as Markdown's inline syntax (bold,
// italic, strike, code and links; see AnswerMarkdown), never as HTML, and nothing is ever fetched for it.
// Links open in the browser only when they are http or https.
//
// A growing answer is not laid out anew: what still reads the same stays in the document and only the rest is
// replaced, so a long answer costs little per new piece.

#include "AnswerMarkdown.h"
#include "Theme.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTextBrowser>

#include <functional>

class DaloText : public QTextBrowser {
public:
    enum class Kind { plain, markdown };
    // The colour of the text, read from the theme whenever it changes.
    using Tone = std::function<QColor(const Tokens&)>;

    DaloText(Kind kind, qreal fontSize, qreal lineSpacing, Tone tone, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

    using Run = AnswerMarkdown::Run;
    // The addresses a link may open: http and https.
    static bool opens(const QUrl& url) { return AnswerMarkdown::opens(url); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    // The conversation around it scrolls, not the text.
    void wheelEvent(QWheelEvent* event) override;

private:
    // Brings the document to these runs, keeping what it already holds of them.
    void render(const QList<Run>& next);
    QTextCharFormat format(const Run& run) const;

    Kind kind;
    qreal fontSize;
    Tone tone;
    QString text_;
    QList<Run> shown;                 // what the document holds, run by run
    QList<int> ends;                  // where each shown run ends in the document
    qreal naturalWidth = 0;           // of plain text, unwrapped
    mutable QHash<int, int> measured; // heights at widths other than the one shown, for this text
    Tokens renderedWith;
};
