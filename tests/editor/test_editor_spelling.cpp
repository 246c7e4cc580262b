// Spell checking: which words are checked and in which language, and Enchant itself.
#include "EnchantDictionary.h"
#include "QtPrint.h"
#include "SpellWords.h"

#include <gtest/gtest.h>

namespace {

QStringList wordsOf(const QString& text) {
    QStringList out;
    for (const SpellWords::Word& word : SpellWords::words(text))
        out << text.mid(word.start, word.length);
    return out;
}

TEST(SpellWords, PicksTheWordsWorthChecking) {
    const struct {
        QString text;
        QStringList words;
    } cases[] = {
        {"Hello wrold, again!", {"Hello", "wrold", "again"}},
        {"don’t can't", {"don’t", "can't"}},
        // Numbers, words with digits, single letters, acronyms.
        {"NASA sent 42 probes in 2024 v2 a I x", {"sent", "probes", "in"}},
        // Addresses, domains, abbreviations and names from code.
        {"see https://exmple.org/pth?q=wrd or www.exmple.org and mail ann@exmple.org",
         {"see", "or", "and", "mail"}},
        {"visit exmple.com e.g. snake_case now", {"visit", "now"}},
        // Arabic words with their vowel marks, and Arabic-Indic digits.
        {"كِتَاب جديد ٣٠ صفحة", {"كِتَاب", "جديد", "صفحة"}},
        {"", {}},
        {"  ... 12 ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordsOf(c.text), c.words) << c.text.toStdString();
}

TEST(SpellWords, ALanguageFollowsTheFirstLetterAndWordsTheirScript) {
    EXPECT_EQ(SpellWords::language(u"مرحبا world"), Lang::ar);
    EXPECT_EQ(SpellWords::language(u"2024: مرحبا"), Lang::ar);
    EXPECT_EQ(SpellWords::language(u"Hello مرحبا"), Lang::en);
    EXPECT_EQ(SpellWords::language(u"שלום"), Lang::en);
    EXPECT_EQ(SpellWords::language(u""), Lang::en);
    EXPECT_TRUE(SpellWords::inScriptOf(u"café", Lang::en));
    EXPECT_FALSE(SpellWords::inScriptOf(u"مرحبا", Lang::en));
    EXPECT_TRUE(SpellWords::inScriptOf(u"مرحبا", Lang::ar));
    EXPECT_FALSE(SpellWords::inScriptOf(u"Привет", Lang::en));
}

} // namespace

TEST(EnchantDictionary, ChecksAndSuggestsWithTheInstalledDictionaries) {
    EnchantDictionary enchant;
    enchant.waitLoaded();
    if (enchant.state(Lang::en) != SpellDictionary::State::ready)
        GTEST_SKIP() << "no en_US dictionary for Enchant";
    EXPECT_TRUE(enchant.check("receive", Lang::en));
    EXPECT_TRUE(enchant.check("don’t", Lang::en));
    EXPECT_FALSE(enchant.check("recieve", Lang::en));
    const QStringList guesses = enchant.suggest("recieve", Lang::en, 5);
    EXPECT_LE(guesses.size(), 5);
    EXPECT_TRUE(guesses.contains("receive"));
    if (enchant.state(Lang::ar) == SpellDictionary::State::ready) {
        EXPECT_TRUE(enchant.check("كتاب", Lang::ar));
        EXPECT_FALSE(enchant.check("كتابب", Lang::ar));
    }
}
