/*
 * Checks the shared widgets at three levels: pure functions that return geometry, colours or
 * alignment, widgets painted into an image whose pixels are sampled, and laid-out containers
 * measured around the width where they change form. Most expected colours come from the paper
 * tokens, which are also what a widget outside any themed root draws with. The painted checks go
 * through render, which lays the page colour underneath, and compare with near and over because
 * blending rounds. The last test puts a button under a themed root and changes the theme while it
 * is there.
 */
#include "AppFixture.h"
#include "Fonts.h"
#include "Kit.h"
#include "QtPrint.h"
#include "Symbols.h"
#include "Themed.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Widgets created without a themed root are compared with paper, so these tests rely on that being
// the theme they fall back to.
const Tokens paper{ThemeID::paper};
const Tokens ink{ThemeID::ink};

// The colour of `top` laid over an opaque `under`.
QColor over(const QColor& top, const QColor& under) {
    // Each channel is the top's share plus what the top lets through: a channel of 1 at alpha 0.25
    // over 0 gives 0.25. The under colour's own alpha is ignored, which is why it has to be
    // opaque.
    const auto mix = [&](float t, float u) { return t * top.alphaF() + u * (1 - top.alphaF()); };
    return QColor::fromRgbF(mix(top.redF(), under.redF()), mix(top.greenF(), under.greenF()),
                            mix(top.blueF(), under.blueF()));
}

