/*
 * Checks the English-to-Arabic text table and the lookup, filling and counting built on it. An
 * English text is its own key: a lookup in English gives the key back, and one in Arabic gives the
 * row's text, or the key when there is no row. Some tests walk the whole table for rules that each
 * row must keep, while others compare chosen texts with a fixed list. The current language is
 * state shared by the whole process, so a test that changes it has to put English back.
 */
#include "BuildSettings.h"
#include "Strings.h"
#include "StringsAr.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Collects the marks %d and %@ in the order they stand in the text, so comparing two lists checks
// number, kind and order at once. "%d notes, %d folders, %d cards" gives three times %d; a text
// without marks gives an empty list.
QStringList placeholders(const QString& text) {
    static const QRegularExpression placeholder("%[d@]");
    QStringList found;
    for (const auto& match : placeholder.globalMatch(text))
        found << match.captured();
    return found;
}

// Both texts are UTF-8 bytes and must go through QString::fromUtf8; en is the key to look up, ar
// the exact answer expected.
struct Pair {
    const char* en;
    const char* ar;
};

// Arabic texts fixed by the product's wording; each must come back exactly.
const Pair fixedPairs[] = {
    {"%d cards", "%d بطاقة"},
    {"%d cards due", "%d بطاقة مستحقة"},
    {"%d cards made", "صُنعت %d بطاقة"},
    {"%d days left", "باقٍ %d يومًا"},
    {"%d due", "%d مستحقة"},
    {"%d left", "باقٍ %d"},
    {"%d new cards", "%d بطاقة جديدة"},
    {"%d notes", "%d ملاحظة"},
    {"%d notes imported", "استُوردت %d ملاحظة"},
    {"%d notes, %d folders, %d cards", "%d ملاحظة، %d مجلد، %d بطاقة"},
    {"%d words", "%d كلمة"},
    {"All caught up. The next card comes back %@.", "أنهيت كل شيء. تعود البطاقة التالية %@."},
    {"Edited %@", "عُدّلت %@"},
    {"Last checked %@", "آخر بحث %@"},
    {"Make %d cards", "اصنع %d بطاقة"},
    {"New note called “%@”", "ملاحظة جديدة باسم «%@»"},
    {"No card has “%@” in it.", "لا توجد بطاقة فيها «%@»."},
    {"No note has “%@” in it.", "لا توجد ملاحظة فيها «%@»."},
    {"Page %d", "صفحة %d"},
    {"Reading “%@”", "تقرأ «%@»"},
    {"Study %d cards", "ادرس %d بطاقة"},
    {"Sync paused: %@", "المزامنة متوقفة: %@"},
    {"Synced %@", "تمت المزامنة %@"},
    {"Theme: %@", "المظهر: %@"},
    {"Update to %@", "حدّث إلى %@"},
    {"Update to %@…", "حدّث إلى %@…"},
    {"Velna %@", "فيلنا %@"},
    {"You answered %d cards. Each comes back when it is due.", "أجبت عن %d بطاقة. تعود كل واحدة في موعدها."},
    {"1 card", "بطاقة واحدة"},
    {"1 note", "ملاحظة واحدة"},
    {"Velna", "فيلنا"},
    {"Velna Help", "مساعدة فيلنا"},
    {"Untitled", "بلا عنوان"},
    {"New Note", "ملاحظة جديدة"},
    {"About", "عن فيلنا"},
    {"Dalo", "دالو"},
    {"Ask Dalo", "اسأل دالو"},
    {"Again", "مرة أخرى"},
    {"Hard", "صعبة"},
    {"Good", "جيدة"},
    {"Easy", "سهلة"},
    {"Paper", "ورق"},
    {"Sepia", "سيبيا"},
    {"Dune", "كثبان"},
    {"Mono", "أحادي"},
    {"Ink", "حبر"},
    {"Midnight", "منتصف الليل"},
    {"Dusk", "الغسق"},
    {"Oasis", "الواحة"},
    {"Table", "جدول"},
    {"Equation", "معادلة"},
    {"Callout", "تنبيه"},
    {"Toggle", "قسم قابل للطي"},
    {"Picture", "صورة"},
    {"Table of contents", "فهرس"},
    {"Embedded link", "رابط مضمّن"},
    {"Drawing", "رسم"},
    {"Columns", "أعمدة"},
    {"Block", "قطعة"},
    {"Edit on the web or iPad", "عدّلها على الويب أو الآيباد"},
    {"Hide the Margin", "أخفِ الهامش"},
    {"Hide the margin", "أخفِ الهامش"},
    {"Show the Margin", "أظهر الهامش"},
    {"Show the margin", "أظهر الهامش"},
    {"Answer honestly. Again brings a card back in minutes, Easy sends it away for longer. Press Space to "
     "turn a card and 1 to 4 to answer.",
     "أجب بصدق. «مرة أخرى» تعيد البطاقة بعد دقائق، و«سهلة» تبعدها مدة أطول. اضغط المسافة لقلب البطاقة، ومن ١ "
     "إلى ٤ للإجابة."},
    {"Notes wait here for 30 days, then they are gone for good.",
     "تبقى الملاحظات هنا ٣٠ يومًا، ثم تُحذف نهائيًا."},
    {"Use letters, digits and single hyphens, 3 to 60 of them.",
     "استخدم حروفًا وأرقامًا وشرطات مفردة، من ٣ إلى ٦٠ محرفًا."},
    {"Write a line as question :: answer, or hide a word as {{c1::word}}, and it becomes a card.",
     "اكتب سطرًا على شكل سؤال :: جواب، أو أخفِ كلمة هكذا {{c1::كلمة}}، فيصبح بطاقة."},
    {VELNA_WEB_HOST, VELNA_WEB_HOST},
    // The desktop's wording where the design names another system's.
    {"This computer", "هذا الحاسوب"},
    {"Follow the system: Paper by day, Ink by night", "اتبع النظام: «ورق» نهارًا و«حبر» ليلًا"},
    {"Four themes for the day, four for the night. Until you choose, Velna follows your system.",
     "أربعة مظاهر للنهار، وأربعة لليل. وإلى أن تختار، تتبع فيلنا نظامك."},
    {"Show in File Manager", "أظهر في مدير الملفات"},
    {"Saved on this computer", "محفوظة على هذا الحاسوب"},
    {"Choose your public name on " VELNA_WEB_HOST " first: your pages live at <name>." VELNA_PAGES_DOMAIN ".",
     "اختر اسمك العام في " VELNA_WEB_HOST " أولًا: صفحاتك تعيش في \u200E<الاسم>." VELNA_PAGES_DOMAIN "."},
};

} // namespace

