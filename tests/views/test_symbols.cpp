/*
 * Checks the symbol set by rendering it and looking at the pixels. Names are looked up, resolved
 * to resource files and drawn, either as an icon of a given size and colour or through a painter
 * with a layout direction. Two small helpers serve the tests: one counts the pixels that got any
 * ink, the other paints a symbol onto a clear canvas so that directions can be compared image by
 * image.
 */
#include "Symbols.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// How many pixels of the image are not fully transparent.
int inked(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

TEST(Symbols, EveryNameHasAnIconThatDraws) {
    const QStringList names = Symbols::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        EXPECT_TRUE(Symbols::has(name)) << name.toStdString();
        const auto path = Symbols::resource(name);
        // Stops the test here when there is no path, because the next line dereferences it.
        ASSERT_TRUE(path.has_value()) << name.toStdString();
        EXPECT_TRUE(QFile::exists(*path)) << name.toStdString();
        const QImage image = Symbols::icon(name, Qt::black, 24).toImage();
        EXPECT_EQ(image.size(), QSize(24, 24)) << name.toStdString();
        // More than 10 of the 576 pixels must be inked, which catches a file that exists but
        // renders blank.
        EXPECT_GT(inked(image), 10) << name.toStdString();
    }
}

TEST(Symbols, NamesTheViewsUseAreThere) {
    for (const char* name : {"leaf", "magnifyingglass", "chevron.left", "chevron.right", "doc.text",
                             "arrow.right", "arrow.left", "square.and.pencil", "sidebar.leading", "play.fill",
                             "pin.fill", "house.fill", "folder.fill", "xmark"})
        EXPECT_TRUE(Symbols::has(QString::fromLatin1(name))) << name;
    // Only filled forms the icon set has are offered.
    EXPECT_FALSE(Symbols::has("slider.horizontal.3.fill"));
}

TEST(Symbols, DrawsInTheGivenColour) {
    const QColor colour(0x9A, 0x6A, 0x34);
    const QImage image = Symbols::icon("stop.fill", colour, 32).toImage();
    // The middle of a filled square is solid colour.
    EXPECT_EQ(QColor(image.pixel(16, 16)), colour);
    // A filled form is a different drawing from its outline.
    EXPECT_NE(Symbols::icon("house.fill", Qt::black, 32).toImage(),
              Symbols::icon("house", Qt::black, 32).toImage());
}

// The symbol painted into a square canvas for a layout direction.
QImage painted(const QString& name, Qt::LayoutDirection direction) {
    QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, comparing two canvases would mean
    // nothing.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    Symbols::paint(painter, QRectF(0, 0, 24, 24), name, Qt::black, direction);
    return canvas;
}

TEST(Symbols, OnlySymbolsOfTheLeadingSideMirrorRightToLeft) {
    const QImage sidebar = painted("sidebar.leading", Qt::LeftToRight);
    // A symmetrical drawing would pass the mirror check below without being mirrored, so this
    // rules that out first.
    ASSERT_NE(sidebar, sidebar.mirrored(true, false));
    EXPECT_EQ(painted("sidebar.leading", Qt::RightToLeft), sidebar.mirrored(true, false));
    // Arrows and chevrons name their own direction.
    EXPECT_EQ(painted("chevron.left", Qt::RightToLeft), painted("chevron.left", Qt::LeftToRight));
    EXPECT_EQ(painted("square.and.pencil", Qt::RightToLeft), painted("square.and.pencil", Qt::LeftToRight));
}

TEST(Symbols, UnknownNamesDrawNothing) {
    EXPECT_FALSE(Symbols::has("no.such.symbol"));
    EXPECT_FALSE(Symbols::resource("no.such.symbol"));
    EXPECT_TRUE(Symbols::icon("no.such.symbol", Qt::black, 16).isNull());
    // A known name at size 0 gives a null icon too.
    EXPECT_TRUE(Symbols::icon("leaf", Qt::black, 0).isNull());
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    Symbols::paint(painter, QRectF(0, 0, 20, 20), "no.such.symbol", Qt::black);
    // The painter has to finish before the canvas is read.
    painter.end();
    EXPECT_EQ(inked(canvas), 0);
}

} // namespace
