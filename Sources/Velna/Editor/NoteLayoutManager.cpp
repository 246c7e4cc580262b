/*
 * Draws what a note shows besides its letters: bullets, numbers, check boxes, quote bars, code
 * cards, rules and carried-block cards in drawBackground, strike lines in drawForeground. Both
 * walk the blocks from firstExposed until one starts below the exposed area. For the background,
 * each block's format gives its kind and depth, measure reads where its lines lie, and Decorations
 * turns that into shapes. List numbers are counted for the whole document and cached, and drawing
 * records each check box's hit area in boxes. Blocks without laid-out lines are passed over, so
 * layout has to come before drawing.
 */
#include "NoteLayoutManager.h"

#include "Decorations.h"
#include "EditorText.h"
#include "Fonts.h"
#include "Strings.h"
#include "Styler.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

namespace {

// Where a paragraph's lines are, read from the lines themselves: fixed-height lines keep their extra room
// above the letters, which the block's bounding rectangle leaves out.
struct Measures {
    qreal baseline = 0; // of the first line
    QRectF box;         // the first line's box
    qreal height = 0;   // from the first line's top to the last line's bottom
};

// Lines give their place relative to the layout, so the layout's position is added. With the
// layout at y 100 and two ordinary lines of height 20 at 0 and 20, the box starts at 100 and the
// height is 140 - 100 = 40. A block without lines yet has no measures.
std::optional<Measures> measure(const QTextBlock& block, qreal left, qreal width) {
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) return std::nullopt;
    const QPointF origin = layout->position();
    const QTextLine first = layout->lineAt(0);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    const QTextBlockFormat format = block.blockFormat();
    const bool fixed = format.lineHeightType() == QTextBlockFormat::FixedHeight;
    auto box = [&](const QTextLine& line) {
        const qreal baseline = origin.y() + line.y() + line.ascent();
        if (fixed) return Decorations::lineBox(baseline, left, width, format.lineHeight());
        return QRectF(left, origin.y() + line.y(), width, line.height());
    };
    Measures m;
    m.baseline = origin.y() + first.y() + first.ascent();
    m.box = box(first);
    m.height = qMax<qreal>(0, box(last).bottom() - m.box.top());
    return m;
}

QColor blended(QColor from, const QColor& to, float fraction) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * fraction,
                            from.greenF() + (to.greenF() - from.greenF()) * fraction,
                            from.blueF() + (to.blueF() - from.blueF()) * fraction);
}

bool isCode(const QTextBlock& block) {
    return block.isValid() && EditorText::kind(block.blockFormat()) == Kind::mono;
}

// The blocks that may draw inside `exposed`, starting one before the first one it meets (a code card
// reaches above its first line). Blocks are laid out from the top, so the laid-out ones come first and their
// positions grow; a binary search over them finds the first one without walking the text.
QTextBlock firstExposed(const QTextDocument& document, const QRectF& exposed, bool layOut = true) {
    // Lays the text out as far as the bottom of what is shown.
    if (layOut) document.documentLayout()->hitTest(QPointF(0, exposed.bottom()), Qt::FuzzyHit);
    // Every block before low ends above the exposed area; a block without lines counts as not
    // above, which keeps the search among the laid-out ones. If block 5 of 0 to 9 is the first one
    // met, the middles 4, 7, 6 and 5 bring low to 5, and block 4 is returned.
    int low = 0;
    int high = document.blockCount() - 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        const QTextBlock block = document.findBlockByNumber(middle);
        const QTextLayout* layout = block.layout();
        const bool laidOut = layout && layout->lineCount() > 0;
        if (laidOut && layout->position().y() + layout->boundingRect().bottom() < exposed.top())
            low = middle + 1;
        else
            high = middle;
    }
    const QTextBlock block = document.findBlockByNumber(low);
    return block.previous().isValid() ? block.previous() : block;
}

// Where a check item's box is drawn.
QRectF checkBoxOf(const QTextBlock& block, const Measures& m, qreal left, qreal width) {
    const bool rtl = block.textDirection() == Qt::RightToLeft;
    const qreal lead = rtl ? left + width : left;
    // The box gets the cap height of the 16.5 text font, whatever fonts the item's own runs use.
    const QFontMetricsF list(Fonts::text(16.5));
    return Decorations::checkBox(lead, EditorText::indent(block.blockFormat()), rtl, m.baseline,
                                 list.capHeight());
}

