/*
 * Turns the kinds of paragraphs and the keys of their runs into Qt formats. For paragraphs,
 * withBlockLook() combines lookKind(), paragraphStyle() and spacingAfter() into a block format
 * that it returns and the caller has to apply. For runs, restyle() walks the fragments of each
 * block, gets a format for each from runLook() and puts the list straight into the block's layout,
 * making room for text an input method is composing.
 */
#include "Styler.h"

#include "Codec.h"
#include "EditorText.h"
#include "Fonts.h"
#include "NoteLayoutManager.h"

#include <QFontDatabase>
#include <QHash>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace {

struct InkRow {
    const char* name;
    quint32 light;
    quint32 dark;
};

// The size is spelled out: a row more without raising it does not compile, and too large a size
// leaves rows with a null name.
constexpr std::array<InkRow, 12> inks{{
    {"gray", 0x6B6B6B, 0xA8A8A8},
    {"red", 0xC4382F, 0xF08A80},
    {"orange", 0xC2611A, 0xF2A365},
    {"yellow", 0xA88A00, 0xE8CE5A},
    {"lime", 0x5C8A12, 0xB4D86A},
    {"green", 0x2E8540, 0x7FD08E},
    {"teal", 0x0E7C86, 0x6CCFD6},
    {"blue", 0x2B67C9, 0x8DB4F5},
    {"indigo", 0x4B4ACF, 0xA9A8F5},
    {"purple", 0x8A3FA0, 0xD6A2E6},
    {"pink", 0xC2335E, 0xF29AB5},
    {"brown", 0x8A5A3B, 0xD6A985},
}};

enum class Group { list, quote, mono, other };

Group group(Kind kind) {
    if (kind.isList()) return Group::list;
    if (kind == Kind::quote) return Group::quote;
    if (kind == Kind::mono) return Group::mono;
    return Group::other;
}

std::optional<QColor> inkOf(const QTextCharFormat& run, int property, bool dark) {
    const QVariant value = run.property(property);
    // A key that is not set gives an invalid variant, which ends here too, so callers keep the
    // colour they had.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return InkName::color(value.toString(), dark);
}

QFont arabicTitleFont(const QFont& base) {
    static const QString family = QStringLiteral("Playpen Sans Arabic");
    // Without the SemiBold style of this family the title stays in the base font; otherwise only
    // the pixel size is taken over from it.
    if (!QFontDatabase::styles(family).contains(QStringLiteral("SemiBold"))) return base;
    QFont font;
    font.setFamilies({family});
    font.setPixelSize(base.pixelSize());
    font.setWeight(QFont::DemiBold);
    return font;
}

// An input method's composition lives in the layout, not the document: the runs after it move along, and
// the composed text looks like the text it follows, underlined.
QList<QTextLayout::FormatRange> aroundComposition(const QList<QTextLayout::FormatRange>& ranges, int at,
                                                  int length) {
    QList<QTextLayout::FormatRange> out;
    QTextCharFormat composed;
    for (const QTextLayout::FormatRange& range : ranges) {
        const int end = range.start + range.length;
        // The run the composition follows or splits lends it its format. With runs 0..5 and 5..9
        // and two composed characters at 5, the first run stays and gives the format, and the
        // second moves to 7..11.
        if (range.start < at && end >= at) composed = range.format;
        if (end <= at) {
            out.append(range);
        } else if (range.start >= at) {
            out.append({range.start + length, range.length, range.format});
        } else {
            // The composition falls inside this run: 0..10 with three characters composed at 4
            // becomes 0..4 and 7..13.
            out.append({range.start, at - range.start, range.format});
            out.append({at + length, end - at, range.format});
        }
        if (!composed.isValid() && range.start == at) composed = range.format;
    }
    composed.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    out.append({at, length, composed});
    // The composed range was appended last, so sorting by start puts it in its place.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return out;
}

} // namespace