TEST(Strings, TableHasDistinctComposedKeys) {
    const auto rows = StringsAr::rows();
    // A lower bound, so new rows need no change here, but losing rows below it fails.
    EXPECT_GE(rows.size(), 317u);
    EXPECT_EQ(Strings::ar().size(), qsizetype(rows.size())); // a repeated key would shrink the dictionary
    for (const auto& row : rows) {
        const QString en = QString::fromUtf8(row.en);
        // QString compares code units, so a key typed with separate combining marks would differ
        // from the same text in composed form, and a lookup with the composed text would miss it.
        EXPECT_EQ(en, en.normalized(QString::NormalizationForm_C)) << row.en;
        EXPECT_FALSE(QString::fromUtf8(row.ar).trimmed().isEmpty()) << row.en;
    }
}

// Values are filled in by position. A translation that swapped %d and %@ would put the number
// where the name belongs, so the order must match as well as the count.
TEST(Strings, EveryArabicTextKeepsItsKeysPlaceholdersInOrder) {
    int withPlaceholders = 0;
    for (const auto& row : StringsAr::rows()) {
        const QString en = QString::fromUtf8(row.en), ar = QString::fromUtf8(row.ar);
        EXPECT_EQ(placeholders(ar), placeholders(en)) << row.en;
        // Each mark holds exactly one percent sign, so a text such as "100% %d" counts two signs
        // against one mark and fails.
        EXPECT_EQ(ar.count(u'%'), placeholders(ar).size()) << row.en; // no stray percent sign
        if (!placeholders(en).isEmpty()) ++withPlaceholders;
    }
    // Without this floor the loop would also pass if the table were empty or its marks had been
    // lost from both languages.
    EXPECT_GE(withPlaceholders, 28);
}

TEST(Strings, FixedArabicTextsComeBackExactly) {
    for (const Pair& pair : fixedPairs) {
        EXPECT_EQ(Strings::text(QString::fromUtf8(pair.en), Lang::ar), QString::fromUtf8(pair.ar)) << pair.en;
        EXPECT_EQ(Strings::text(QString::fromUtf8(pair.en), Lang::en), QString::fromUtf8(pair.en));
    }
}

// No row names another desktop or its programs; other clients ("iPad") keep their names.
TEST(Strings, RowsSpeakOfThisComputerAndTheSystem) {
    // Word boundaries keep longer words such as "Machine" from matching "Mac"; the other two
    // alternatives match anywhere, even inside a longer word.
    const QRegularExpression foreign(QString::fromUtf8("\\bMac\\b|Finder|الماك"));
    for (const auto& row : StringsAr::rows()) {
        EXPECT_FALSE(QString::fromUtf8(row.en).contains(foreign)) << row.en;
        EXPECT_FALSE(QString::fromUtf8(row.ar).contains(foreign)) << row.en;
    }
    EXPECT_EQ(Strings::text("Edit on the web or iPad", Lang::en), "Edit on the web or iPad");
}