// Compares the three colour channels and leaves alpha out. The default of 2 steps in 255 absorbs
// the rounding of a blend.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The widget drawn over the page background.
QImage render(QWidget& widget) {
    // The widget may never have been shown, so no layout has sized it; it takes its preferred size
    // before the image is made to match.
    widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(paper.raised());
    // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's window
    // background, so the page colour stays visible wherever the widget paints nothing or is
    // translucent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The control points are fractions of the rectangle, with x measured from 10 over 200 and y from
// 20 over 40; the start, at 0.58 of the height, is y 43.2. Some points lie outside on purpose,
// such as 1.02 of the height.
TEST(Kit, BrushPathFollowsItsRectangle) {
    const QPainterPath path = Brush::path(QRectF(10, 20, 200, 40));
    ASSERT_EQ(path.elementCount(), 13); // move, then four curves of three points each, ending at the start
    const auto at = [&](int i) { return QPointF(path.elementAt(i)); };
    EXPECT_EQ(at(0), QPointF(10, 20 + 0.58 * 40));
    // The rising cubic.
    EXPECT_EQ(at(1), QPointF(10 + 60, 20 + 0.12 * 40));
    EXPECT_EQ(at(2), QPointF(10 + 140, 20 + 0.02 * 40));
    EXPECT_EQ(at(3), QPointF(210, 20 + 0.08 * 40));
    // The quadratic round the trailing end, stored as a cubic two thirds towards its control point.
    const QPointF control(10 + 1.015 * 200, 20 + 0.26 * 40);
    // The control point is (213, 30.4) and the end (205, 36). Raised to a cubic from the start
    // (210, 23.2), the first control point is (210 + 3 * 2/3, 23.2 + 7.2 * 2/3) = (212, 28).
    const QPointF end(10 + 0.975 * 200, 20 + 0.4 * 40);
    // Thirds have no exact binary form, so the distance between the points is held under a tiny
    // limit instead of asking for equality.
    EXPECT_LT(QLineF(at(4), at(3) + (control - at(3)) * 2 / 3).length(), 1e-9);
    EXPECT_LT(QLineF(at(5), end + (control - end) * 2 / 3).length(), 1e-9);
    EXPECT_EQ(at(6), end);
    // The falling cubic back to the start's side.
    EXPECT_EQ(at(7), QPointF(10 + 0.68 * 200, 20 + 0.72 * 40));
    EXPECT_EQ(at(8), QPointF(10 + 0.32 * 200, 20 + 1.02 * 40));
    EXPECT_EQ(at(9), QPointF(10 + 0.02 * 200, 60));
    EXPECT_EQ(at(12), at(0));
}

TEST(Kit, PageTitleStrokeAndSpace) {
    // Both values scale with the font size: 44 * 0.16 = 7.04 for the space and 44 * 0.27 = 11.88
    // for the stroke. Without a stroke no space is added.
    EXPECT_DOUBLE_EQ(PageTitle::extraSpace(44, true), 7.04);
    EXPECT_DOUBLE_EQ(PageTitle::strokeHeight(44), 11.88);
    EXPECT_EQ(PageTitle::extraSpace(44, false), 0);

    const auto plain = PageTitle::placement(300, 60, 44, false);
    EXPECT_TRUE(plain.stroke.isEmpty());
    EXPECT_EQ(plain.size, QSizeF(300, 60));

    const auto brushed = PageTitle::placement(300, 60, 44, true);
    EXPECT_DOUBLE_EQ(brushed.stroke.height(), 11.88);
    // The stroke is 6.16 wider than the line and starts 4.4 before it, a tenth of the size, which
    // leaves 1.76 beyond the line's end.
    EXPECT_NEAR(brushed.stroke.width(), 300 + 44 * 0.14, 1e-9);
    EXPECT_NEAR(brushed.line.left() - brushed.stroke.left(), 4.4, 1e-9);
    // Bottom-aligned with the line and its extra space, then moved down by 0.02 of the size.
    EXPECT_NEAR(brushed.stroke.bottom(), brushed.line.bottom() + 7.04 + 0.88, 1e-9);
    // The stroke hangs 0.88 below the extra space, and the reported size has to take that in or
    // the stroke would be clipped.
    EXPECT_GE(brushed.size.height(), brushed.stroke.bottom());
    EXPECT_GE(brushed.line.top(), 0);
}

// The mean x of the accent pixels in the lowest row that has any.
double lowestStrokeX(const QImage& image) {
    const QColor accent = paper.accent();
    // Going up from the bottom, the first row with a match is the lowest part of the stroke. The
    // title's text stands higher and does not enter the mean.
    for (int y = image.height() - 1; y >= 0; --y) {
        double sum = 0;
        int count = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // Accepts the accent at 0.88 opacity laid over the page as well as the plain accent.
            // The tolerance of 12 is wider than elsewhere.
            if (near(c, over(paletteColor(paper.theme.palette().accent, 0.88), paper.raised()), 12) ||
                near(c, accent, 12)) {
                sum += x;
                ++count;
            }
        }
        if (count > 0) return sum / count;
    }
    return -1;
}

// The brush path touches the bottom of its rectangle at 0.02 of the width, so its lowest pixels
// mark the end where it begins. Their mean must fall in the left half for left-to-right and in the
// right half once mirrored.
TEST(Kit, PageTitleStrokeStartsUnderTheBeginningOfTheTitle) {
    PageTitle ltr("Good morning", 44, true);
    const QImage left = render(ltr);
    EXPECT_LT(lowestStrokeX(left), left.width() / 2.0);

    PageTitle rtl("Good morning", 44, true);
    rtl.setLayoutDirection(Qt::RightToLeft);
    const QImage right = render(rtl);
    EXPECT_GT(lowestStrokeX(right), right.width() / 2.0);
}

// The flags after the tokens are enabled and pressed. Pressing fades to 0.88 and shrinks to 0.97,
// while disabling only fades, to 0.45. On ink the label is near black instead of white.
TEST(Kit, PrimaryButtonLooks) {
    const ButtonLook rest = PrimaryButton::look(paper, true, false);
    EXPECT_EQ(rest, (ButtonLook{paper.accent(), QColor(Qt::white), 1, 1}));
    EXPECT_EQ(PrimaryButton::look(paper, true, true),
              (ButtonLook{paper.accent(), QColor(Qt::white), 0.88, 0.97}));
    EXPECT_EQ(PrimaryButton::look(paper, false, false).opacity, 0.45);
    EXPECT_EQ(PrimaryButton::look(paper, false, false).scale, 1);
    EXPECT_EQ(PrimaryButton::look(ink, true, false).label, QColor(0x11, 0x11, 0x11));
}

