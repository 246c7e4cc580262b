// The paragraph decorations: numbering, marker and card geometry, carried-block labels, and a few pixels of
// a drawn viewport.
#include "Codec.h"
#include "Decorations.h"
#include "EditorText.h"
#include "Fonts.h"
#include "NoteLayoutManager.h"
#include "NoteTextView.h"
#include "QtPrint.h"
#include "Strings.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

std::pair<Kind, int> p(Kind kind, int depth = 0) {
    return {kind, depth};
}

} // namespace

TEST(EditorDecorations, NumbersCountPerDepthAndRestartAfterOtherParagraphs) {
    struct Case {
        const char* name;
        QList<std::pair<Kind, int>> paragraphs;
        // One entry per paragraph, with 0 for those that are not numbered items.
        QList<int> expected;
    };
    // In the nested case the return to depth 0 continues there with 2 and drops the deeper count,
    // so the last item at depth 1 starts again at 1. In the last case the bullet after the body
    // paragraph does not bring the old count back.
    const Case cases[] = {
        {"three items", {p(Kind::number), p(Kind::number), p(Kind::number)}, {1, 2, 3}},
        {"a bullet or check item does not interrupt",
         {p(Kind::number), p(Kind::number), p(Kind::bullet), p(Kind::check, 1), p(Kind::number)},
         {1, 2, 0, 0, 3}},
        {"a body paragraph restarts",
         {p(Kind::number), p(Kind::number), p(Kind::body), p(Kind::number)},
         {1, 2, 0, 1}},
        {"so do a heading, a quote and code",
         {p(Kind::number), p(Kind::heading), p(Kind::number), p(Kind::quote), p(Kind::number), p(Kind::mono),
          p(Kind::number)},
         {1, 0, 1, 0, 1, 0, 1}},
        {"nested items count on their own",
         {p(Kind::number), p(Kind::number, 1), p(Kind::number, 1), p(Kind::number), p(Kind::number, 1)},
         {1, 1, 2, 2, 1}},
        {"after a body paragraph always 1",
         {p(Kind::number), p(Kind::number), p(Kind::number), p(Kind::body), p(Kind::bullet), p(Kind::number)},
         {1, 2, 3, 0, 0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decorations::numbers(c.paragraphs), c.expected) << c.name;
}

TEST(EditorDecorations, MarkersSitInTheColumnBeforeTheText) {
    // Left-to-right markers are measured from the left edge and right-to-left ones from the right
    // edge, as mirror images.
    const qreal left = 100, right = 800, baseline = 50, xHeight = 8;
    for (int depth = 0; depth < 4; ++depth) {
        const Decorations::Bullet ltr = Decorations::bullet(left, depth, false, baseline, xHeight);
        const Decorations::Bullet rtl = Decorations::bullet(right, depth, true, baseline, xHeight);
        EXPECT_EQ(ltr.circle, depth % 2 == 0);
        // Depths 0 to 3 give widths 6, 4, 5 and 4: the first level is the largest, and deeper ones
        // alternate between square and circle.
        EXPECT_EQ(ltr.rect.width(), depth == 0 ? 6 : depth % 2 ? 4 : 5) << depth;
        // Each depth adds a column 26 wide with the marker in its middle: at depth 2 the centre is
        // at 100 + 52 + 13 = 165, or 800 - 52 - 13 = 735 from the right.
        EXPECT_DOUBLE_EQ(ltr.rect.center().x(), left + 26 * depth + 13);
        EXPECT_DOUBLE_EQ(rtl.rect.center().x(), right - 26 * depth - 13);
        EXPECT_DOUBLE_EQ(ltr.rect.center().y(), baseline - xHeight / 2);
    }
    // A number 14 wide ends 20 into its column, which leaves 6 before the next one. From the
    // right, the result is still the left edge of the number, here 780, so the text grows away
    // from the margin-side gap.
    EXPECT_DOUBLE_EQ(Decorations::numberLeft(left, 0, false, 14) + 14, left + 20);
    EXPECT_DOUBLE_EQ(Decorations::numberLeft(right, 0, true, 14), right - 20);
    // The box is centred at 44, which is half of the given 12 above the baseline, so its top is 44
    // - 8 = 36.
    const QRectF box = Decorations::checkBox(left, 0, false, baseline, 12);
    EXPECT_EQ(box, QRectF(left + 6, baseline - 14, 16, 16));
    EXPECT_EQ(Decorations::checkBox(right, 0, true, baseline, 12), QRectF(right - 22, baseline - 14, 16, 16));
    // The clickable area is 5 larger than the box on each side: 16 + 2 * 5 = 26.
    EXPECT_EQ(Decorations::checkHitArea(box).size(), QSizeF(26, 26));
}

TEST(EditorDecorations, CardsRulesAndBars) {
    // The box starts 0.8 of the line height above the baseline: 0.8 * 22 = 17.6.
    const QRectF line = Decorations::lineBox(40, 0, 700, 22);
    EXPECT_EQ(line, QRectF(0, 40 - 17.6, 700, 22));

    // A code block of three lines is one card, rounded only at its outer corners.
    const QRectF first = Decorations::codeCard(0, 700, 100, 22, false, true);
    // The flags tell whether code continues above and below. An open end gets 8 of padding, a
    // continued one none, so the three rectangles meet exactly: 92 + 30 = 122 and 122 + 22 = 144.
    const QRectF middle = Decorations::codeCard(0, 700, 122, 22, true, true);
    const QRectF last = Decorations::codeCard(0, 700, 144, 22, true, false);
    EXPECT_EQ(first, QRectF(0, 92, 700, 30));
    EXPECT_EQ(middle, QRectF(0, 122, 700, 22));
    EXPECT_EQ(last, QRectF(0, 144, 700, 30));
    // Here the flags mean the opposite of those above: true rounds the top or the bottom. The
    // points lie half a unit inside the rectangle, where a rounded corner leaves them out and a
    // square one takes them in.
    const QPainterPath top = Decorations::codeCardPath(first, true, false);
    EXPECT_FALSE(top.contains(QPointF(0.5, 92.5)));
    EXPECT_TRUE(top.contains(QPointF(0.5, 121.5)));
    EXPECT_TRUE(top.contains(QPointF(10, 92.5)));
    const QPainterPath single = Decorations::codeCardPath(QRectF(0, 0, 100, 40), true, true);
    for (const QPointF corner :
         {QPointF(0.5, 0.5), QPointF(99.5, 0.5), QPointF(0.5, 39.5), QPointF(99.5, 39.5)})
        EXPECT_FALSE(single.contains(corner));
    EXPECT_TRUE(Decorations::codeCardPath(middle, false, false).contains(QPointF(0.5, 122.5)));

    // The rule is inset by 8% of the width, 56 of 700. Its middle, 112.375, moves to 112.5, the
    // centre of a pixel row, so that a line one pixel wide stays sharp.
    EXPECT_EQ(Decorations::rule(10, 700, QRectF(10, 100, 700, 24.75)),
              QLineF(10 + 56, 112.5, 10 + 644, 112.5));
    EXPECT_EQ(Decorations::carriedCard(0, 700, QRectF(0, 10, 700, 52)), QRectF(0, 14, 700, 44));
    // The bar loses 3 at the top and at the bottom, so 25 becomes 19. A height of 4 would become
    // -2 and is held at 0.
    EXPECT_EQ(Decorations::quoteBar(0, 700, false, 10, 25), QRectF(0, 13, 3, 19));
    EXPECT_EQ(Decorations::quoteBar(0, 700, true, 10, 4), QRectF(697, 13, 3, 0));
}

TEST(EditorDecorations, CarriedBlockLabels) {
    // "Block" is also the fallback: for an unknown type such as "x", for no type, for no JSON, and
    // for a type whose closing quote is missing, even though the letters spell "table".
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {R"({"type":"mathBlock","attrs":{}})", "Equation"},
        {R"({"attrs":{"type":"x"},"type":"table"})", "Block"}, // the first "type" decides
        {R"({"type":"tableOfContents"})", "Table of contents"},
        {R"({"type":"bookmark"})", "Embedded link"},
        {R"({"type":"inkBlock"})", "Drawing"},
        {R"({"type":"details"})", "Toggle"},
        {R"({"type":"image"})", "Picture"},
        {R"({"type":"columns"})", "Columns"},
        {R"({"type":"callout"})", "Callout"},
        {R"({"content":[]})", "Block"},
        {R"({"type":"table)", "Block"},
        {std::nullopt, "Block"},
    };
    for (const auto& [json, label] : cases)
        EXPECT_EQ(NoteLayoutManager::cardLabel(json), label) << json.value_or("none").toStdString();
    // The language is shared state, so it is set back to English for the tests that follow. The
    // checks between are EXPECT, which lets a failure still reach that line.
    Strings::setCurrent(Lang::ar);
    EXPECT_EQ(NoteLayoutManager::cardLabel(QString(R"({"type":"table"})")), Strings::text("Table", Lang::ar));
    // Without a real translation the comparison above would hold with English on both sides.
    EXPECT_NE(Strings::text("Table", Lang::ar), "Table");
    Strings::setCurrent(Lang::en);
}

// A few pixels of a drawn note: the markers in the accent, the box of a ticked item, the rule.
TEST(EditorDecorations, DrawnViewport) {
    if (!QFontDatabase::hasFamily("Rubik")) Fonts::registerFonts();
    const DeltaAttrs title{{"k", "title"}, {"pa", Codec::titlePA.toString()}};
    NoteTextView view;
    view.resize(764, 700);
    // Paragraph numbers used below: 0 title, 1 bullet, 2 ticked item, 3 open item, 4 rule, 5 code.
    view.load(NativeDoc{
        {DeltaOp("Note\n", title), DeltaOp("item\n", {{"k", "bullet"}}),
         DeltaOp("done\n", {{"k", "check"}, {"c", true}}), DeltaOp("open\n", {{"k", "check"}}),
         DeltaOp(QString(Codec::object) + "\n", {{"k", "rule"}}), DeltaOp("code\n", {{"k", "mono"}})},
        std::nullopt});
    view.show();
    QApplication::processEvents();
    const QImage image = view.viewport()->grab().toImage();
    const Palette& colors = ThemeID(ThemeID::paper).palette();
    const QTextDocument& doc = *view.document();
    // This is a document coordinate; it serves for the image as well because the view is not
    // scrolled.
    auto baseline = [&](int paragraph) {
        const QTextBlock block = doc.findBlockByNumber(paragraph);
        const QTextLine line = block.layout()->lineAt(0);
        return block.layout()->position().y() + line.y() + line.ascent();
    };
    auto at = [&](QPointF point) { return image.pixelColor(point.toPoint()).rgb(); };
    const QFontMetricsF list(Fonts::text(16.5));

    EXPECT_EQ(view.viewport()->width(), 700);
    const QRectF bullet = Decorations::bullet(0, 0, false, baseline(1), list.xHeight()).rect;
    EXPECT_EQ(at(bullet.center()), paletteColor(colors.accent).rgb());

    // Fatal, because the next lines index both entries.
    ASSERT_EQ(view.decorations().boxes.size(), 2);
    EXPECT_EQ(view.decorations().boxes[0].first, doc.findBlockByNumber(2).position());
    // Takes the margin of 5 off the clickable area to get back to the drawn box.
    const QRectF ticked = view.decorations().boxes[0].second.adjusted(5, 5, -5, -5);
    EXPECT_EQ(at(ticked.topLeft() + QPointF(12.5, 12.5)), paletteColor(colors.accent).rgb());
    const QRectF open = view.decorations().boxes[1].second.adjusted(5, 5, -5, -5);
    EXPECT_EQ(at(open.center()), paletteColor(colors.raised).rgb());

    const QTextBlock ruleBlock = doc.findBlockByNumber(4);
    const QRectF box = Decorations::lineBox(baseline(4), 0, 700, ruleBlock.blockFormat().lineHeight());
    const QLineF line = Decorations::rule(0, 700, box);
    // The rule lies on a half unit and toPoint() rounds halves up, so 0.5 is taken off to hit its
    // own pixel row. The point at x = 20 below falls in the 56 wide inset, where nothing may be
    // drawn.
    EXPECT_EQ(at(QPointF(350, line.y1() - 0.5)), paletteColor(colors.lineStrong).rgb());
    EXPECT_NE(at(QPointF(20, line.y1() - 0.5)), paletteColor(colors.lineStrong).rgb());

    // The caret is drawn in the accent, not by inverting what lies under it.
    view.activateWindow();
    view.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(view.hasFocus());
    QTextCursor caret(doc.findBlockByNumber(1));
    caret.movePosition(QTextCursor::EndOfBlock);
    view.setTextCursor(caret);
    const QImage focused = view.viewport()->grab().toImage();
    EXPECT_EQ(focused.pixelColor(view.cursorRect().center()).rgb(), paletteColor(colors.accent).rgb());
    // Repainting just the caret keeps the check boxes on screen clickable.
    view.viewport()->repaint(view.cursorRect());
    // The caret is in paragraph 1 and the boxes are in 2 and 3, so a list rebuilt from the
    // repainted area alone would lose them.
    EXPECT_EQ(view.decorations().boxes.size(), 2);
}

TEST(EditorDecorations, ScrolledViewportDrawsTheParagraphsItShows) {
    if (!QFontDatabase::hasFamily("Rubik")) Fonts::registerFonts();
    NativeDoc note{{DeltaOp("Long\n", {{"k", "title"}, {"pa", Codec::titlePA.toString()}})}, std::nullopt};
    for (int i = 0; i < 300; ++i)
        note.ops.append(DeltaOp(QStringLiteral("item %1\n").arg(i), {{"k", "bullet"}}));
    NoteTextView view;
    view.resize(764, 500);
    view.load(note);
    view.show();
    QApplication::processEvents();
    view.verticalScrollBar()->setValue(4000);
    QApplication::processEvents();
    // The scroll bar limits the value to its range, so the real offset is read back. The check
    // after it makes sure the view has moved far enough.
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 3000);
    const QImage image = view.viewport()->grab().toImage();
    const QFontMetricsF list(Fonts::text(16.5));
    int checked = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const qreal baseline =
            layout->position().y() + layout->lineAt(0).y() + layout->lineAt(0).ascent() - scrolled;
        // Skips paragraphs out of view and those within 20 of an edge, where the dot could be cut
        // off. The title, the one paragraph without a bullet, is scrolled away and drops out here
        // too.
        if (baseline < 20 || baseline > 480) continue;
        const QRectF dot = Decorations::bullet(0, 0, false, baseline, list.xHeight()).rect;
        EXPECT_EQ(image.pixelColor(dot.center().toPoint()).rgb(),
                  paletteColor(ThemeID(ThemeID::paper).palette().accent).rgb())
            << block.blockNumber();
        ++checked;
    }
    // Keeps the test from passing when the loop found nothing to compare.
    EXPECT_GT(checked, 10);
}
