/*
 * Supplies the deck list with its rows and paints them. DeckLinesModel holds the lines and the
 * language and offers views just the name; DeckLineDelegate reads the whole line from the model by
 * row number. paint() measures the figures first, gives the name what room is left and fills the
 * gap between them with a dotted leader. Positions are worked out left to right and mirrored
 * within the row at the end, while paintLeader() expects edges that are already mirrored.
 */
#include "DeckLines.h"

#include "FocusRing.h"
#include "Fonts.h"
#include "Kit.h"
#include "Symbols.h"
#include "Themed.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {
constexpr qreal inset = 10;
constexpr qreal spacing = 12;
constexpr qreal radius = 9;

// The leader between a name and its figures, from the leading end. Stroking the dotted pen dot by dot for
// every line costs more than the rest of the row, so the dots are drawn once into a long strip per colour
// and pixel density, and each line shows as much of it as it needs.
void paintLeader(QPainter& painter, qreal from, qreal to, qreal y, const QColor& colour,
                 Qt::LayoutDirection direction) {
    constexpr int length = 2048;
    constexpr int tall = 4;
    constexpr qreal pad = 2; // room for the first dot's round end
    struct Strip {
        QRgb rgba = 0;
        qreal dpr = 0;
        QPixmap leftToRight;
        QPixmap rightToLeft;
    };
    // One strip is kept for all lists. A different colour or pixel density replaces it, so lines
    // that alternated between two colours would redraw it each time.
    static Strip strip;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    if (strip.leftToRight.isNull() || strip.rgba != colour.rgba() || strip.dpr != dpr) {
        // Sized in device pixels but drawn in logical ones: at a density of 2 the image is 4096 by
        // 8, and the line below still runs to 2048.
        QImage image(QSize(length, tall) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read for the pixmaps.
            QPainter dots(&image);
            dots.setRenderHint(QPainter::Antialiasing);
            dots.setPen(Leader::pen(colour));
            dots.drawLine(QPointF(pad, tall / 2.0), QPointF(length, tall / 2.0));
        }
        strip.rgba = colour.rgba();
        strip.dpr = dpr;
        strip.leftToRight = QPixmap::fromImage(image);
        strip.rightToLeft = QPixmap::fromImage(image.mirrored(true, false));
    }
    // For a leader from 100 to 300 this is 200 + 2 = 202, drawn from 98 so that the first dot's
    // centre falls on 100. A leader longer than 2046 is cut to the strip's length.
    const qreal width = std::min(to - from, qreal(length) - pad) + pad;
    const QRectF source(0, 0, width * dpr, tall * dpr);
    // The mirrored strip starts at its right end, so the part to show is taken from there: for a
    // width of 202 the source begins 2048 - 202 = 1846 logical pixels in, and the target runs from
    // 100 to 302.
    if (direction == Qt::RightToLeft)
        painter.drawPixmap(QRectF(to - width + pad, y - tall / 2.0, width, tall), strip.rightToLeft,
                           source.translated((length - width) * dpr, 0));
    else
        painter.drawPixmap(QRectF(from - pad, y - tall / 2.0, width, tall), strip.leftToRight, source);
}
} // namespace

void DeckLinesModel::setLines(const QList<DeckLine>& lines, Lang lang) {
    // A reset makes the views drop their selection and current row, so it is skipped when nothing
    // changed. The language counts too, because the delegate words the figures with it.
    if (lines == lines_ && lang == lang_) return;
    beginResetModel();
    lines_ = lines;
    lang_ = lang;
    endResetModel();
}

int DeckLinesModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant DeckLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= lines_.size() || role != Qt::DisplayRole) return {};
    return lines_[index.row()].name;
}

DeckLineDelegate::DeckLineDelegate(FlatList* list, const DeckLinesModel* model)
    : FlatDelegate(list), model(model) {}

int DeckLineDelegate::rowHeight(const QModelIndex&, int) const {
    return height;
}

