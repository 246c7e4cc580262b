// The look of the note text: paragraph styles, run looks by kind, theme and direction, and the spacing
// between groups of paragraphs.
#include "Codec.h"
#include "EditorText.h"
#include "Fonts.h"
#include "NoteLayoutManager.h"
#include "QtPrint.h"
#include "Styler.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

class EditorStyler : public testing::Test {
protected:
    // Runs once before the first test of the suite, because registered fonts stay for the whole
    // process. The family is looked up first so that fonts already present are not registered
    // again.
    static void SetUpTestSuite() {
        if (!QFontDatabase::hasFamily("Rubik")) Fonts::registerFonts();
    }
};

// Builds a run's character format from property and value pairs, as the input that runLook()
// reads. run({}) is a run without any marks.
QTextCharFormat run(std::initializer_list<std::pair<int, QVariant>> keys) {
    QTextCharFormat format;
    for (const auto& [property, value] : keys)
        format.setProperty(property, value);
    return format;
}

// Goes through the same conversion as the palette, so that colours with an opacity, such as 0.45,
// compare equal exactly and not just nearly.
QColor hex(quint32 rgb, double opacity = 1) {
    return paletteColor(rgb, opacity);
}

} // namespace

TEST_F(EditorStyler, ParagraphStylesByKindAndDirection) {
    struct Case {
        Kind kind;
        int depth;
        bool rtl;
        ParagraphStyle expected;
    };
    // The first five expected values are line height, space before, space after, head indent and
    // tail indent. Lists indent by 26 for each level, counted from one: depth 0 gives 26 and depth
    // 2 gives 3 × 26 = 78. Right-to-left titles and headings get taller lines than left-to-right
    // ones.
    const Case cases[] = {
        {Kind::title, 0, false, {41.6, 0, 14, 0, 0, false}},
        {Kind::title, 0, true, {54.4, 0, 14, 0, 0, true}},
        {Kind::heading, 0, false, {30, 23.1, 4, 0, 0, false}},
        {Kind::heading, 0, true, {34.8, 23.1, 4, 0, 0, true}},
        {Kind::h4, 0, false, {18.5 * 1.25, 23.1, 4, 0, 0, false}},
        {Kind::h6, 0, false, {17 * 1.25, 23.1, 4, 0, 0, false}},
        {Kind::heading1, 0, false, {35, 23.1, 4, 0, 0, false}},
        {Kind::body, 0, true, {24.75, 0, 9.075, 0, 0, true}},
        {Kind::bullet, 2, false, {24.75, 0, 3, 78, 0, false}},
        {Kind::check, 0, false, {24.75, 0, 3, 26, 0, false}},
        {Kind::quote, 0, false, {25.5, 0, 4, 26, 0, false}},
        {Kind::mono, 0, false, {22, 0, 0, 18, 18, false}},
        {Kind::rule, 0, false, {24.75, 10, 10, 0, 0, false}},
        {Kind::x, 0, false, {52, 6, 10, 0, 0, false}},
    };
    for (const Case& c : cases) {
        const ParagraphStyle style = Styler::paragraphStyle(c.kind, c.depth, c.rtl);
        EXPECT_DOUBLE_EQ(style.lineHeight, c.expected.lineHeight) << c.kind.rawValue().toStdString();
        EXPECT_EQ(style.spacingBefore, c.expected.spacingBefore) << c.kind.rawValue().toStdString();
        EXPECT_EQ(style.spacingAfter, c.expected.spacingAfter) << c.kind.rawValue().toStdString();
        EXPECT_EQ(style.headIndent, c.expected.headIndent) << c.kind.rawValue().toStdString();
        EXPECT_EQ(style.tailIndent, c.expected.tailIndent) << c.kind.rawValue().toStdString();
    }
}

