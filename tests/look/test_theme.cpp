/*
 * Checks the themes' colours, the lookup of compiled-in files and the choice of fonts. A table
 * states each theme's expected names and palette, and the tests compare both the theme and the
 * tokens made from it with that table. The font tests ask Qt which face it really picked, so they
 * need the shipped fonts registered first. The font database and the interface language belong to
 * the whole process: the fixture registers the fonts when they are missing, the fallback test
 * removes them, and the language test ends by restoring English.
 */
#include "Fonts.h"
#include "Resources.h"
#include "Strings.h"
#include "Theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// The palette is filled by position, so the ten colours must stay in the order given above the
// table; two swapped values would still compile.
struct Row {
    ThemeID theme;
    const char* raw;
    const char* name;
    bool dark;
    Palette palette;
};

// bg, surface, raised, ink, ink2, ink3, line, lineStrong, accent, accentOn
const Row themes[] = {
    {ThemeID::paper,
     "paper",
     "Paper",
     false,
     {0xF3EFE7, 0xF8F5EF, 0xFFFEFB, 0x1A1712, 0x4D473E, 0x625B50, 0xE7E1D5, 0xCFC6B5, 0x9A6A34, 0xFFFFFF}},
    {ThemeID::sepia,
     "sepia",
     "Sepia",
     false,
     {0xE8DABF, 0xF1E4CB, 0xF8EED9, 0x221A0E, 0x4A3B25, 0x615136, 0xDCCAA8, 0xC6B189, 0x7A4B24, 0xFFFFFF}},
    {ThemeID::dune,
     "dune",
     "Dune",
     false,
     {0xE2D5C3, 0xECE0CF, 0xF6EDE0, 0x20170F, 0x4F3E31, 0x5D4D3E, 0xD8C9B6, 0xC1AD94, 0x7A4A2A, 0xFFFFFF}},
    {ThemeID::mono,
     "mono",
     "Mono",
     false,
     {0xF2F2F2, 0xF9F9F9, 0xFFFFFF, 0x000000, 0x444444, 0x616161, 0xE6E6E6, 0xBDBDBD, 0x111111, 0xFFFFFF}},
    {ThemeID::ink,
     "ink",
     "Ink",
     true,
     {0x0F0E0C, 0x161512, 0x1E1C18, 0xF2EFE8, 0xBFB9AD, 0x9F998D, 0x2B2924, 0x3C3932, 0xE2BF8C, 0x111111}},
    {ThemeID::midnight,
     "midnight",
     "Midnight",
     true,
     {0x090D14, 0x0F1420, 0x161D2C, 0xE8ECF5, 0xAAB3C6, 0x959DAE, 0x222B3D, 0x323E56, 0xE0B97A, 0x111111}},
    {ThemeID::dusk,
     "dusk",
     "Dusk",
     true,
     {0x110D14, 0x17121B, 0x201A25, 0xF3EDF4, 0xC4B8C7, 0xA698AA, 0x2D2532, 0x3F3545, 0xE8B4A0, 0x111111}},
    {ThemeID::oasis,
     "oasis",
     "Oasis",
     true,
     {0x0A1212, 0x0F1918, 0x162221, 0xE9F2EF, 0xB3C4BF, 0x94A8A2, 0x213130, 0x2F4442, 0xDCBB8A, 0x111111}},
};

// Compares colour and opacity apart. QColor::rgb() reports an opaque alpha in its top byte, which
// the mask removes.
void expectColor(const QColor& color, quint32 rgb, double opacity) {
    EXPECT_EQ(color.spec(), QColor::Rgb);
    EXPECT_EQ(color.rgb() & 0xFFFFFF, rgb) << std::hex << color.rgb();
    // The tolerance allows for QColor's 16-bit alpha but not for a detour through 8 bits: 0.065
    // would become 17/255, about 0.0667, and fail.
    EXPECT_NEAR(color.alphaF(), opacity, 1e-4);
}

} // namespace

