/*
 * Paints a filled circle with up to two letters taken from a name. The size is fixed at
 * construction, so a new name only needs a repaint.
 */
#include "Initials.h"

#include "Fonts.h"
#include "Themed.h"

#include <QPainter>
#include <QTextBoundaryFinder>

Initials::Initials(const QString& name, qreal size, QWidget* parent)
    : QWidget(parent), name_(name), size(size) {
    setFixedSize(sizeHint());
}

QString Initials::letters(const QString& name) {
    QString out;
    int taken = 0;
    for (const QString& word : name.split(u' ', Qt::SkipEmptyParts)) {
        // A third word ends the loop: "north wind song" gives "NW".
        if (taken++ == 2) break;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        out += word.left(end > 0 ? end : word.size());
    }
    out = out.toUpper();
    return out.isEmpty() ? QStringLiteral("V") : out;
}

void Initials::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

QSize Initials::sizeHint() const {
    // The widget is rounded up to whole pixels while the circle keeps its exact size: 33.5 gives a
    // side of 34, and paintEvent() centres the circle with 0.25 left on each side.
    const int side = qCeil(size);
    return {side, side};
}

void Initials::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - size) / 2, (height() - size) / 2, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.accent());
    painter.drawEllipse(circle);
    painter.setFont(Fonts::text(0.42 * size, QFont::DemiBold));
    painter.setPen(t.accentOn());
    painter.drawText(circle, Qt::AlignCenter, letters(name_));
}