TEST_F(EditorStyler, SpacingBetweenGroups) {
    struct Case {
        Kind kind;
        std::optional<Kind> next;
        qreal expected;
    };
    // A change between body text and a list, or from a quote to the title kind, widens the gap to
    // 14.025, and mono text is set off by 22 on both sides. Neighbours of one group, such as
    // bullet and number, keep their own spacing, as does the last paragraph. Before a heading the
    // own value stays too, because the heading brings its space before.
    const Case cases[] = {
        {Kind::body, Kind::bullet, 14.025}, {Kind::bullet, Kind::body, 14.025},
        {Kind::bullet, Kind::heading, 3},   {Kind::body, Kind::mono, 22},
        {Kind::mono, Kind::body, 22},       {Kind::bullet, Kind::number, 3},
        {Kind::quote, Kind::quote, 4},      {Kind::quote, Kind::title, 14.025},
        {Kind::body, std::nullopt, 9.075},
    };
    for (const Case& c : cases) {
        // The kind's own spacing is taken from its style, so this checks the two functions as they
        // are used together: 3 for a bullet, 9.075 for body text.
        const qreal own = Styler::paragraphStyle(c.kind, 0, false).spacingAfter;
        EXPECT_DOUBLE_EQ(Styler::spacingAfter(c.kind, own, c.next), c.expected)
            << c.kind.rawValue().toStdString();
    }

    // In the document the two spacings meet in the first paragraph's bottom margin; Qt would not add them.
    const auto document = EditorText::document(
        NativeDoc{{DeltaOp("a\n"), DeltaOp("H\n", {{"k", "heading"}}),
                   DeltaOp("b\n", {{"k", "bullet"}, {"n", 1.0}}), DeltaOp("c\n", {{"k", "mono"}}),
                   DeltaOp("d\n", {{"pa", R"({"p":{"dir":"rtl"}})"}})},
                  std::nullopt},
        ThemeID::paper);
    QList<QTextBlockFormat> formats;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        formats.append(block.blockFormat());
    // Stops here on a wrong number of paragraphs, since the lines below index into the list.
    ASSERT_EQ(formats.size(), 5);
    // The body's own 9.075 plus the 23.1 that the heading wants before it, 32.175 in all.
    EXPECT_DOUBLE_EQ(formats[0].bottomMargin(), 9.075 + 23.1);
    // The heading's own 4 gives way to the group gap of 14.025, and the bullet adds no space
    // before.
    EXPECT_DOUBLE_EQ(formats[1].bottomMargin(), 14.025);
    EXPECT_DOUBLE_EQ(formats[2].bottomMargin(), 22);
    // The stored level "n" counts from 0 and the block indent from 1, so level 1 becomes indent 2.
    EXPECT_EQ(formats[2].indent(), 2);
    EXPECT_EQ(formats[3].leftMargin(), 18);
    EXPECT_EQ(formats[3].rightMargin(), 18);
    EXPECT_DOUBLE_EQ(formats[3].bottomMargin(), 22);
    for (const QTextBlockFormat& format : formats) {
        // The space before a paragraph sits in the bottom margin of the one above. A top margin
        // here as well would put the same space in two places.
        EXPECT_EQ(format.topMargin(), 0);
        EXPECT_EQ(format.lineHeightType(), QTextBlockFormat::FixedHeight);
    }
    // A left-to-right paragraph leaves the property unset instead of storing a direction. The last
    // paragraph is Latin too but carries an explicit "rtl", which wins.
    EXPECT_FALSE(formats[0].hasProperty(QTextFormat::LayoutDirection));
    EXPECT_EQ(formats[4].layoutDirection(), Qt::RightToLeft);
}

