// The address suggested for a note's public page.
#include "QtPrint.h"
#include "Slug.h"

#include <gtest/gtest.h>

namespace {

QString u(std::initializer_list<char32_t> scalars) {
    return QString::fromUcs4(std::data(scalars), qsizetype(scalars.size()));
}

TEST(Slug, FromTitles) {
    const QString combiningAcute = u({0x301});
    const struct {
        QString title;
        QString slug;
    } cases[] = {
        {"  Hello, World! 2024 ", "hello-world-2024"},
        {"Café déjà vu", "café-déjà-vu"},
        {"don't_stop", "don-t-stop"},
        // Combining marks are composed first, so a decomposed letter stays one letter of the word.
        {"Cafe" + combiningAcute, "café"},
        // Full-width letters and digits fold to ordinary ones.
        {u({0xFF28, 0xFF49, 0x3000, 0xFF11, 0xFF12}), "hi-12"},
        // Tatweel goes without splitting the word; Arabic-Indic digits stay digits.
        {u({0x0633, 0x0640, 0x0644, 0x0627, 0x0645, 0x20, 0x0661, 0x0662}),
         u({0x0633, 0x0644, 0x0627, 0x0645, 0x2D, 0x0661, 0x0662})},
        // Arabic Supplement letters join; a harakah (alphabetic) stays inside its word.
        {u({0x0750, 0x0628, 0x064E}), u({0x0750, 0x0628, 0x064E})},
        // Decimal digits of other scripts count; letters beyond the listed ranges do not.
        {u({0x0966, 0x0967}), u({0x0966, 0x0967})},
        {"Ωμέγα", ""},
        {u({0x4E2D, 0x6587}), ""},
        {"?!… — ***", ""},
        {"", ""},
        {"a  --  b", "a-b"},
        {"---x---", "x"},
        {"ÀÉÎ", "àéî"},
        {"Ǝ ȸ ɏ", "ǝ-ȸ-ɏ"},       // the last of U+024F's block still counts
        {"ɐ", ""},                // U+0250 is past it
        {"Roman Ⅻ", "roman-xii"}, // compatibility folds the numeral into letters
        {"\t Tabs\tand\u00A0spaces \t", "tabs-and-spaces"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Slug::from(c.title), c.slug) << c.title.toStdString();
}

TEST(Slug, CutsAtSixtyCharacters) {
    // Sixty letters stay whole; one more is cut.
    EXPECT_EQ(Slug::from(QString(60, u'a')), QString(60, u'a'));
    EXPECT_EQ(Slug::from(QString(61, u'a')), QString(60, u'a'));
    // A hyphen left at the end of the cut goes, leaving 59.
    const QString title = QString(59, u'b') + " cde";
    EXPECT_EQ(Slug::from(title), QString(59, u'b'));
    // Arabic letters count one each.
    const QString arabic = QString(70, QChar(0x0628));
    EXPECT_EQ(Slug::from(arabic).size(), 60);
}

} // namespace
