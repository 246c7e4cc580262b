#include "NoteTextView.h"

#include "Codec.h"
#include "EditorText.h"
#include "Styler.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

namespace {

// The widest the text column gets, and the least room beside it.
constexpr int columnWidth = 700;
constexpr int columnSide = 32;

} // namespace

NoteTextView::NoteTextView(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &NoteTextView::updateColumn);
    connect(this, &QTextEdit::cursorPositionChanged, this, &NoteTextView::followCaret);
    setCursorWidth(0);
    connect(this, &QTextEdit::cursorPositionChanged, this, &NoteTextView::restartCaret);
    connect(this, &QTextEdit::textChanged, this, &NoteTextView::restartCaret);
    connect(&caretBlink_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        viewport()->update(caretRect());
    });
    connect(&spelling_, &SpellChecker::marksChanged, viewport(), qOverload<>(&QWidget::update));
    load(NativeDoc());
    applyTheme();
}

QRect NoteTextView::caretRect() const {
    const QRect line = cursorRect();
    return QRect(line.x() - 1, line.y(), 3, line.height());
}

void NoteTextView::restartCaret() {
    const QRect before = caretRect();
    caretOn_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        caretBlink_.start(flash / 2);
    else
        caretBlink_.stop();
    viewport()->update(before);
    viewport()->update(caretRect());
}

void NoteTextView::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    restartCaret();
}

void NoteTextView::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    caretBlink_.stop();
    viewport()->update(caretRect());
}

void NoteTextView::setTheme(ThemeID theme) {
    if (theme == theme_) return;
    theme_ = theme;
    applyTheme();
}

void NoteTextView::applyTheme() {
    decorations_.theme = theme_;
    const Palette& colors = theme_.palette();
    QPalette p = palette();
    // Every run has its own colour from the styler; the text colour is left for what has none.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, paletteColor(colors.ink));
        p.setColor(group, QPalette::Highlight, paletteColor(colors.accent, theme_.isDark() ? 0.32 : 0.24));
        // Qt draws selected text in one colour; the ink keeps it readable on the tint.
        p.setColor(group, QPalette::HighlightedText, paletteColor(colors.ink));
        p.setColor(group, QPalette::Base, Qt::transparent);
    }
    setPalette(p);
    Styler::restyle(*document(), 0, document()->characterCount(), theme_);
    viewport()->update();
}

void NoteTextView::load(const NativeDoc& doc) {
    docAttrs_ = doc.docAttrs;
    std::unique_ptr<QTextDocument> built = EditorText::document(doc, theme_);
    const std::optional<QString> first = EditorText::extra(built->begin().blockFormat());
    hasTitle_ = first && *first == Codec::titlePA;
    adopt(built.release());
}

void NoteTextView::adopt(QTextDocument* fresh) {
    loading_ = true;
    // The first document belongs to Qt's text control, which deletes it on replacing it; later ones are ours.
    const QPointer<QTextDocument> old = document();
    fresh->setParent(this);
    setDocument(fresh);
    if (old && old->parent() == this) delete old;
    connect(fresh, &QTextDocument::contentsChange, this, &NoteTextView::contentsChanged);
    // A new undo command marks a change of the user's own (undo and redo only replay old ones); one that
    // did not come through edit() is settled from the event queue, after Qt has reported what it changed.
    connect(fresh, &QTextDocument::undoCommandAdded, this, [this] {
        if (editDepth_ > 0 || settleQueued_) return;
        settleQueued_ = true;
        QMetaObject::invokeMethod(this, &NoteTextView::settle, Qt::QueuedConnection);
    });
    unsettledFrom_ = unsettledTo_ = -1;
    lastBlockCount_ = fresh->blockCount();
    decorations_.forget();
    spelling_.setDocument(fresh);
    setTextCursor(QTextCursor(fresh));
    loading_ = false;
    viewport()->update();
}

NativeDoc NoteTextView::native() const {
    return NativeDoc{ops(), docAttrs_};
}

QList<DeltaOp> NoteTextView::ops() const {
    return EditorText::ops(*document());
}

DeltaAttrs NoteTextView::blockAttrs(int location) const {
    const QTextDocument* doc = document();
    DeltaAttrs out;
    const QTextBlock block = doc->findBlock(qBound(0, location, doc->characterCount() - 1));
    const QTextBlockFormat format = block.isValid() ? block.blockFormat() : doc->lastBlock().blockFormat();
    for (const QString& key : Keys::block()) {
        const int property = Keys::property(key);
        if (!format.hasProperty(property)) continue;
        if (const std::optional<AttrValue> value = EditorText::attrValue(format.property(property)))
            out.insert(key, *value);
    }
    return out;
}

void NoteTextView::setBlock(int location, int length, const BlockChange& change) {
    if (length <= 0) return;
    const int end = location + length;
    edit(location, end, [&](QTextCursor&) {
        for (QTextBlock block = document()->findBlock(qMax(location, 0));
             block.isValid() && block.position() < end; block = block.next())
            QTextCursor(block).setBlockFormat(changed(block.blockFormat(), change));
    });
}

QTextBlockFormat NoteTextView::changed(QTextBlockFormat format, const BlockChange& change) {
    for (auto it = change.cbegin(); it != change.cend(); ++it) {
        const int property = Keys::property(it.key());
        if (property < 0) continue;
        if (it.value())
            format.setProperty(property, EditorText::variant(*it.value()));
        else
            format.clearProperty(property);
    }
    return format;
}