QString DeckLineDelegate::dueText(const DeckLine& line, Lang lang) {
    // Empty with nothing due, which paint() takes as the sign to leave out the figure and its gap.
    return line.due > 0 ? Strings::text(QStringLiteral("%d due"), lang, {line.due}) : QString();
}

QString DeckLineDelegate::countText(const DeckLine& line, Lang lang) {
    return Strings::counted(line.count, QStringLiteral("1 card"), QStringLiteral("%d cards"), lang);
}

void DeckLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.row() >= model->lines().size()) return;
    const DeckLine& line = model->lines()[index.row()];
    const Tokens t = Themed::tokens(list());
    const Qt::LayoutDirection direction = list()->layoutDirection();
    const QRectF row = QRectF(option.rect);
    const auto visual = [&](const QRectF& r) { return visualRect(direction, row, r); };
    // The view uses one painter for many rows, so the font, pen and hint set here must be undone
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (list()->hoveredRow() == index.row()) Wash::paint(*painter, row, radius, Wash::fill(t, 0, 1));
    FocusRing::paintRow(*painter, option, row, radius, t);

    // From the leading end: symbol, name, leader; the figures at the trailing end.
    const QFont nameFont = Fonts::text(15.5, QFont::Medium);
    const QFont dueFont = Fonts::figures(12.5, QFont::DemiBold);
    const QFont countFont = Fonts::figures(12.5);
    const Lang lang = model->lang();
    const QString due = dueText(line, lang);
    const QString count = countText(line, lang);
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    const qreal dueWidth = due.isEmpty() ? 0 : QFontMetricsF(dueFont).horizontalAdvance(due);

    qreal x = row.left() + inset;
    const qreal right = row.right() - inset;
    const qreal box = Symbols::boxFor(13);
    Symbols::paint(*painter, visual(QRectF(x, row.center().y() - box / 2, box, box)),
                   QStringLiteral("rectangle.stack"), t.accent(), direction);
    x += box + spacing;
    // With a count 50 wide and a due text 40 wide this is 50 + 40 + 12 = 102; with nothing due,
    // just 50.
    qreal figures = countWidth + (due.isEmpty() ? 0 : dueWidth + spacing);
    // Keeps 16 for the leader and a gap on either side of it. In a row 300 wide with a symbol box
    // of 16, x is 38 and right is 290, so with figures of 102 the name gets 290 - 102 - 12 - 16 -
    // 12 - 38 = 110.
    const qreal nameRoom = std::max<qreal>(0, right - figures - spacing - 16 - spacing - x);
    const qreal nameWidth = std::min(QFontMetricsF(nameFont).horizontalAdvance(line.name), nameRoom);
    painter->setFont(nameFont);
    painter->setPen(t.ink());
    paintTextLine(*painter, visual(QRectF(x, row.top(), nameWidth + 1, row.height())), line.name, direction);
    x += nameWidth + spacing;

    const qreal leaderEnd = right - figures - spacing;
    // In the example above a long name ends at 148, so the leader runs from 160 to 176. In a very
    // narrow row the end can fall before the start, and no leader is drawn.
    if (leaderEnd > x) {
        const QRectF leader = visual(QRectF(x, row.center().y() - 2, leaderEnd - x, 4));
        paintLeader(*painter, leader.left(), leader.right(), row.center().y(), t.lineStrong(), direction);
    }
    // The figures end at the trailing inset, so the counts line up from row to row; the due text,
    // if there is one, stands before the count.
    qreal fx = right - figures;
    if (!due.isEmpty()) {
        painter->setFont(dueFont);
        painter->setPen(t.accent());
        painter->drawText(visual(QRectF(fx, row.top(), dueWidth + 1, row.height())),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, due);
        fx += dueWidth + spacing;
    }
    painter->setFont(countFont);
    painter->setPen(t.ink3());
    painter->drawText(visual(QRectF(fx, row.top(), countWidth + 1, row.height())),
                      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, count);
    painter->restore();
}