// The last argument is how far the hover has come, from 0 to 1. Pressing gives the strong wash
// even with no hover, so a press without a pointer over the button still shows.
TEST(Kit, QuietButtonLooks) {
    EXPECT_EQ(QuietButton::look(paper, true, false, 0), (ButtonLook{paper.wash(), paper.ink(), 1, 1}));
    EXPECT_EQ(QuietButton::look(paper, true, false, 1).fill, paper.washStrong());
    EXPECT_EQ(QuietButton::look(paper, true, true, 0),
              (ButtonLook{paper.washStrong(), paper.ink(), 1, 0.97}));
    // Hover darkens it also while disabled; the whole button is faded then.
    EXPECT_EQ(QuietButton::look(paper, false, false, 1),
              (ButtonLook{paper.washStrong(), paper.ink(), 0.45, 1}));
}

// Unlike the other buttons this one keeps its scale at 1 while pressed. At rest it has no fill at
// all, and when disabled it stays without one even at full hover; only the paler label shows the
// state.
TEST(Kit, IconButtonLooks) {
    const ButtonLook disabled = IconButton::look(paper, false, false, 1);
    EXPECT_EQ(disabled.fill.alpha(), 0);
    EXPECT_EQ(disabled.label, paletteColor(paper.theme.palette().ink3, 0.5));
    EXPECT_EQ(IconButton::look(paper, true, false, 0).fill.alpha(), 0);
    EXPECT_EQ(IconButton::look(paper, true, false, 1), (ButtonLook{paper.wash(), paper.ink2(), 1, 1}));
    EXPECT_EQ(IconButton::look(paper, true, true, 0), (ButtonLook{paper.washStrong(), paper.ink2(), 1, 1}));
}

TEST(Kit, ButtonsDrawTheirState) {
    // Sampled at the leading end, inside the shape and clear of the label.
    QuietButton quiet("Import");
    const QImage atRest = render(quiet);
    EXPECT_TRUE(near(atRest.pixel(5, atRest.height() / 2), over(paper.wash(), paper.raised())));

    PrimaryButton primary("Study now");
    primary.setEnabled(false);
    const QImage faded = render(primary);
    // The 0.45 of the disabled look has to reach the pixels: the expected colour is 45 parts fill
    // and 55 parts page.
    EXPECT_TRUE(near(faded.pixel(5, faded.height() / 2), over(paletteColor(0x9A6A34, 0.45), paper.raised())));

    primary.setEnabled(true);
    primary.setDown(true);
    EXPECT_EQ(primary.currentLook().scale, 0.97);
}

// The events are sent straight to the widgets, so the result does not depend on where the real
// pointer is. The full hover colours are expected right after the event, with no wait in between.
TEST(Kit, HoverFollowsThePointer) {
    QuietButton button("Import");
    WashWidget row;
    for (QWidget* widget : {static_cast<QWidget*>(&button), static_cast<QWidget*>(&row)}) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(widget, &enter);
    }
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(button.currentLook().fill, paper.washStrong());
    EXPECT_EQ(row.washFill(), paper.wash());
    // The row is still hovered here, so this also checks that selection wins over hover.
    row.setSelected(true);
    EXPECT_EQ(row.washFill(), paper.accentSoft());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(button.currentLook().fill, paper.wash());
}

// The flag is selection and the last number the hover's progress. An unselected row without hover
// gets a fully transparent fill, so whatever lies beneath shows through.
TEST(Kit, WashFill) {
    EXPECT_EQ(Wash::fill(paper, true, 1), paper.accentSoft());
    EXPECT_EQ(Wash::fill(paper, false, 1), paper.wash());
    EXPECT_EQ(Wash::fill(paper, false, 0).alpha(), 0);
}