TEST(Theme, CasesRawValuesNamesAndPalettes) {
    // Must be an ASSERT, since the loop indexes allCases() by the table's size and would read past
    // the end of a shorter list.
    ASSERT_EQ(ThemeID::allCases().size(), std::size(themes));
    for (size_t i = 0; i < std::size(themes); ++i) {
        const Row& row = themes[i];
        SCOPED_TRACE(row.raw);
        // Indexing both lists alike also fixes the order of the cases: the four light themes, then
        // the four dark ones.
        const ThemeID theme = ThemeID::allCases()[i];
        EXPECT_EQ(theme, row.theme);
        EXPECT_EQ(theme.rawValue(), row.raw);
        EXPECT_EQ(theme.id(), row.raw);
        EXPECT_EQ(theme.englishName(), row.name);
        EXPECT_EQ(theme.isDark(), row.dark);
        EXPECT_EQ(ThemeID::fromRawValue(QString::fromLatin1(row.raw)), theme);
        EXPECT_EQ(theme.palette(), row.palette);

        const Tokens tokens{theme};
        const Palette& p = row.palette;
        // Pairs each token with its own palette entry, so a getter that returned its neighbour's
        // colour is caught; all of them must be fully opaque.
        const std::pair<QColor, quint32> colours[] = {
            {tokens.bg(), p.bg},         {tokens.surface(), p.surface},
            {tokens.raised(), p.raised}, {tokens.ink(), p.ink},
            {tokens.ink2(), p.ink2},     {tokens.ink3(), p.ink3},
            {tokens.line(), p.line},     {tokens.lineStrong(), p.lineStrong},
            {tokens.accent(), p.accent}, {tokens.accentOn(), p.accentOn},
        };
        for (const auto& [colour, rgb] : colours)
            expectColor(colour, rgb, 1.0);
    }
    // Only the exact raw value names a theme. "Paper" is the display name, and "system" is not a
    // theme at all.
    for (const char* unknown : {"", "Paper", "light", "paper ", "system"})
        EXPECT_FALSE(ThemeID::fromRawValue(QString::fromLatin1(unknown))) << unknown;
}

TEST(Theme, NameFollowsTheInterfaceLanguage) {
    const ThemeID theme = ThemeID::midnight;
    Strings::setCurrent(Lang::en);
    EXPECT_EQ(theme.name(), "Midnight");
    Strings::setCurrent(Lang::ar);
    EXPECT_EQ(theme.name(), Strings::text("Midnight", Lang::ar));
    // The check above could pass without an Arabic row, because a missing text comes back as its
    // English key on both sides; this one proves that a translation exists.
    EXPECT_NE(theme.name(), "Midnight");
    Strings::setCurrent(Lang::en);
}

TEST(Theme, UnknownRawValues) {
    for (const char* unknown : {"", "Paper", "light", "paper ", "system"})
        EXPECT_FALSE(ThemeID::fromRawValue(QString::fromLatin1(unknown))) << unknown;
}

// The soft colours are the palette's ink or accent made translucent, and the opacity is a little
// higher in dark themes. For midnight, accentSoft is the accent 0xE0B97A at 0.16; a light theme
// would use 0.12.
TEST(Theme, DerivedTokensDependOnLightOrDark) {
    for (const Row& row : themes) {
        SCOPED_TRACE(row.raw);
        const Tokens tokens{row.theme};
        expectColor(tokens.wash(), row.palette.ink, row.dark ? 0.065 : 0.05);
        expectColor(tokens.washStrong(), row.palette.ink, row.dark ? 0.11 : 0.085);
        expectColor(tokens.accentSoft(), row.palette.accent, row.dark ? 0.16 : 0.12);
    }
    EXPECT_EQ(Tokens{}.theme, ThemeID::paper); // views outside any themed root
    expectColor(Tokens{ThemeID::paper}.wash(), 0x1A1712, 0.05);
    expectColor(Tokens{ThemeID::ink}.wash(), 0xF2EFE8, 0.065);
    expectColor(Tokens{ThemeID::midnight}.accentSoft(), 0xE0B97A, 0.16);
}