// The text column: where lines start and how wide they are.
std::pair<qreal, qreal> column(const QTextDocument& document) {
    // With a text width of 700 and side margins of 40, the column starts at 40 and is 620 wide. A
    // document with no width set reports -1, which the lower bound turns into 0.
    const QTextFrameFormat root = document.rootFrame()->frameFormat();
    return {root.leftMargin(),
            qMax<qreal>(0, document.textWidth() - root.leftMargin() - root.rightMargin())};
}

} // namespace

// Inside the class the unqualified name means this method, so both drawing passes search what is
// laid out already, without asking for more layout while painting.
QTextBlock NoteLayoutManager::firstExposed(const QTextDocument& document, const QRectF& exposed) {
    return ::firstExposed(document, exposed, false);
}

// Works from the same box that drawBlock draws, so the clickable area follows the picture. There
// is none for other kinds or for an item without lines.
std::optional<QRectF> NoteLayoutManager::checkHitArea(const QTextDocument& document,
                                                      const QTextBlock& block) const {
    if (EditorText::kind(block.blockFormat()) != Kind::check) return std::nullopt;
    const auto [left, width] = column(document);
    const std::optional<Measures> m = measure(block, left, width);
    if (!m) return std::nullopt;
    return Decorations::checkHitArea(checkBoxOf(block, *m, left, width));
}

// The cached list stands while the flag is set and the block count is unchanged. A change of kind
// or depth that keeps the count has to clear numbersValid, or old numbers are drawn. The reference
// points at the cache itself, so a recount changes what it shows.
const QList<int>& NoteLayoutManager::numbers(const QTextDocument& document) {
    if (numbersValid && counted.size() == document.blockCount()) return counted;
    QList<std::pair<Kind, int>> paragraphs;
    paragraphs.reserve(document.blockCount());
    // Most paragraphs share a handful of formats; each is read once.
    QHash<int, std::pair<Kind, int>> byFormat;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        auto found = byFormat.constFind(block.blockFormatIndex());
        if (found == byFormat.cend()) {
            const QTextBlockFormat format = block.blockFormat();
            found = byFormat.insert(block.blockFormatIndex(),
                                    {EditorText::kind(format), EditorText::indent(format)});
        }
        paragraphs.append(*found);
    }
    // One entry per block, in block order, lets drawBackground look a number up by blockNumber.
    counted = Decorations::numbers(paragraphs);
    numbersValid = true;
    return counted;
}

void NoteLayoutManager::drawBackground(QPainter& painter, const QTextDocument& document,
                                       const QRectF& exposed) {
    if (document.isEmpty()) return;
    // The list holds the check items met in the latest pass, not those of the whole document.
    boxes.clear();
    const QList<int>& shown = numbers(document);
    const auto [left, width] = column(document);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (QTextBlock block = firstExposed(document, exposed); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A code card reaches above its first line, so blocks starting up to 8 below the exposed
        // area are still drawn. With the bottom at 600, a block at 607 is drawn and one at 609
        // ends the loop.
        if (layout && layout->lineCount() > 0 && layout->position().y() > exposed.bottom() + 8) break;
        drawBlock(painter, block, shown.value(block.blockNumber()), left, width);
    }
    painter.restore();
}