namespace InkName {

std::optional<QColor> color(const QString& name, bool dark) {
    for (const InkRow& row : inks)
        if (name == QLatin1String(row.name)) return paletteColor(dark ? row.dark : row.light);
    return std::nullopt;
}

} // namespace InkName

namespace Styler {

// paragraphStyle() multiplies these for most line heights, so a new size changes the height of the
// lines as well.
qreal fontSize(Kind kind) {
    switch (kind) {
    case Kind::title:
        return 32;
    case Kind::heading:
        return 24;
    case Kind::subheading:
        return 21;
    case Kind::h4:
        return 18.5;
    case Kind::h5:
    case Kind::h6:
    case Kind::quote:
        return 17;
    case Kind::heading1:
        return 28;
    case Kind::mono:
        return 14;
    default:
        return 16.5;
    }
}

QFont baseFont(Kind kind) {
    const qreal size = fontSize(kind);
    if (kind == Kind::title) return Fonts::display(size, 600);
    // Tested before the general heading case so that Bold wins over DemiBold.
    if (kind == Kind::heading1) return Fonts::text(size, QFont::Bold);
    if (kind.isHeading()) return Fonts::text(size, QFont::DemiBold);
    if (kind == Kind::mono) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(int(size));
        font.setWeight(QFont::Normal);
        return font;
    }
    return Fonts::text(size, QFont::Normal);
}

ParagraphStyle paragraphStyle(Kind kind, int indent, bool rtl) {
    const qreal size = fontSize(kind);
    ParagraphStyle style;
    style.rtl = rtl;
    style.lineHeight = size * 1.5;
    if (kind == Kind::title) {
        style.lineHeight = size * (rtl ? 1.7 : 1.3);
        style.spacingAfter = 14;
    } else if (kind.isHeading()) {
        // Right-to-left headings get taller lines: at size 24, 34.8 instead of 30.
        style.lineHeight = size * (rtl ? 1.45 : 1.25);
        style.spacingBefore = 23.1;
        style.spacingAfter = 4;
    } else if (kind.isList()) {
        style.spacingAfter = 3;
        // Level 0 is already inset by 26, level 2 by 78; a negative level counts as 0.
        style.headIndent = (qMax(indent, 0) + 1) * 26;
    } else if (kind == Kind::quote) {
        style.spacingAfter = 4;
        style.headIndent = 26;
    } else if (kind == Kind::mono) {
        style.lineHeight = 22;
        style.headIndent = 18;
        style.tailIndent = 18;
    } else if (kind == Kind::rule) {
        style.spacingBefore = 10;
        style.spacingAfter = 10;
    } else if (kind == Kind::x) {
        style.lineHeight = 52;
        style.spacingBefore = 6;
        style.spacingAfter = 10;
    } else {
        style.spacingAfter = 9.075;
    }
    return style;
}

// The gap only ever raises the paragraph's own spacing. A list item with 3 keeps 3 before another
// list item, a heading or the end, gets 14.025 before a quote and 22 before mono.
qreal spacingAfter(Kind kind, qreal own, std::optional<Kind> next) {
    if (!next || group(kind) == group(*next) || next->isHeading()) return own;
    const qreal gap = kind == Kind::mono || *next == Kind::mono ? 22 : 14.025;
    return qMax(own, gap);
}

bool direction(QStringView text, const QString* extra) {
    // The attributes are searched as plain text, so the key and value must be written exactly so,
    // without a space after the colon. Otherwise the text decides.
    if (extra && extra->contains(QLatin1String("\"dir\":\"rtl\""))) return true;
    if (extra && extra->contains(QLatin1String("\"dir\":\"ltr\""))) return false;
    return NoteLayoutManager::isRTL(text);
}

Kind lookKind(const QTextBlockFormat& format) {
    const Kind kind = EditorText::kind(format);
    if (kind != Kind::title) return kind;
    const std::optional<QString> extra = EditorText::extra(format);
    // The whole attribute string is compared: a title with one more attribute already looks like
    // heading1.
    return extra && *extra == Codec::titlePA ? Kind::title : Kind::heading1;
}