TEST_F(EditorStyler, DirectionOfAParagraph) {
    const QString ltr = R"({"p":{"dir":"ltr"}})";
    const QString rtl = R"({"p":{"dir":"rtl"}})";
    // A stored direction overrides the text both ways; with a null pointer the text decides.
    EXPECT_FALSE(Styler::direction(u"نص عربي", &ltr));
    EXPECT_TRUE(Styler::direction(u"Latin", &rtl));
    EXPECT_TRUE(Styler::direction(u"نص", nullptr));

    // The first character with a direction decides. European digits, spaces and punctuation are
    // passed over, so "12 مرحبا" is right-to-left while "123" is not. An Arabic-Indic digit alone
    // does count as right-to-left. U+1D400 takes two UTF-16 units and has to be read as one
    // character.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"12 مرحبا", true}, {u"abc שלום", false}, {u"123", false},         {u"", false},
        {u"\u0663", true},   {u"- «ﻻ»", true},     {u"\U0001D400x", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(NoteLayoutManager::isRTL(text), expected) << QString::fromUtf16(text).toStdString();
}

TEST_F(EditorStyler, RunLooksByKindThemeAndMarks) {
    // Expected colours come from the theme's own palette, so changing a palette value does not
    // break these checks; using the wrong palette entry does.
    const Palette& paper = ThemeID(ThemeID::paper).palette();
    const Palette& ink = ThemeID(ThemeID::ink).palette();

    const QTextCharFormat plain = Styler::runLook(Kind::body, run({}), false, ThemeID::paper, false);
    // QFontInfo reports the font really in use, so a family that is not installed and gets
    // replaced fails here. The format's own font would merely repeat the requested name.
    EXPECT_EQ(QFontInfo(plain.font()).family(), "Rubik");
    EXPECT_EQ(plain.font().pixelSize(), 17);
    EXPECT_EQ(plain.foreground().color(), hex(paper.ink));
    EXPECT_EQ(plain.underlineStyle(), QTextCharFormat::NoUnderline);
    // Absent marks must leave their properties unset, not set to an empty value, because
    // hasProperty() tells the two apart.
    EXPECT_FALSE(plain.hasProperty(Styler::strikeColor));
    EXPECT_FALSE(plain.hasProperty(QTextFormat::BackgroundBrush));

    EXPECT_EQ(Styler::runLook(Kind::quote, run({}), false, ThemeID::ink, false).foreground().color(),
              hex(ink.ink2));
    // The third argument says whether the item is checked: a done item fades to ink3, an open one
    // keeps the normal ink.
    EXPECT_EQ(Styler::runLook(Kind::check, run({}), true, ThemeID::paper, false).foreground().color(),
              hex(paper.ink3));
    EXPECT_EQ(Styler::runLook(Kind::check, run({}), false, ThemeID::paper, false).foreground().color(),
              hex(paper.ink));
    // The character of a rule or x paragraph stays in the text and is hidden by a fully
    // transparent colour.
    EXPECT_EQ(Styler::runLook(Kind::rule, run({}), false, ThemeID::paper, false).foreground().color().alpha(),
              0);
    EXPECT_EQ(Styler::runLook(Kind::x, run({}), false, ThemeID::ink, false).foreground().color().alpha(), 0);

    // Bold: the bold face in headings, the semibold face in body text, nothing in the title or code.
    const QTextCharFormat bold = run({{Prop::bold, true}});
    EXPECT_EQ(Styler::runLook(Kind::heading, bold, false, ThemeID::paper, false).font().weight(),
              QFont::Bold);
    EXPECT_EQ(Styler::runLook(Kind::body, bold, false, ThemeID::paper, false).font().weight(),
              QFont::DemiBold);
    // Whole fonts are compared, so bold may change neither the weight nor anything else about the
    // font.
    EXPECT_EQ(Styler::runLook(Kind::mono, bold, false, ThemeID::paper, false).font(),
              Styler::runLook(Kind::mono, run({}), false, ThemeID::paper, false).font());
    EXPECT_EQ(Styler::runLook(Kind::title, bold, false, ThemeID::paper, false).font(),
              Styler::runLook(Kind::title, run({}), false, ThemeID::paper, false).font());
    EXPECT_TRUE(
        Styler::runLook(Kind::body, run({{Prop::italic, true}}), false, ThemeID::paper, false).fontItalic());

    const QTextCharFormat struck = Styler::runLook(
        Kind::body, run({{Prop::strike, true}, {Prop::underline, true}}), false, ThemeID::ink, false);
    // The strike's colour is kept under Styler's own property, beside the underline, so a run can
    // show both at once.
    EXPECT_EQ(struck.property(Styler::strikeColor).value<QColor>(), hex(ink.ink3));
    EXPECT_EQ(struck.underlineStyle(), QTextCharFormat::SingleUnderline);

    const QTextCharFormat link =
        Styler::runLook(Kind::body, run({{Prop::link, "https://example.org"}}), false, ThemeID::paper, false);
    EXPECT_EQ(link.foreground().color(), hex(paper.accent));
    EXPECT_EQ(link.underlineStyle(), QTextCharFormat::SingleUnderline);
    // The underline is the accent colour at 45% opacity, fainter than the link's text.
    EXPECT_EQ(link.underlineColor(), hex(paper.accent, 0.45));
    EXPECT_EQ(link.toolTip(), "https://example.org");
    const QTextCharFormat colouredLink =
        Styler::runLook(Kind::body, run({{Prop::link, "https://example.org"}, {Prop::color, "teal"}}), false,
                        ThemeID::paper, false);
    // A colour chosen for the run wins over the link's accent. This is the light teal, as paper is
    // a light theme.
    EXPECT_EQ(colouredLink.foreground().color(), hex(0x0E7C86));
    EXPECT_FALSE(Styler::runLook(Kind::body, run({{Prop::link, ""}}), false, ThemeID::paper, false)
                     .hasProperty(QTextFormat::TextToolTip));

    const QTextCharFormat yellow = run({{Prop::highlight, "yellow"}});
    // The same name gives the light yellow on paper and the dark one on ink, at opacities of 0.22
    // and 0.32.
    EXPECT_EQ(Styler::runLook(Kind::body, yellow, false, ThemeID::ink, false).background().color(),
              hex(0xE8CE5A, 0.32));
    EXPECT_EQ(Styler::runLook(Kind::body, yellow, false, ThemeID::paper, false).background().color(),
              hex(0xA88A00, 0.22));
    // Names are matched with their case, and an unknown one leaves the run without a background
    // instead of picking a default.
    EXPECT_FALSE(Styler::runLook(Kind::body, run({{Prop::highlight, "Yellow"}}), false, ThemeID::paper, false)
                     .hasProperty(QTextFormat::BackgroundBrush));
    // A key of the wrong type counts as absent.
    EXPECT_EQ(Styler::runLook(Kind::body, run({{Prop::bold, "yes"}, {Prop::link, 3.0}}), false,
                              ThemeID::paper, false),
              plain);
}

TEST_F(EditorStyler, TitleLooks) {
    const QTextCharFormat title = Styler::runLook(Kind::title, run({}), false, ThemeID::paper, false);
    EXPECT_EQ(QFontInfo(title.font()).family(), "Playpen Sans");
    EXPECT_EQ(title.font().pixelSize(), 32);
    // The last argument is the direction: a right-to-left title uses the Arabic family.
    const QTextCharFormat arabic = Styler::runLook(Kind::title, run({}), false, ThemeID::paper, true);
    EXPECT_EQ(QFontInfo(arabic.font()).family(), "Playpen Sans Arabic");
    EXPECT_EQ(QFontInfo(arabic.font()).styleName(), "SemiBold");

    // A level-one heading in the body is not the title line and looks like one.
    QTextBlockFormat heading;
    heading.setProperty(Prop::kind, "title");
    // The kind "title" alone is not enough. The first lookup gives heading1; once the extra
    // property holds Codec::titlePA, the same format is the title line.
    EXPECT_EQ(Styler::lookKind(heading), Kind::heading1);
    heading.setProperty(Prop::extra, Codec::titlePA.toString());
    EXPECT_EQ(Styler::lookKind(heading), Kind::title);
    // With no stored direction the text decides the line height. At the title's 32 pixels, 54.4 is
    // 1.7 times the size for Arabic and 41.6 is 1.3 times for Latin.
    EXPECT_DOUBLE_EQ(Styler::withBlockLook(heading, u"عنوان", nullptr).lineHeight(), 54.4);
    EXPECT_DOUBLE_EQ(Styler::withBlockLook(heading, u"Title", nullptr).lineHeight(), 41.6);
}

TEST(EditorInkNames, TwelveNamesLightAndDark) {
    // Each row holds a name, its colour on light themes and its colour on dark ones.
    const std::tuple<const char*, quint32, quint32> names[] = {
        {"gray", 0x6B6B6B, 0xA8A8A8},   {"red", 0xC4382F, 0xF08A80},  {"orange", 0xC2611A, 0xF2A365},
        {"yellow", 0xA88A00, 0xE8CE5A}, {"lime", 0x5C8A12, 0xB4D86A}, {"green", 0x2E8540, 0x7FD08E},
        {"teal", 0x0E7C86, 0x6CCFD6},   {"blue", 0x2B67C9, 0x8DB4F5}, {"indigo", 0x4B4ACF, 0xA9A8F5},
        {"purple", 0x8A3FA0, 0xD6A2E6}, {"pink", 0xC2335E, 0xF29AB5}, {"brown", 0x8A5A3B, 0xD6A985},
    };
    for (const auto& [name, light, dark] : names) {
        EXPECT_EQ(InkName::color(name, false), hex(light)) << name;
        EXPECT_EQ(InkName::color(name, true), hex(dark)) << name;
        // The codec's list of inks must know every name that has a colour here, so a new ink has
        // to be added in both places.
        EXPECT_TRUE(Codec::ink().contains(name)) << name;
    }
    // The result is optional and has no value for an unknown name, so callers must test it before
    // reading the colour.
    EXPECT_FALSE(InkName::color("Red", false));
    EXPECT_FALSE(InkName::color("", true));
}

// Restyling writes run looks into the layouts only: nothing to undo, and a mark taken away takes its look
// along.
TEST_F(EditorStyler, RestyleLaysLooksOutsideTheDocument) {
    const auto document = EditorText::document(
        NativeDoc{{DeltaOp("lit", {{"h", "red"}, {"l", "https://a.b"}}), DeltaOp(" plain\n")}, std::nullopt},
        ThemeID::paper);
    QTextBlock block = document->firstBlock();
    // One range for "lit" and one for " plain", since their looks differ.
    ASSERT_EQ(block.layout()->formats().size(), 2);
    EXPECT_TRUE(block.layout()->formats()[0].format.hasProperty(QTextFormat::BackgroundBrush));

    QTextCursor cursor(document.get());
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    QTextCharFormat none;
    // setCharFormat() replaces the stored format of the three letters completely, which drops both
    // the highlight and the link.
    cursor.setCharFormat(none);
    // An empty range at 0 still restyles the whole paragraph. Its two runs now look alike and come
    // back as a single range, in the colours of the new theme.
    Styler::restyle(*document, 0, 0, ThemeID::ink);
    ASSERT_EQ(block.layout()->formats().size(), 1);
    EXPECT_FALSE(block.layout()->formats()[0].format.hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_FALSE(block.layout()->formats()[0].format.hasProperty(QTextFormat::TextToolTip));
    EXPECT_EQ(block.layout()->formats()[0].format.foreground().color(),
              hex(ThemeID(ThemeID::ink).palette().ink));

    // A range past the end is cut at the end; an empty text changes nothing.
    Styler::restyle(*document, 2, 1000, ThemeID::paper);
    // A new QTextDocument already has one empty block, so firstBlock() below is valid.
    QTextDocument empty;
    Styler::restyle(empty, 0, 10, ThemeID::paper);
    EXPECT_TRUE(empty.firstBlock().layout()->formats().isEmpty());
}