// A name resolves only if something exists under it, be it a directory or a file with its
// extension. Case matters in both name and extension, and a miss gives nullopt, not a path that
// fails later.
TEST(Resources, ResolveCompiledInFiles) {
    EXPECT_EQ(Resources::url("fonts"), ":/fonts");
    EXPECT_EQ(Resources::url("fonts/Rubik-Regular", "ttf"), ":/fonts/Rubik-Regular.ttf");
    EXPECT_EQ(Resources::url("fonts/Rubik-Regular", "TTF"), std::nullopt);
    EXPECT_EQ(Resources::url("Fonts"), std::nullopt);
    EXPECT_EQ(Resources::url("brand", "png"), std::nullopt);

    QFile font(":/fonts/PlaypenSansArabic-Bold.ttf");
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    // Opening proves only that the entry exists; the size shows that real font data was compiled
    // in.
    EXPECT_GT(font.size(), 100000);
}

TEST(Fonts, OnlyLowerCaseTtfFilesAreRegistered) {
    QTemporaryDir dir;
    // The files stay empty, so the choice can rest on the name alone. "d.ttf.woff2" contains the
    // extension but does not end with it.
    for (const char* name : {"b.ttf", "a.TTF", "c.otf", "d.ttf.woff2", "e.Ttf", "f.ttf"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList names;
    for (const QString& path : Fonts::fontFiles(dir.path()))
        names << QFileInfo(path).fileName();
    // Sorting keeps the test independent of the order in which the directory is listed.
    names.sort();
    EXPECT_EQ(names, QStringList({"b.ttf", "f.ttf"}));
    EXPECT_TRUE(Fonts::fontFiles(dir.filePath("missing")).isEmpty());
}

// Fixture for the tests that need the real faces.
class ShippedFonts : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Asks the database instead of keeping a flag, so the fonts are registered again if the
        // suite runs after the test that removes them.
        if (!QFontDatabase::hasFamily("Rubik")) Fonts::registerFonts();
    }
};

TEST_F(ShippedFonts, EveryFamilyHasItsFourFaces) {
    const QStringList faces{"Bold", "Medium", "Regular", "SemiBold"};
    for (const char* family : {"Rubik", "Rubik Figures", "Playpen Sans", "Playpen Sans Arabic"}) {
        // The whole list is compared, so an extra face fails as much as a missing one.
        QStringList styles = QFontDatabase::styles(family);
        styles.sort();
        EXPECT_EQ(styles, faces) << family;
    }
}

// Named weights map to the four faces: above Bold stays Bold, below Normal becomes Regular. A
// weight between the names is not rounded to a neighbour, so 550 and 650 both give Regular.
TEST_F(ShippedFonts, TextChoosesRubikFacesByNamedWeight) {
    const std::pair<QFont::Weight, const char*> cases[] = {
        {QFont::Black, "Bold"},          {QFont::ExtraBold, "Bold"}, {QFont::Bold, "Bold"},
        {QFont::DemiBold, "SemiBold"},   {QFont::Medium, "Medium"},  {QFont::Normal, "Regular"},
        {QFont::Light, "Regular"},       {QFont::Thin, "Regular"},   {QFont::Weight(550), "Regular"},
        {QFont::Weight(650), "Regular"},
    };
    for (const auto& [weight, style] : cases) {
        // QFontInfo describes the font Qt matched, not the one requested, so a silent substitution
        // shows up here.
        const QFontInfo info(Fonts::text(13, weight));
        EXPECT_EQ(info.family(), "Rubik") << weight;
        EXPECT_EQ(info.styleName(), style) << weight;
        EXPECT_EQ(info.pixelSize(), 13);
    }
    // Fractional sizes go to the nearest whole pixel, 10.6 to 11.
    EXPECT_EQ(QFontInfo(Fonts::text(10.6)).pixelSize(), 11);
}