void NoteLayoutManager::drawBlock(QPainter& painter, const QTextBlock& block, int number, qreal left,
                                  qreal width) {
    const QTextBlockFormat format = block.blockFormat();
    const Kind kind = EditorText::kind(format);
    if (kind.isHeading() || kind == Kind::title || kind == Kind::body) return;
    const std::optional<Measures> m = measure(block, left, width);
    if (!m) return;

    const Palette& palette = theme.palette();
    const bool dark = theme.isDark();
    const bool rtl = block.textDirection() == Qt::RightToLeft;
    const qreal right = left + width;
    const qreal lead = rtl ? right : left;
    const int depth = EditorText::indent(format);
    // The painter is shared by all blocks of a pass: this clears a pen the block before may have
    // left, so fills get no outline.
    painter.setPen(Qt::NoPen);

    if (kind == Kind::bullet) {
        const QFontMetricsF list(Fonts::text(16.5));
        const Decorations::Bullet dot = Decorations::bullet(lead, depth, rtl, m->baseline, list.xHeight());
        painter.setBrush(paletteColor(palette.accent));
        if (dot.circle)
            painter.drawEllipse(dot.rect);
        else
            painter.drawRoundedRect(dot.rect, 1.2, 1.2);
    } else if (kind == Kind::number) {
        const QFont font = Fonts::text(16.5, QFont::Medium);
        // A number below 1 is shown as 1. The width is measured in the font the label is drawn
        // with, because numberLeft places the label by it.
        const QString label = QString::number(qMax(number, 1)) + QLatin1Char('.');
        const qreal labelWidth = QFontMetricsF(font).horizontalAdvance(label);
        painter.setFont(font);
        painter.setPen(blended(paletteColor(palette.accent), paletteColor(palette.ink), 0.22f));
        painter.drawText(QPointF(Decorations::numberLeft(lead, depth, rtl, labelWidth), m->baseline), label);
    } else if (kind == Kind::check) {
        const QRectF box = checkBoxOf(block, *m, left, width);
        if (EditorText::ticked(format)) {
            painter.setBrush(paletteColor(palette.accent));
            painter.drawRoundedRect(box, 4.5, 4.5);
            QPen pen(paletteColor(palette.accentOn), 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(Decorations::tick(box));
        } else {
            painter.setBrush(paletteColor(palette.raised));
            painter.drawRoundedRect(box, 4.5, 4.5);
            painter.setPen(QPen(paletteColor(palette.lineStrong), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 4.5, 4.5);
        }
        // The position ties the area to its block as the text stands now; an edit before the block
        // shifts it.
        boxes.append({block.position(), Decorations::checkHitArea(box)});
    } else if (kind == Kind::quote) {
        painter.setBrush(paletteColor(palette.accent, 0.85));
        painter.drawRoundedRect(Decorations::quoteBar(left, right, rtl, m->box.top(), m->height), 1.5, 1.5);
    } else if (kind == Kind::mono) {
        // Neighbouring code paragraphs form one card. Of three in a row, the first passes true and
        // false for the path's two ends, the middle false and false, the last false and true.
        const bool before = isCode(block.previous());
        const bool after = isCode(block.next());
        const QRectF card = Decorations::codeCard(left, width, m->box.top(), m->height, before, after);
        painter.setBrush(paletteColor(palette.ink, dark ? 0.07 : 0.045));
        painter.drawPath(Decorations::codeCardPath(card, !before, !after));
    } else if (kind == Kind::rule) {
        painter.setPen(QPen(paletteColor(palette.lineStrong), 1));
        // Without antialiasing the one-pixel line stays sharp instead of spreading over two rows;
        // it is switched on again for the blocks that follow.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawLine(Decorations::rule(left, width, m->box));
        painter.setRenderHint(QPainter::Antialiasing, true);
    } else if (kind == Kind::x) {
        const QRectF card = Decorations::carriedCard(left, width, m->box);
        painter.setBrush(paletteColor(palette.ink, dark ? 0.06 : 0.04));
        painter.drawRoundedRect(card, 12, 12);

        const QVariant json = format.property(Prop::carried);
        const QString label =
            cardLabel(json.typeId() == QMetaType::QString ? std::optional(json.toString()) : std::nullopt);
        const QString hint = Strings::text(QStringLiteral("Edit on the web or iPad"), Strings::current());
        const QFont labelFont = Fonts::text(13.5, QFont::Medium);
        const QFont hintFont = Fonts::text(12);
        const QFontMetricsF labelMetrics(labelFont), hintMetrics(hintFont);
        // Each text is centred on the card's middle by its own font height, with 16 free at both
        // sides: a card 600 wide leaves 568. Label and hint share that width and take opposite
        // alignments.
        auto row = [&](const QFontMetricsF& metrics) {
            return QRectF(card.left() + 16, card.center().y() - metrics.height() / 2, card.width() - 32,
                          metrics.height());
        };
        const Qt::Alignment start = rtl ? Qt::AlignRight : Qt::AlignLeft;
        const Qt::Alignment end = rtl ? Qt::AlignLeft : Qt::AlignRight;
        painter.setFont(labelFont);
        painter.setPen(paletteColor(palette.ink2));
        painter.drawText(row(labelMetrics), int(start | Qt::AlignVCenter) | Qt::TextSingleLine, label);
        painter.setFont(hintFont);
        painter.setPen(paletteColor(palette.ink3));
        painter.drawText(row(hintMetrics), int(end | Qt::AlignVCenter) | Qt::TextSingleLine, hint);
    }
}

// Draws strike lines by hand in the colour a format range carries under Styler::strikeColor;
// ranges without one are skipped. The ranges come from the layout, not from the document's own
// character formats.
void NoteLayoutManager::drawForeground(QPainter& painter, const QTextDocument& document,
                                       const QRectF& exposed) {
    if (document.isEmpty()) return;
    painter.save();
    for (QTextBlock block = firstExposed(document, exposed); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A block without lines has no place yet, so its position must not end the loop.
        if (!layout || layout->lineCount() == 0) continue;
        if (layout->position().y() > exposed.bottom()) break;
        const QPointF origin = layout->position();
        for (const QTextLayout::FormatRange& range : layout->formats()) {
            const QVariant color = range.format.property(Styler::strikeColor);
            if (!color.isValid()) continue;
            const QFontMetricsF metrics(range.format.font());
            painter.setPen(QPen(color.value<QColor>(), qMax<qreal>(1, metrics.lineWidth())));
            for (int l = 0; l < layout->lineCount(); ++l) {
                const QTextLine line = layout->lineAt(l);
                // Range and line both count from the block's start, so their overlap is the part
                // to strike on this line. A range of 20 from 10, over lines holding 0 to 24 and 24
                // to 48, gives 10 to 24 and then 24 to 30.
                const int from = qMax(range.start, line.textStart());
                const int to = qMin(range.start + range.length, line.textStart() + line.textLength());
                if (from >= to) continue;
                // strikeOutPos is measured upwards from the baseline, hence the minus.
                const qreal y = origin.y() + line.y() + line.ascent() - metrics.strikeOutPos();
                painter.drawLine(QPointF(origin.x() + line.cursorToX(from), y),
                                 QPointF(origin.x() + line.cursorToX(to), y));
            }
        }
    }
    painter.restore();
}

// The first character with a clear direction decides. Spaces, punctuation and European digits are
// passed over, so "12. " before a Hebrew word gives true, while a Latin letter in front gives
// false whatever follows. Text that is empty or has nothing but such characters gives false.
bool NoteLayoutManager::isRTL(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // A surrogate pair is read as one character, so the letter test gets the real code
            // point; the extra step skips its second half.
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
            return true;
        if (QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter) return false;
    }
    return false;
}

QString NoteLayoutManager::cardLabel(const std::optional<QString>& json) {
    QString type;
    if (json) {
        static const QString marker = QStringLiteral("\"type\":\"");
        // A plain text search for the first marker, written without a space, not a JSON parse. In
        // {"type":"callout"} the marker starts at 1, the value runs from 9 to the quote at 16, and
        // mid takes 7 characters.
        const qsizetype start = json->indexOf(marker);
        if (start >= 0) {
            const qsizetype from = start + marker.size();
            const qsizetype end = json->indexOf(QLatin1Char('"'), from);
            if (end >= 0) type = json->mid(from, end - from);
        }
    }
    static const QHash<QString, QString> labels{
        {"table", "Table"},         {"mathBlock", "Equation"},     {"math", "Equation"},
        {"callout", "Callout"},     {"toggle", "Toggle"},          {"details", "Toggle"},
        {"image", "Picture"},       {"toc", "Table of contents"},  {"tableOfContents", "Table of contents"},
        {"embed", "Embedded link"}, {"bookmark", "Embedded link"}, {"inkBlock", "Drawing"},
        {"drawing", "Drawing"},     {"columns", "Columns"},
    };
    // A missing or unknown type is shown as "Block". The language is read at each call, so a
    // change of language shows at the next drawing.
    return Strings::text(labels.value(type, QStringLiteral("Block")), Strings::current());
}