// In right-to-left text the closing "[" has no direction of its own; it would move to the other
// end and be drawn mirrored. The hint therefore refuses its parent's direction, and the two
// pictures must match pixel for pixel.
TEST(Kit, KeyHintStaysLeftToRight) {
    QWidget ltrParent;
    auto* ltr = new KeyHint(QKeySequence("Ctrl+["), false, &ltrParent);
    EXPECT_EQ(ltr->text(), "Ctrl+[");
    QWidget rtlParent;
    rtlParent.setLayoutDirection(Qt::RightToLeft);
    auto* rtl = new KeyHint(QKeySequence("Ctrl+["), false, &rtlParent);
    EXPECT_EQ(rtl->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(render(*rtl), render(*ltr));
}

// The symbol and the sign of the shift turn together, so on hover the arrow moves the way it
// points: 3 to the right, or 3 to the left when mirrored.
TEST(Kit, LinkArrowFollowsTheReadingDirection) {
    LinkButton link("Continue writing", true);
    EXPECT_EQ(link.arrowSymbol(), "arrow.right");
    EXPECT_EQ(link.arrowShift(1), 3);
    EXPECT_EQ(link.arrowShift(0), 0);
    link.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(link.arrowSymbol(), "arrow.left");
    EXPECT_EQ(link.arrowShift(1), -3);
}

// A stand-in for column content of a fixed width.
QWidget* block(int width, int height) {
    // Created without a parent, so the caller has to hand it to a layout or a parent that will own
    // it.
    auto* widget = new QWidget;
    widget->setFixedSize(width, height);
    return widget;
}

// The wide form needs 440 + 56 + 272 = 768. At exactly 768 the columns stand side by side and the
// height is the taller one's, 100; one pixel less stacks them, with the margin column at 100 + 40
// = 140 and held to a width of 520.
TEST(Kit, ColumnsSwitchFormsAtTheWideWidth) {
    Columns columns;
    columns.main()->addWidget(block(300, 100));
    columns.margin()->addWidget(block(200, 50));
    // Lets show() run the layout and the resize events without a window appearing on the screen.
    columns.setAttribute(Qt::WA_DontShowOnScreen);
    columns.show();
    ASSERT_EQ(columns.wideWidth(), 440 + 56 + 272);

    columns.resize(768, 400);
    EXPECT_TRUE(columns.isWide());
    EXPECT_EQ(columns.marginColumn()->geometry(), QRect(768 - 272, 0, 272, 50));
    EXPECT_EQ(columns.mainColumn()->width(), 768 - 56 - 272);
    EXPECT_EQ(columns.heightForWidth(768), 100);

    columns.resize(767, 400);
    EXPECT_FALSE(columns.isWide());
    EXPECT_EQ(columns.marginColumn()->geometry(), QRect(0, 140, 520, 50));
    EXPECT_EQ(columns.heightForWidth(767), 100 + 40 + 50);

    columns.setLayoutDirection(Qt::RightToLeft);
    // 900 is wide again, so the margin column takes the trailing side, which is now the left; from
    // left to right it would start at 900 - 272 = 628.
    columns.resize(900, 400);
    EXPECT_EQ(columns.marginColumn()->x(), 0);
}

// The width needed is the title's preferred width, 40 of spacing and the action's 120. That exact
// width keeps one row, and one pixel less moves the action underneath.
TEST(Kit, PageHeadPutsActionsUnderTheTitleWhenNarrow) {
    auto* action = block(120, 34);
    PageHead head(QString("Tuesday"), "Flashcards", {action});
    head.setAttribute(Qt::WA_DontShowOnScreen);
    head.show();
    const int wideWidth = head.wideWidth();
    EXPECT_EQ(wideWidth, head.titleView()->sizeHint().width() + 10 + 20 + 10 + 120);

    head.resize(wideWidth, head.heightForWidth(wideWidth));
    EXPECT_TRUE(head.isWide());
    // QRect::right() is the last pixel inside, so wideWidth - 1 means that the action touches the
    // trailing edge.
    EXPECT_EQ(action->geometry().right(), wideWidth - 1);
    EXPECT_LT(action->y(), head.titleView()->geometry().bottom());

    head.resize(wideWidth - 1, head.heightForWidth(wideWidth - 1));
    EXPECT_FALSE(head.isWide());
    EXPECT_EQ(action->x(), 0);
    EXPECT_EQ(action->y(), head.titleView()->geometry().bottom() + 1 + 18);
    // Down from the title: 18 of gap, the action's own height of 34, then 34 of space below it.
    EXPECT_EQ(head.height(), head.titleView()->geometry().bottom() + 1 + 18 + 34 + 34);
}

TEST(Kit, PageCentresAColumnOfAtMost1040) {
    Page page;
    page.content()->addWidget(block(100, 100));
    page.resize(1400, 600);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.show();
    // Layout changes wait as posted events; the geometry is read only after they have run.
    QApplication::processEvents();
    // At 1400 the column stops at 1040 and the rest is split into 180 on each side. At 800 it is
    // below that limit, so a fixed 52 on each side remains and the column is 696 wide.
    EXPECT_EQ(page.contentWidget()->geometry(), QRect((1400 - 1040) / 2, 10, 1040, 100));
    page.resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(page.contentWidget()->geometry(), QRect(52, 10, 800 - 104, 100));

    // A head too narrow for its actions takes its taller form's height, with no scrolling while it fits.
    auto* head = new PageHead(std::nullopt, "Flashcards", {block(300, 34)});
    page.content()->insertWidget(0, head);
    // Leaves 500 - 104 = 396 for the head, which is too little for the title beside a 300-wide
    // action.
    page.resize(500, 600);
    QApplication::processEvents();
    EXPECT_FALSE(head->isWide());
    EXPECT_EQ(head->height(), head->heightForWidth(500 - 104));
    EXPECT_FALSE(page.verticalScrollBar()->isVisible());
}

// No path and a path to no file both end at the same leaf picture. When the fallback symbol does
// not exist either, the result is a null image and not an error.
TEST(Kit, BrandMarkFallsBackToTheLeaf) {
    EXPECT_FALSE(Brand::mark().isNull());
    EXPECT_EQ(Brand::mark().size(), QSize(256, 256));
    const QImage leaf = Symbols::icon("leaf", Qt::black, 128).toImage();
    EXPECT_EQ(Brand::load(std::nullopt), leaf);
    EXPECT_EQ(Brand::load(QString("/no/such/logo-mark.png")), leaf);
    EXPECT_TRUE(Brand::load(std::nullopt, "no.such.symbol").isNull());
}

// A cut title ends in "…" where its own text ends, whichever way the window runs, and sits at the window's
// leading side.
TEST(Kit, ALineIsCutWhereItsOwnTextEnds) {
    const QFont font = Fonts::text(14);
    const struct {
        QString text;
        Qt::LayoutDirection window;
        bool endsRight;
    } cases[] = {
        {"A long English title that keeps going", Qt::RightToLeft, true},
        {"A long English title that keeps going", Qt::LeftToRight, true},
        {"عنوان عربي طويل جدا يستمر ويستمر", Qt::LeftToRight, false},
        {"عنوان عربي طويل جدا يستمر ويستمر", Qt::RightToLeft, false},
    };
    // Where the ellipsis stands depends on the text alone: the English title ends on the right in
    // both windows, the Arabic one on the left. The window decides only which side the whole line
    // is aligned to.
    for (const auto& c : cases) {
        const QString shown = QFontMetricsF(font).elidedText(c.text, Qt::ElideRight, 90);
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << c.text.toStdString();
        const QTextOption option = textLineOption(c.text, c.window);
        // AlignAbsolute is needed because Qt otherwise swaps left and right when the text
        // direction is right-to-left, which would put the Arabic title on the wrong side of a
        // left-to-right window.
        EXPECT_EQ(option.alignment() & Qt::AlignHorizontal_Mask,
                  (c.window == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
        QTextLayout layout(shown, font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Far wider than the 90 the text was cut to, so the line cannot wrap and the alignment has
        // room to move it.
        line.setLineWidth(400);
        layout.endLayout();
        // The cursor after the ellipsis is the far end of the text, on the side the text reads to.
        const qreal end = line.cursorToX(int(shown.size()));
        // Every cursor position before the last must lie on the same side of the end; an ellipsis
        // placed in the middle or at the beginning would break that for some of them.
        for (int i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(c.endsRight ? line.cursorToX(i) < end : line.cursorToX(i) > end)
                << c.text.toStdString() << " " << i;
    }
}

// Text running the window's way is leading and text running against it trailing, which keeps Latin
// on the left and Arabic on the right in either window.
TEST(Kit, BidiKeepsTextOnItsNaturalSide) {
    EXPECT_EQ(bidi("Latin title", Qt::LeftToRight), Qt::AlignLeading);
    EXPECT_EQ(bidi("Latin title", Qt::RightToLeft), Qt::AlignTrailing);
    EXPECT_EQ(bidi("عنوان", Qt::RightToLeft), Qt::AlignLeading);
    EXPECT_EQ(bidi("عنوان", Qt::LeftToRight), Qt::AlignTrailing);
    // Digits and spaces do not decide; an Arabic-Indic digit does.
    EXPECT_EQ(bidi("12 عنوان", Qt::LeftToRight), Qt::AlignTrailing);
    EXPECT_EQ(bidi("١٢", Qt::LeftToRight), Qt::AlignTrailing);
    // With no letter to decide, the text counts as left-to-right, so it trails in a right-to-left
    // window. The empty string below follows the same rule and leads in a left-to-right one.
    EXPECT_EQ(bidi("12 34", Qt::RightToLeft), Qt::AlignTrailing);
    EXPECT_EQ(bidi("", Qt::LeftToRight), Qt::AlignLeading);
}

// Mirroring turns the distance from the left edge into the same distance from the right: the part
// starts 5 inside the box, so its new left is 110 - 5 - 30.5 = 74.5. Height and y do not change,
// and mirroring twice gives the part back.
TEST(Kit, VisualRectMirrorsAcrossItsBox) {
    const QRectF box(10, 0, 100, 20);
    const QRectF part(15, 2, 30.5, 8);
    EXPECT_EQ(visualRect(Qt::LeftToRight, box, part), part);
    EXPECT_EQ(visualRect(Qt::RightToLeft, box, part), QRectF(10 + 100 - 5 - 30.5, 2, 30.5, 8));
    EXPECT_EQ(visualRect(Qt::RightToLeft, box, visualRect(Qt::RightToLeft, box, part)), part);
}

using KitThemed = AppFixture;

// The button exists before its themed root does, and the theme changes twice after that. Its look
// must follow each time without the button being rebuilt, so it cannot hold on to the colours it
// was created with.
TEST_F(KitThemed, ViewsDrawWithTheirRootsTheme) {
    auto* content = new QWidget;
    auto* button = new PrimaryButton("Study now", false, content);
    Themed root(*app, content);
    app->setThemeChoice(ThemeID::ink);
    EXPECT_EQ(button->currentLook(), PrimaryButton::look(ink, true, false));
    EXPECT_EQ(button->currentLook().label, QColor(0x11, 0x11, 0x11));
    app->setThemeChoice(ThemeID::sepia);
    EXPECT_EQ(button->currentLook().fill, Tokens{ThemeID::sepia}.accent());
}

} // namespace
