/*
 * Sizes and paints the object characters of a document, telling atoms from blocks by the format's
 * object type. The layout reserves room with intrinsicSize() and later hands drawObject() the
 * rect, so both must use the same font and label.
 */
#include "AtomChip.h"

#include "EditorText.h"
#include "EditorVocabulary.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextDocument>

namespace {
constexpr qreal padding = 5;
constexpr qreal radius = 5;
} // namespace

void AtomChip::install(QTextDocument& document) {
    // The document owns the chip, but the registration belongs to its present layout: a layout set
    // later needs install() again.
    auto* chip = new AtomChip(&document);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    layout->registerHandler(EditorObject::atom, chip);
    layout->registerHandler(EditorObject::block, chip);
}

QSizeF AtomChip::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    const QTextCharFormat run = format.toCharFormat();
    const QFontMetricsF metrics(run.font());
    // A block's character keeps the line at text height and takes a token width of 1.
    if (run.objectType() != EditorObject::atom) return QSizeF(1, metrics.height());
    // A label 40 wide gives a chip 50 wide.
    return QSizeF(metrics.horizontalAdvance(EditorText::atomLabel(format)) + 2 * padding, metrics.height());
}

void AtomChip::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                          const QTextFormat& format) {
    const QTextCharFormat run = format.toCharFormat();
    if (run.objectType() != EditorObject::atom) return;
    QColor ink = run.foreground().color();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = ink;
    fill.setAlphaF(0.1f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    // Half a unit off each side leaves a gap of 1 between neighbouring chips.
    painter->drawRoundedRect(rect.adjusted(0.5, 0, -0.5, 0), radius, radius);
    painter->setFont(run.font());
    painter->setPen(ink);
    painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, EditorText::atomLabel(format));
    painter->restore();
}