QTextCharFormat runLook(Kind kind, const QTextCharFormat& run, bool ticked, ThemeID theme, bool rtl) {
    const Palette& palette = theme.palette();
    const bool dark = theme.isDark();
    QTextCharFormat look;

    QFont font = baseFont(kind);
    if (kind == Kind::title && rtl) font = arabicTitleFont(font);
    // This replaces the font, so it has to come before the slant is set. Titles and mono keep
    // their weight.
    if (EditorText::flag(run, Prop::bold) && kind != Kind::title && kind != Kind::mono)
        font = Fonts::text(fontSize(kind), kind.isHeading() ? QFont::Bold : QFont::DemiBold);
    // Italic is a slant of the upright face; the shipped faces have no italics, so Qt slants them.
    font.setItalic(EditorText::flag(run, Prop::italic));
    // Layout formats are merged over the stored ones, so a font property left out here would let
    // the stored one show through.
    look.setFont(font, QTextCharFormat::FontPropertiesAll);

    // The foreground is decided in layers, the later ones winning: base ink, ticked item, link,
    // the run's own colour, object paragraph. A coloured link thus shows its colour but keeps the
    // accent underline.
    QColor foreground = paletteColor(kind == Kind::quote ? palette.ink2 : palette.ink);
    look.setUnderlineStyle(EditorText::flag(run, Prop::underline) ? QTextCharFormat::SingleUnderline
                                                                  : QTextCharFormat::NoUnderline);
    if (EditorText::flag(run, Prop::strike)) look.setProperty(strikeColor, paletteColor(palette.ink3));
    if (kind == Kind::check && ticked) foreground = paletteColor(palette.ink3);

    const QVariant link = run.property(Prop::link);
    if (link.typeId() == QMetaType::QString && !link.toString().isEmpty()) {
        foreground = paletteColor(palette.accent);
        look.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        look.setUnderlineColor(paletteColor(palette.accent, 0.45));
        look.setToolTip(link.toString());
    }
    if (const std::optional<QColor> color = inkOf(run, Prop::color, dark)) foreground = *color;
    if (std::optional<QColor> highlight = inkOf(run, Prop::highlight, dark)) {
        // Text and highlights share one table of opaque colours; at full strength, red text on a
        // red highlight would vanish.
        highlight->setAlphaF(dark ? 0.32f : 0.22f);
        look.setBackground(*highlight);
    }
    // Comes after link and colour so that neither can make the characters visible; they still take
    // part in the layout.
    if (kind.isObject()) foreground = Qt::transparent;
    look.setForeground(foreground);
    // An atom's chip sits on the baseline like the letters around it.
    if (run.objectType() == EditorObject::atom) look.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    return look;
}

QTextBlockFormat withBlockLook(QTextBlockFormat format, QStringView text, const QTextBlockFormat* next) {
    const Kind kind = lookKind(format);
    const int depth = EditorText::indent(format);
    const std::optional<QString> extra = EditorText::extra(format);
    const ParagraphStyle style = paragraphStyle(kind, depth, direction(text, extra ? &*extra : nullptr));

    std::optional<Kind> nextKind;
    qreal nextBefore = 0;
    if (next) {
        // The gap goes by the next paragraph's stored kind, its spacing before by the kind it
        // looks like. The latter depends on neither level nor direction, hence 0 and false.
        nextKind = EditorText::kind(*next);
        nextBefore = paragraphStyle(lookKind(*next), 0, false).spacingBefore;
    }
    format.setTopMargin(0);
    // An ordinary paragraph before a heading gets 9.075 + 23.1 = 32.175. As the margin depends on
    // the next paragraph, a change of that one's kind means computing this one again.
    format.setBottomMargin(spacingAfter(kind, style.spacingAfter, nextKind) + nextBefore);
    format.setLineHeight(style.lineHeight, QTextBlockFormat::FixedHeight);
    // Indents in whole list levels mirror for right-to-left paragraphs; code is inset the same on both sides.
    format.setIndent(kind.isList() ? qMax(depth, 0) + 1 : kind == Kind::quote ? 1 : 0);
    // The headIndent of lists and quotes is not written: their inset is the number of levels times
    // the document's indentWidth. Only mono puts its two insets into margins.
    format.setLeftMargin(kind == Kind::mono ? style.headIndent : 0);
    format.setRightMargin(kind == Kind::mono ? style.tailIndent : 0);
    format.setTextIndent(0);
    // Without a "dir" attribute the property is cleared, so that a direction set earlier does not
    // stay and Qt goes by the text.
    if (extra && extra->contains(QLatin1String("\"dir\":\"rtl\"")))
        format.setLayoutDirection(Qt::RightToLeft);
    else if (extra && extra->contains(QLatin1String("\"dir\":\"ltr\"")))
        format.setLayoutDirection(Qt::LeftToRight);
    else
        format.clearProperty(QTextFormat::LayoutDirection);
    return format;
}

