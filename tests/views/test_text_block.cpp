// Wrapped text and the card preview: heights follow the width and stop at the last line allowed, and the
// preview is as tall as its texts.
#include "CardPeek.h"
#include "Fonts.h"
#include "PaintedText.h"
#include "TextBlock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
const QString longText = QStringLiteral(
    "The mitochondria are the organelles that turn the food a cell takes in into the energy it runs on, "
    "and they carry a small ring of their own genes, passed down from the mother alone.");
} // namespace

TEST(Wrapped, HeightsFollowTheWidthUpToTheLastLineAllowed) {
    WrapStyle style{Fonts::text(15), 0};
    const qreal line = Wrapped::height(QStringLiteral("One"), style, 400);
    EXPECT_GT(line, 0);
    EXPECT_EQ(Wrapped::height(QString(), style, 400), 0);
    EXPECT_GT(Wrapped::height(longText, style, 120), Wrapped::height(longText, style, 400));
    // Inner line breaks break lines.
    EXPECT_NEAR(Wrapped::height(QStringLiteral("a\nb\nc"), style, 400), 3 * line, 1);

    style.maxLines = 2;
    EXPECT_NEAR(Wrapped::height(longText, style, 120), 2 * line, 1);
    style.lineSpacing = 4;
    EXPECT_NEAR(Wrapped::height(longText, style, 120), 2 * line + 4, 1);
    EXPECT_NEAR(Wrapped::height(QStringLiteral("One"), style, 120), line, 1);
}

TEST(Wrapped, ACutTextEndsItsLastLineWithAnEllipsis) {
    for (const auto& [text, direction] :
         {std::pair{longText, Qt::LeftToRight},
          std::pair{QString::fromUtf8("مرحبا بالعالم ") + longText, Qt::RightToLeft}}) {
        TextDevice device(QSize(200, 200));
        QPainter painter(&device);
        Wrapped::paint(painter, QRectF(0, 0, 120, 100), text, WrapStyle{Fonts::text(15), 2}, Qt::black,
                       direction);
        painter.end();
        const QStringList drawn = device.texts();
        ASSERT_FALSE(drawn.isEmpty());
        // Drawn in runs of one direction each; the first line whole, the second cut.
        EXPECT_EQ(drawn.join(QString()).count(QChar(0x2026)), 1) << drawn.join('|').toStdString();
        EXPECT_TRUE(drawn.join(QString()).contains(QStringLiteral("mitochondria")));
    }
    EXPECT_EQ(Wrapped::hardLines(QStringLiteral("a\nb")), 2);
    EXPECT_EQ(Wrapped::hardLines(QStringLiteral("a")), 1);
}

TEST(CardPeekView, IsAsTallAsItsTextsAtItsWidth) {
    CardPeek shortCard(QStringLiteral("Powerhouse?"), QStringLiteral("Mitochondria"));
    CardPeek longCard(longText, longText);
    EXPECT_GT(longCard.heightForWidth(272), shortCard.heightForWidth(272));
    // The front stops at three lines and the back at two, however long they are.
    CardPeek longer(longText + longText + longText, longText + longText);
    EXPECT_EQ(longer.heightForWidth(272), longCard.heightForWidth(272));
    // Narrower is taller.
    EXPECT_GE(longCard.heightForWidth(200), longCard.heightForWidth(400));

    longCard.resize(272, longCard.heightForWidth(272));
    EXPECT_EQ(longCard.card().width(), 272);
    EXPECT_LT(longCard.card().height(), longCard.height()); // room for the shadow below
    shortCard.setCard(QStringLiteral("Q"), QStringLiteral("A"));
    EXPECT_EQ(shortCard.front(), "Q");
    EXPECT_EQ(shortCard.back(), "A");
    EXPECT_FALSE(longCard.grab().isNull());
}