// Numbers that change in place (a stepper's value, a count) keep one width per digit count; the words
// around them are Rubik's own.
TEST_F(ShippedFonts, FiguresGiveEveryDigitOneAdvanceAndLeaveLettersAlone) {
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        for (const qreal size : {12.5, 15.0, 44.0}) {
            const QFontMetricsF figures(Fonts::figures(size, weight));
            const qreal zero = figures.horizontalAdvance(QStringLiteral("0"));
            for (char digit = '1'; digit <= '9'; ++digit)
                EXPECT_EQ(figures.horizontalAdvance(QString(QChar(digit))), zero)
                    << digit << " weight " << weight << " size " << size;
            // Equal single digits do not rule out kerning between them, so whole numbers are
            // measured too.
            EXPECT_EQ(figures.horizontalAdvance(QStringLiteral("111")),
                      figures.horizontalAdvance(QStringLiteral("808")));
            const QFontMetricsF text(Fonts::text(size, weight));
            EXPECT_EQ(figures.horizontalAdvance(QStringLiteral("cards due")),
                      text.horizontalAdvance(QStringLiteral("cards due")));
            // Equal heights let a number stand beside Rubik text without changing the height of
            // the line.
            EXPECT_EQ(figures.height(), text.height());
        }
    }
    // The figures have no face heavier than Bold, so the request itself is brought down to it.
    EXPECT_EQ(Fonts::figures(13, QFont::ExtraBold).weight(), QFont::Bold);
}

// Unlike text(), display() takes any number and uses lower bounds of 700, 600 and 500. 699.5 is
// still SemiBold and 499 already Regular.
TEST_F(ShippedFonts, DisplayChoosesPlaypenFacesByWeightThresholds) {
    const std::pair<qreal, const char*> cases[] = {
        {900, "Bold"},   {700, "Bold"},    {699.5, "SemiBold"}, {600, "SemiBold"},
        {500, "Medium"}, {499, "Regular"}, {100, "Regular"},
    };
    for (const auto& [weight, style] : cases) {
        const QFont font = Fonts::display(26, weight);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), "Playpen Sans") << weight;
        EXPECT_EQ(info.styleName(), style) << weight;
        EXPECT_EQ(info.pixelSize(), 26);
        // The order decides which family draws a character: Latin first, then Arabic, with Rubik
        // for what neither has.
        EXPECT_EQ(font.families(), QStringList({"Playpen Sans", "Playpen Sans Arabic", "Rubik"}));
    }
}

TEST_F(ShippedFonts, MixedTitleDrawsArabicInPlaypenSansArabic) {
    QTextLayout layout(QString::fromUtf8("Notes مرحبا"), Fonts::display(20, 600));
    // Glyph runs exist only after a line has been laid out, so these three calls must come first
    // and in this order.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        // Each run is checked, so the Arabic part may not drop to another weight than the Latin
        // part.
        EXPECT_EQ(font.weight(), QFont::DemiBold) << font.familyName().toStdString();
        families << font.familyName();
    }
    // The raw font may report the family alone or with the style in its name, so either form
    // counts.
    EXPECT_TRUE(families.contains("Playpen Sans SemiBold") || families.contains("Playpen Sans"))
        << families.join(",").toStdString();
    EXPECT_TRUE(families.contains("Playpen Sans Arabic SemiBold") || families.contains("Playpen Sans Arabic"))
        << families.join(",").toStdString();
}

TEST(FontsFallback, MissingFacesFallBackToTheSystemFont) {
    // Acts on the whole process: later code that needs the shipped faces must register them again.
    QFontDatabase::removeAllApplicationFonts();
    // Stops here if the system itself has Rubik installed, since the fallback could then not be
    // seen.
    ASSERT_FALSE(QFontDatabase::hasFamily("Rubik"));
    const QFont text = Fonts::text(13, QFont::ExtraBold);
    EXPECT_NE(text.family(), "Rubik");
    EXPECT_EQ(text.pixelSize(), 13);
    // With no face to choose, the requested weight is kept; with the fonts present, ExtraBold
    // would have given the Bold face.
    EXPECT_EQ(text.weight(), QFont::ExtraBold);

    EXPECT_EQ(Fonts::figures(13, QFont::ExtraBold), text);

    const QFont title = Fonts::display(22, 700);
    EXPECT_NE(title.family(), "Playpen Sans");
    EXPECT_EQ(title.pixelSize(), 22);
    // The fallback title is DemiBold even for 700, a weight that selects Bold when Playpen Sans is
    // there.
    EXPECT_EQ(title.weight(), QFont::DemiBold);
}