QTextBlockFormat blockLook(const QTextBlock& block) {
    const QTextBlock next = block.next();
    const QTextBlockFormat nextFormat = next.isValid() ? next.blockFormat() : QTextBlockFormat();
    return withBlockLook(block.blockFormat(), block.text(), next.isValid() ? &nextFormat : nullptr);
}

void restyle(QTextDocument& document, int from, int to, ThemeID theme) {
    QTextBlock block = document.findBlock(qMax(from, 0));
    if (!block.isValid()) block = document.lastBlock();
    const int first = block.position();
    int end = first;
    // Runs of many paragraphs share a kind and a format; each look is worked out once per pass.
    QHash<quint64, QTextCharFormat> looks;
    // The first block is done even when `to` lies before it. A `from` past the end has already
    // become the last block.
    for (; block.isValid() && (block.position() <= to || block.position() == first); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const Kind kind = lookKind(format);
        const bool ticked = EditorText::ticked(format);
        const std::optional<QString> extra = EditorText::extra(format);
        // Only titles use the direction in runLook(); leaving it false elsewhere lets paragraphs
        // of both directions share cached looks.
        const bool rtl = kind == Kind::title && direction(block.text(), extra ? &*extra : nullptr);

        QList<QTextLayout::FormatRange> ranges;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Bit 0 holds rtl, bit 1 ticked, bits 2 to 7 the kind and the rest the format index:
            // index 3, kind 5, ticked, left to right gives 768 + 20 + 2 = 790. A kind of 64 or
            // more would run into the index. The index belongs to this document, so the cache must
            // not outlive the call.
            const quint64 key = quint64(fragment.charFormatIndex()) << 8 | quint64(kind) << 2 |
                                quint64(ticked) << 1 | quint64(rtl);
            auto look = looks.constFind(key);
            if (look == looks.cend())
                look = looks.insert(key, runLook(kind, fragment.charFormat(), ticked, theme, rtl));
            const int start = fragment.position() - block.position();
            // Neighbouring fragments can differ in keys that do not affect the look; they become
            // one range.
            if (!ranges.isEmpty() && ranges.last().format == *look &&
                ranges.last().start + ranges.last().length == start)
                ranges.last().length += fragment.length();
            else
                ranges.append({start, fragment.length(), *look});
        }
        QTextLayout* layout = block.layout();
        const QString preedit = layout->preeditAreaText();
        if (!preedit.isEmpty())
            ranges = aroundComposition(ranges, layout->preeditAreaPosition(), int(preedit.size()));
        // This replaces the layout's whole list, so an empty paragraph ends up with no formats.
        layout->setFormats(ranges);
        end = block.position() + block.length();
    }
    // Setting formats on a layout does not tell the document, so it is asked to lay out the blocks
    // again.
    document.markContentsDirty(first, end - first);
}

} // namespace Styler