// A miss is no error: the caller gets its own text back. The match is exact in case and spaces,
// and only canonically equivalent characters are treated as equal.
TEST(Strings, KeysWithoutARowStayEnglish) {
    EXPECT_EQ(Strings::text("No such text", Lang::en), "No such text");
    EXPECT_EQ(Strings::text("No such text", Lang::ar), "No such text");
    EXPECT_EQ(Strings::text("hide the Margin", Lang::ar), "hide the Margin"); // case counts
    EXPECT_EQ(Strings::text("Untitled ", Lang::ar), "Untitled ");             // no trimming
    EXPECT_EQ(Strings::text("", Lang::ar), "");
    // KELVIN SIGN is canonically equivalent to K, so this is the key "Keep them".
    EXPECT_EQ(Strings::text(QString::fromUtf8("\u212Aeep them"), Lang::ar),
              Strings::text("Keep them", Lang::ar));
}

TEST(Strings, FillsPlaceholdersInOrderWithAsciiDigits) {
    // The filled-in number keeps ASCII digits even in Arabic, giving 3 and not ٣, although some
    // rows spell their own fixed figures in Arabic digits.
    EXPECT_EQ(Strings::text("%d notes imported", Lang::ar, {3}), QString::fromUtf8("استُوردت 3 ملاحظة"));
    // Three different values show that each mark takes the next one from left to right. Filling
    // does not adjust the noun, hence "1 notes"; choosing a singular is the work of counted.
    EXPECT_EQ(Strings::text("%d notes, %d folders, %d cards", Lang::en, {1, 20, 300}),
              "1 notes, 20 folders, 300 cards");
    EXPECT_EQ(Strings::text("New note called “%@”", Lang::ar, {"x"}),
              QString::fromUtf8("ملاحظة جديدة باسم «x»"));
    // The first mark becomes "50%d off" and the search goes on behind it, so -7 lands in the
    // template's own %d and not in the one that came with the value.
    EXPECT_EQ(Strings::fill("%@ and %d", {"50%d off", -7}), "50%d off and -7"); // values are not filled again
    EXPECT_EQ(Strings::fill("%d of %d", {4}), "4 of %d"); // missing values leave the mark
    // A percent sign before a space, before "s" or at the end is no mark, so the text stays whole
    // and the value 1 goes unused.
    EXPECT_EQ(Strings::fill("100% %s %", {1}), "100% %s %");
}

TEST(Strings, CountOfOneTakesTheSingularKey) {
    // Only a count of exactly 1 takes the singular key. Zero goes through the plural key and is
    // filled in as a digit.
    EXPECT_EQ(Strings::counted(0, "1 note", "%d notes", Lang::ar), QString::fromUtf8("0 ملاحظة"));
    // The singular row has no mark, so its Arabic says "one note" in words and shows no digit.
    EXPECT_EQ(Strings::counted(1, "1 note", "%d notes", Lang::ar), QString::fromUtf8("ملاحظة واحدة"));
    EXPECT_EQ(Strings::counted(2, "1 note", "%d notes", Lang::en), "2 notes");
}

// The first check needs every test that ran earlier in the process to have left the language at
// English, whatever the order of the run.
TEST(Strings, CurrentLanguageStartsEnglishAndFollowsItsSetter) {
    EXPECT_EQ(Strings::current(), Lang::en);
    Strings::setCurrent(Lang::ar);
    EXPECT_EQ(Strings::text("Untitled", Strings::current()), QString::fromUtf8("بلا عنوان"));
    // The checks above are EXPECT and not ASSERT, so a failure there still reaches this line and
    // the next tests start in English.
    Strings::setCurrent(Lang::en);
    EXPECT_EQ(Strings::text("Untitled", Strings::current()), "Untitled");
}

TEST(Strings, LangRawValues) {
    EXPECT_EQ(allLangs, (std::array{Lang::en, Lang::ar}));
    // Each language must survive the way to its raw value and back, so a new language is covered
    // as soon as it joins allLangs.
    for (Lang lang : allLangs)
        EXPECT_EQ(langFromRawValue(rawValue(lang)), lang);
    EXPECT_EQ(rawValue(Lang::ar), "ar");
    // Raw values are matched whole: neither letter case nor a trailing space is forgiven, and an
    // unknown code gives nullopt instead of falling back to English.
    for (const char* raw : {"", "EN", "ar ", "fr"})
        EXPECT_EQ(langFromRawValue(raw), std::nullopt) << raw;
}
