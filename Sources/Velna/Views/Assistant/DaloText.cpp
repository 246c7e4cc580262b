/*
 * Keeps a text document in step with a text that may arrive piece by piece. setText turns the text
 * into styled runs, and render compares them with the runs already in the document and rewrites
 * only the tail that differs. The lists shown and ends describe the document run by run, so
 * whatever edits the document must update both. Layouts then ask for a height, which comes from
 * the document itself or from a measured copy. The theme colours used are remembered, and a
 * palette change that alters them renders everything again.
 */
#include "DaloText.h"

#include "Fonts.h"
#include "KitSupport.h"
#include "Workspace.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

DaloText::DaloText(Kind kind, qreal fontSize, qreal lineSpacing, Tone tone, QWidget* parent)
    : QTextBrowser(parent), kind(kind), fontSize(fontSize), tone(std::move(tone)) {
    // With both settings off the browser never follows a link by itself. It still emits
    // anchorClicked, and the handler below opens only the addresses that opens() accepts.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
    setTextInteractionFlags(kind == Kind::markdown
                                ? Qt::TextBrowserInteraction
                                : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(Fonts::text(fontSize));
    document()->setDocumentMargin(0);
    // Otherwise the edits made by render would pile up as undo steps.
    document()->setUndoRedoEnabled(false);
    QTextBlockFormat block;
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // The block format is set while the document is empty. Blocks made later by line breaks in
    // inserted text take it over.
    QTextCursor(document()).setBlockFormat(block);
    // Has to be set before the first render, since format() takes its colours from here.
    renderedWith = kitTokens(this);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (opens(url)) Workspace::open(url);
    });
}

void DaloText::setText(const QString& text) {
    // text_ starts out empty, so the second test lets a first call with an empty string through to
    // render.
    if (text == text_ && !shown.isEmpty()) return;
    text_ = text;
    render(kind == Kind::markdown ? AnswerMarkdown::runs(text) : QList<Run>{Run::plain(text)});
    if (kind == Kind::plain) {
        // A copy without a text width does not wrap, so its ideal width is that of the longest
        // line. The shown document keeps its layout.
        const std::unique_ptr<QTextDocument> probe(document()->clone());
        probe->setTextWidth(-1);
        naturalWidth = probe->idealWidth();
    }
    updateGeometry();
}

QTextCharFormat DaloText::format(const Run& run) const {
    const Tokens t = renderedWith;
    QTextCharFormat format;
    format.setForeground(tone(t));
    if (run.code) {
        // The font goes in before bold, italic and strike, so that those set afterwards win. At a
        // font size of 14.5, code is 13 pixels high (13.05 rounded).
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(qRound(fontSize * 0.9));
        format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
        format.setBackground(t.washStrong());
    }
    if (run.bold) format.setFontWeight(QFont::Bold);
    if (run.italic) format.setFontItalic(true);
    if (run.strike) format.setFontStrikeOut(true);
    if (!run.href.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(run.href);
        format.setForeground(t.accent());
        format.setFontUnderline(true);
    }
    return format;
}

// If "Hel" is shown and the new runs are "Hello " and a bold "you", the first run has grown, so
// keep is 1. Everything after position 3 is removed, "lo " is added and the end moves to 6, then
// "you" is inserted and ends at 9.
void DaloText::render(const QList<Run>& next) {
    qsizetype same = 0;
    while (same < shown.size() && same < next.size() && shown[same] == next[same])
        ++same;
    // The first run that differs may only have grown: its old text stays.
    const bool grows = same < shown.size() && same < next.size() && shown[same].sameStyle(next[same]) &&
                       next[same].text.startsWith(shown[same].text);
    const qsizetype keep = grows ? same + 1 : same;

    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(keep == 0 ? 0 : ends[keep - 1]);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    shown.resize(keep);
    ends.resize(keep);
    if (grows) {
        // Needs the old run's length, so shown[same] may be replaced only after this.
        cursor.insertText(next[same].text.mid(shown[same].text.size()), format(next[same]));
        shown[same] = next[same];
        ends[same] = cursor.position();
    }
    for (qsizetype i = keep; i < next.size(); ++i) {
        cursor.insertText(next[i].text, format(next[i]));
        shown.append(next[i]);
        ends.append(cursor.position());
    }
    cursor.endEditBlock();
    // The cached heights belong to the previous text.
    measured.clear();
}

int DaloText::heightForWidth(int width) const {
    QTextDocument* doc = document();
    // At the width it is shown at, the document's own layout answers, brought up to date only where it grew.
    if (width == qRound(doc->textWidth())) return int(std::ceil(doc->size().height()));
    // Another width is measured on a copy, so that what is shown keeps its layout.
    if (const auto known = measured.constFind(width); known != measured.cend()) return *known;
    const std::unique_ptr<QTextDocument> probe(doc->clone());
    probe->setTextWidth(width);
    const int height = int(std::ceil(probe->size().height()));
    measured.insert(width, height);
    return height;
}

QSize DaloText::sizeHint() const {
    // The width it has once it is placed, so that a layout asking for the height of the hint asks for the
    // height it is shown at.
    const int shown = width() > 0 && isVisible() ? width() : 200;
    // Plain text asks for its unwrapped width, which lets a short question have a narrow bubble. A
    // natural width of 83.4 gives 85: rounded up to 84, plus 1 against wrapping by a fraction.
    const int hint = kind == Kind::plain ? int(std::ceil(naturalWidth)) + 1 : shown;
    return QSize(hint, heightForWidth(hint));
}

QSize DaloText::minimumSizeHint() const {
    return QSize(24, QFontMetrics(font()).height());
}

void DaloText::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    const Tokens now = kitTokens(this);
    if (now == renderedWith) return;
    renderedWith = now;
    // The runs themselves are unchanged by a new theme, so render would find nothing to do.
    // Emptying both lists makes it insert everything again in the new colours.
    shown.clear();
    ends.clear();
    render(kind == Kind::markdown ? AnswerMarkdown::runs(text_) : QList<Run>{Run::plain(text_)});
}

void DaloText::wheelEvent(QWheelEvent* event) {
    event->ignore();
}
