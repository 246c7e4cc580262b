#include "InkPageLayout.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {

using namespace InkPageLayout;

InkStroke strokeAt(std::initializer_list<std::pair<float, float>> points, const QString& color = "@ink") {
    InkStroke s;
    s.id = "s";
    s.color = color;
    for (const auto& [x, y] : points)
        s.pts << x << y << 0.5f << 0 << 0 << 0;
    return s;
}

TEST(InkPageLayout, SizeArithmetic) {
    EXPECT_EQ(viewWidth(600), 496);
    EXPECT_EQ(viewWidth(1200), 880);
    EXPECT_EQ(viewWidth(50), 0);
    EXPECT_NEAR(viewHeight(496, 595, 842), 701.9, 0.05);
    EXPECT_NEAR(scale(496, 595), 0.834, 0.0005);
    EXPECT_EQ(scale(496, 0), 496); // a page narrower than a point counts as one point
    EXPECT_EQ(viewHeight(496, 0, 2), 992);
}

// Pages from a shared manifest may have any size up to 14,400 points a side; what is drawn stays the shape
// paper can be, and no page's image grows past its share of the budget, however it is proportioned.
TEST(InkPageLayout, HostilePagesStayPaperShapedAndTheirImagesBounded) {
    const struct {
        double w, h, height; // view height at 880 wide
    } pages[] = {
        {595, 842, 880 * 842 / 595.0},
        {842, 595, 880 * 595 / 842.0},
        {0, 2, 1760},
        {100, 14400, 880 * maxAspect},
        {1, 14400, 880 * maxAspect},
        {14400, 1, 880 / maxAspect},
        {1, 1, 880},
    };
    for (const auto& page : pages) {
        const double height = viewHeight(880, page.w, page.h);
        ASSERT_NEAR(height, page.height, 1e-9) << page.w << "x" << page.h;
        // The page points that show: the ruling and the ink below them are never drawn.
        EXPECT_NEAR(drawnHeight(page.w, page.h) * scale(880, page.w), height, 1e-9);
        for (const double ratio : {1.0, 2.0, 3.0}) {
            const QSizeF size(880, height);
            const double drawn = imageRatio(size, ratio);
            const QSize pixels = imagePixels(size, drawn);
            EXPECT_LE(qint64(pixels.width()) * pixels.height(), maxImagePixels) << page.w << "x" << page.h;
            EXPECT_LE(drawn, ratio);
            // An ordinary page at an ordinary ratio is drawn at full resolution.
            if (page.w == 595 && ratio <= 2) EXPECT_EQ(drawn, ratio);
        }
    }
}

TEST(InkPageLayout, PaperOfATone) {
    const struct {
        std::optional<QString> tone;
        std::optional<Paper> paper;
    } cases[] = {
        {"white", Paper{0xFFFFFF, false}},
        {"cream", Paper{0xFBF6E9, false}},
        {"sepia", Paper{0xEFE0C0, false}},
        {"dark", Paper{0x1C1B19, true}},
        {"#ffffff", Paper{0xFFFFFF, false}},
        {"#000000", Paper{0x000000, true}},
        {"#fff", Paper{0x000FFF, true}}, // not six digits: luminance 0, so dark
        {"#1234567", Paper{0x234567, true}},
        {"#7f7f7f", Paper{0x7F7F7F, false}},
        {"#2b2b2b", Paper{0x2B2B2B, true}},
        // The theme's paper: no tone, an unknown name, an unreadable number.
        {std::nullopt, std::nullopt},
        {"blue", std::nullopt},
        {"White", std::nullopt},
        {"#", std::nullopt},
        {"#-12345", std::nullopt},
        {"#0x1234", std::nullopt},
        {"# fffff", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paper(c.tone), c.paper) << c.tone.value_or("(none)").toStdString();
}

TEST(InkPageLayout, DrawingSizesAndColours) {
    EXPECT_EQ(ruling(true), (Tint{0xFFFFFF, 0.1}));
    EXPECT_EQ(ruling(false), (Tint{0x281E0A, 0.12}));
    EXPECT_EQ(rulingWidth(0.5), 0.5);
    EXPECT_EQ(rulingWidth(2), 1.6);
    EXPECT_EQ(dotRadius(0.5), 0.8);
    EXPECT_DOUBLE_EQ(dotRadius(2), 2.2);
    EXPECT_EQ(textColor(true), 0xF2EFE8u);
    EXPECT_EQ(textColor(false), 0x1A1712u);
    EXPECT_EQ(textSize(0.5), 7);

    InkText box;
    box.x = 10;
    box.y = 20;
    box.w = 100;
    box.h = 10;
    EXPECT_EQ(textRect(box, 2), QRectF(20, 40, 200, 72)); // 24 points at least, times 1.5

    EXPECT_EQ(dotDiameter(1, 2, 1), 3);
    EXPECT_DOUBLE_EQ(penWidth(0, 0, 4, 1), 1.8);
    EXPECT_EQ(penWidth(0, 0, 1, 1), 0.6);
    EXPECT_DOUBLE_EQ(penWidth(1, 0.5f, 2, 1), (0.75 * 1.1 + 0.45) * 2);

    EXPECT_EQ(strokeColor(strokeAt({}, "@ink"), true), 0xF2EFE8u);
    EXPECT_EQ(strokeColor(strokeAt({}, "@blue"), false), 0x1D4ED8u);
    EXPECT_EQ(strokeColor(strokeAt({}, "#000000"), true), 0xF2EFE8u);
    EXPECT_EQ(strokeColor(strokeAt({}, "#0x1234"), false), 0x1A1712u);
}

TEST(InkPageLayout, StrokeBoundsAndFarOutside) {
    EXPECT_EQ(bounds(strokeAt({{5, 7}, {-3, 20}, {9, 1}})), QRectF(QPointF(-3, 1), QPointF(9, 20)));
    EXPECT_TRUE(bounds(strokeAt({})).isNull());
    const struct {
        InkStroke stroke;
        bool far;
    } cases[] = {
        {strokeAt({{10, 10}, {20, 20}}), false},
        {strokeAt({{-150, -150}, {-90, -90}}), false}, // just off the page
        {strokeAt({{-150, 10}, {-101, 20}}), true},
        {strokeAt({{10, 250}, {20, 201}}), true},
        {strokeAt({{-1e30f, 10}, {1e30f, 10}}), false}, // crosses the page
        {strokeAt({{1e30f, 1e30f}}), true},
        {strokeAt({}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(farOutside(c.stroke, 100, 100), c.far)
            << bounds(c.stroke).left() << "," << bounds(c.stroke).top();
}

} // namespace