std::optional<QString> NoteTextView::withoutId(const QString& pa) {
    const std::optional<JSON> parsed = JSON::parse(pa);
    const JSONObject* object = parsed ? parsed->objectPtr() : nullptr;
    if (!object) return pa;
    JSONObject outer = *object;
    for (const QString& key : {QStringLiteral("p"), QStringLiteral("li")}) {
        const JSON* inner = outer.find(key);
        const JSONObject* innerObject = inner ? inner->objectPtr() : nullptr;
        if (!innerObject) continue;
        JSONObject kept = *innerObject;
        kept.set(QStringLiteral("id"), std::nullopt);
        outer.set(key, kept.isEmpty() ? std::nullopt : std::optional<JSON>(JSON(kept)));
    }
    if (outer.isEmpty()) return std::nullopt;
    return JSON(outer).text();
}

void NoteTextView::contentsChanged(int position, int removed, int added) {
    if (composingOnly_) return;
    QTextDocument* doc = document();
    decorations_.forget();
    // Only the look of the runs changes here, in the blocks' layouts: writing to the document now would
    // tangle with the undo history.
    Styler::restyle(*doc, qMax(position - 1, 0), qMin(position + added + 1, doc->characterCount()), theme_);
    // Paragraphs added, removed or changed in kind renumber the lists below them.
    if (doc->blockCount() != lastBlockCount_ || removed == added) {
        lastBlockCount_ = doc->blockCount();
        viewport()->update();
    }
    if (loading_) return;
    if (editDepth_ == 0) {
        unsettledFrom_ = unsettledFrom_ < 0 ? position : qMin(unsettledFrom_, position);
        unsettledTo_ = qMax(unsettledTo_, position + added);
    }
    QMetaObject::invokeMethod(this, &NoteTextView::edited, Qt::QueuedConnection);
}

QPointF NoteTextView::toDocument(const QPoint& viewportPoint) const {
    return QPointF(viewportPoint.x() + horizontalOffset(), viewportPoint.y() + verticalScrollBar()->value());
}

qreal NoteTextView::horizontalOffset() const {
    const QScrollBar* bar = horizontalScrollBar();
    return isRightToLeft() ? bar->maximum() - bar->value() : bar->value();
}

void NoteTextView::paintEvent(QPaintEvent* event) {
    const QPointF offset(horizontalOffset(), verticalScrollBar()->value());
    // The whole viewport, not just the part being repainted: the check boxes recorded for clicks must stay
    // those on screen while the caret blinks. Painting outside the repainted part is clipped anyway.
    const QRectF exposed = QRectF(viewport()->rect()).translated(offset);
    {
        QPainter painter(viewport());
        painter.translate(-offset);
        decorations_.drawBackground(painter, *document(), exposed);
    }
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    if (hasFocus() && caretOn_ && !isReadOnly() && !textCursor().hasSelection()) {
        const QRect line = cursorRect();
        painter.fillRect(QRectF(line.x() - 0.5, line.y(), 1.5, line.height()),
                         paletteColor(theme_.palette().accent));
    }
    painter.translate(-offset);
    decorations_.drawForeground(painter, *document(), exposed);
    if (!isReadOnly())
        spelling_.draw(painter, exposed, *InkName::color(QStringLiteral("red"), theme_.isDark()));
}

void NoteTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    updateColumn();
    // The text is as wide as the column. Qt lays it out again only when a resize changes the width it
    // sees, which the column's own change in the middle of a resize can slip past; a text left wider than
    // the column would be cut at its far side (the right, in right-to-left notes).
    if (document()->textWidth() != viewport()->width()) document()->setTextWidth(viewport()->width());
}

void NoteTextView::updateColumn() {
    // One centred column at most 700 wide, at least 32 clear of each side; the scroll bar lies in the
    // trailing room.
    const QScrollBar* bar = verticalScrollBar();
    const int scroller = bar->isVisibleTo(this) ? bar->sizeHint().width() : 0;
    const int width = contentsRect().width();
    const int side = qMax((width - columnWidth) / 2, columnSide);
    const QMargins margins(side, 0, qMax(side - scroller, 0), 0);
    if (viewportMargins() != (isRightToLeft() ? QMargins(margins.right(), 0, margins.left(), 0) : margins))
        setViewportMargins(isRightToLeft() ? QMargins(margins.right(), 0, margins.left(), 0) : margins);
}

void NoteTextView::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) updateColumn();
}

bool NoteTextView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // A link shows its address.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int position = document()->documentLayout()->hitTest(toDocument(help->pos()), Qt::ExactHit);
        QString address;
        if (position >= 0) {
            const QTextBlock block = document()->findBlock(position);
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.contains(position)) {
                    address = fragment.charFormat().stringProperty(Prop::link);
                    break;
                }
            }
        }
        if (address.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), address, viewport());
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

bool NoteTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText();
}

void NoteTextView::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    QString text = source->text();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    insertTyped(text);
}

QMimeData* NoteTextView::createMimeDataFromSelection() const {
    // Plain text as a reader sees it: atoms as their labels, paragraphs and line breaks as line feeds.
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from) text += QLatin1Char('\n');
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = qMax(from, fragment.position());
            const int end = qMin(to, fragment.position() + fragment.length());
            if (start >= end) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == EditorObject::block) continue;
            if (format.objectType() == EditorObject::atom) {
                text += EditorText::atomLabel(format).repeated(end - start);
                continue;
            }
            QString piece = fragment.text().mid(start - fragment.position(), end - start);
            piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
            text += piece;
        }
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}
