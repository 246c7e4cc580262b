// Continuous spell checking in the note text view: which words are checked and in which language, marks
// that live beside the text, edits, the context menu's suggestions and actions, and Enchant itself.
#include "EditorTesting.h"
#include "EnchantDictionary.h"
#include "QtPrint.h"
#include "SpellWords.h"
#include "StubSpellDictionary.h"
#include "Styler.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace EditorTesting;

namespace {

// Cuts each found word back out of the text by its start and length, so a failing case prints
// words instead of offsets. The words keep the order in which they were found.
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
    // Whole lists are compared, so a word too many, a word too few or a changed order fails the
    // case.
    for (const auto& c : cases)
        EXPECT_EQ(wordsOf(c.text), c.words) << c.text.toStdString();
}

TEST(SpellWords, ALanguageFollowsTheFirstLetterAndWordsTheirScript) {
    EXPECT_EQ(SpellWords::language(u"مرحبا world"), Lang::ar);
    // Digits and punctuation before the first letter do not decide the language: "2024: " is
    // passed over and the Arabic letter after it counts.
    EXPECT_EQ(SpellWords::language(u"2024: مرحبا"), Lang::ar);
    EXPECT_EQ(SpellWords::language(u"Hello مرحبا"), Lang::en);
    // Hebrew is written from right to left too, but only Arabic letters lead to Lang::ar here;
    // other scripts fall back to English.
    EXPECT_EQ(SpellWords::language(u"שלום"), Lang::en);
    EXPECT_EQ(SpellWords::language(u""), Lang::en);
    EXPECT_TRUE(SpellWords::inScriptOf(u"café", Lang::en));
    EXPECT_FALSE(SpellWords::inScriptOf(u"مرحبا", Lang::en));
    EXPECT_TRUE(SpellWords::inScriptOf(u"مرحبا", Lang::ar));
    // The script test is stricter than the language fallback: Cyrillic letters are not taken as
    // English words.
    EXPECT_FALSE(SpellWords::inScriptOf(u"Привет", Lang::en));
}

// Value of the "io" key that turns the run "Ann" into a mention in the first test below.
const QString mention = R"({"type":"mention","attrs":{"label":"Ann"}})";

// Runs a real, shown view against a stub dictionary. Both sides share the stub, so a test can
// change its states and guesses after handing it over, and can read back what the view asked,
// added or ignored.
class EditorSpelling : public testing::Test {
protected:
    void SetUp() override {
        view.resize(700, 500);
        view.show();
        // The helpers read painted pixels and caret rectangles, so the window must be on screen
        // first. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.spelling().setDictionary(dictionary);
    }

    // The misspelled words of a paragraph, as marked.
    QStringList marked(int paragraph) {
        const QTextBlock block = view.document()->findBlockByNumber(paragraph);
        QStringList out;
        // Reads the marks as they are now and does not start or complete a check. Call finish()
        // first, unless the state between an edit and its check is what you want to see.
        for (const SpellWords::Word& word : view.spelling().marks(block))
            out << block.text().mid(word.start, word.length);
        return out;
    }
    // A point on the character at a place.
    QPoint on(int position) {
        QTextCursor at(view.document());
        at.setPosition(position);
        // The caret rectangle lies between two characters, so the point moves 2 pixels to its
        // right. In Latin text that is the character after the position, in Arabic the one before
        // it; a position inside a word stays in the word either way.
        return view.cursorRect(at).center() + QPoint(2, 0);
    }
    // Opens the context menu on a place; `choose` gets its items' titles and may trigger one of them.
    QStringList menuAt(int position, const QString& choose = {}) {
        QStringList titles;
        // Queued before the event is sent, because the menu holds up sendEvent() until it closes.
        // The callback runs in the menu's own event loop, while the locals it captures by
        // reference are still alive.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                // Menu texts can carry their shortcut after a tab, so only the part before it is
                // kept: "Undo\tCtrl+Z" would give "Undo". A separator is listed as "-", which lets
                // tests compare the grouping as well.
                const QString title = action->isSeparator() ? "-" : action->text().section('\t', 0, 0);
                titles << title;
                if (title == choose) chosen = action;
            }
            // Closing picks no item, so the chosen action is triggered by hand afterwards, still
            // inside the callback. Its effects are therefore done when menuAt() returns.
            menu->close();
            if (chosen) chosen->trigger();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, on(position), view.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view.viewport(), &event);
        return titles;
    }
    // Whether a red of the wavy line is painted under the characters from..to.
    bool underlined(int from, int to) {
        view.viewport()->repaint();
        const QImage shot = view.viewport()->grab().toImage();
        QTextCursor a(view.document()), b(view.document());
        a.setPosition(from);
        b.setPosition(to);
        const QRect first = view.cursorRect(a), last = view.cursorRect(b);
        // Searches from the middle of the line to 4 pixels below the caret, one pixel in from
        // either side to leave out the neighbours. Both positions must lie on one line with `from`
        // to the left; otherwise the rectangle is empty and the answer is false.
        const QRect below(QPoint(first.left() + 1, first.center().y()),
                          QPoint(last.left() - 1, first.bottom() + 4));
        const QColor red = *InkName::color("red", false);
        for (int y = below.top(); y <= below.bottom(); ++y)
            for (int x = below.left(); x <= below.right(); ++x) {
                // The image is in device pixels while caret rectangles are in logical ones: at a
                // ratio of 2, the point (10, 20) is read at (20, 40).
                const QColor c = shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio());
                // The tolerance lets in the blended edges of the line. The light red has a red
                // channel of 196, so values from 151 to 255 pass. White paper fails on its green
                // channel and dark text on its red one.
                if (c.red() > 150 && c.green() < 130 && qAbs(c.red() - red.red()) < 60) return true;
            }
        return false;
    }

    // A checked word missing from these lists gets marked, so new test prose needs its correct
    // words added here. "Note" is not listed and still causes no marks, because the tests use it
    // as the title, which is not checked.
    std::shared_ptr<StubSpellDictionary> dictionary = std::make_shared<StubSpellDictionary>(
        QStringList{"This", "is", "and", "the", "end", "Hello", "here", "see", "said", "Hi", "more", "text"},
        QStringList{"هذا", "نص", "جميل"});
    NoteTextView view;
};

} // namespace

TEST_F(EditorSpelling, MarksMisspelledWordsOfProseOnlyInTheLanguageOfTheirParagraph) {
    // The fifth paragraph mixes plain runs with a link, code and a mention, whose words are
    // unknown to the stub and must still stay unmarked. The last paragraph has the kind "title"
    // but is not the title line, so it is checked while the first is not.
    view.load(
        NativeDoc{{line("Titel wrng", title), line("This is wrng and teh end"),
                   line("Headng here", {{"k", "heading"}}), line("lett wrng = 1", {{"k", "mono"}}),
                   DeltaOp("see "), DeltaOp("lnk", {{"l", "https://exmple.org"}}), DeltaOp(" and "),
                   DeltaOp("cde", {{"pm", R"([{"type":"code"}])"}}), DeltaOp(" Hi "),
                   DeltaOp("Ann", {{"io", mention}}), line("said"), line("هذا نصص جميل"),
                   line(object, {{"k", "rule"}}), line(object, {{"k", "x"}, {"x", R"({"type":"table"})"}}),
                   line("Hello مرحبا wrld"), line("Titel agan", {{"k", "title"}})},
                  std::nullopt});
    // Completes the pending check at once, so the test need not wait for the pause after typing.
    view.spelling().finish();
    EXPECT_TRUE(view.spelling().idle());
    // The index is the paragraph number, with the title line at 0.
    const QList<QStringList> expected{{}, {"wrng", "teh"}, {"Headng"},       {}, {}, {"نصص"}, {},
                                      {}, {"wrld"},        {"Titel", "agan"}};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(marked(i), expected[i]) << i;
    const QTextBlock first = view.document()->findBlockByNumber(1);
    // Starts count from the beginning of the paragraph, not of the document: "This is " is 8
    // characters long, and "This is wrng and " is 17.
    EXPECT_EQ(view.spelling().marks(first),
              QList<SpellWords::Word>({SpellWords::Word{8, 4}, SpellWords::Word{17, 3}}));

    // Each word against the dictionary of its paragraph's script; the other script's words not at all.
    for (const auto& [word, lang] : dictionary->asked) {
        EXPECT_EQ(lang, SpellWords::inScriptOf(word, Lang::ar) ? Lang::ar : Lang::en) << word.toStdString();
        EXPECT_NE(word, "مرحبا");
    }
    // The loop above would also pass if nothing had been asked; this shows that the Arabic word
    // did reach the dictionary.
    EXPECT_TRUE(dictionary->asked.contains(std::pair(QString("نصص"), Lang::ar)));
}

TEST_F(EditorSpelling, MarksArePaintedBesideTheTextNeverStoredOrUndone) {
    const NativeDoc native{{line("Note", title), line("This is wrng text"), line("more text")}, std::nullopt};
    view.load(native);
    const QList<DeltaOp> loaded = view.ops();
    // Taken before the check, since storing marks as character formats would raise the document's
    // revision.
    const int revision = view.document()->revision();
    view.spelling().finish();
    ASSERT_EQ(marked(1), QStringList({"wrng"}));

    // "This is " takes up 8 characters, so this is where "wrng" begins.
    const int wrong = start(view, 1) + 8;
    EXPECT_TRUE(underlined(wrong, wrong + 4));
    // Two controls: a correct word on the same line and a word in another paragraph, so that red
    // found elsewhere cannot pass for a mark.
    EXPECT_FALSE(underlined(start(view, 1), start(view, 1) + 4));
    EXPECT_FALSE(underlined(start(view, 2), start(view, 2) + 4));

    EXPECT_EQ(view.ops(), loaded);
    EXPECT_FALSE(view.document()->isUndoAvailable());
    EXPECT_EQ(view.document()->revision(), revision);
    // Looks in both places where Qt keeps formats, the stored fragments and the layout's extra
    // ranges. The sample must stay free of links and underlined runs, which have an underline of
    // their own.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            EXPECT_EQ(it.fragment().charFormat().underlineStyle(), QTextCharFormat::NoUnderline);
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            EXPECT_EQ(range.format.underlineStyle(), QTextCharFormat::NoUnderline);
    }

    // A read-only view shows none.
    view.setReadOnly(true);
    EXPECT_FALSE(underlined(wrong, wrong + 4));
}

TEST_F(EditorSpelling, EditsMoveMarksAlongAndOnlyChangedParagraphsAreCheckedAgain) {
    view.load(doc({{"Note", title}, {"This wrng and teh", {}}, {"more wrds", {}}}));
    view.spelling().finish();
    // Forgets the questions of the first check, so that what is asked later comes from the edit
    // alone.
    dictionary->asked.clear();

    // Typed before a mark, the mark moves with its word; only the changed paragraph is checked again.
    placeCaret(view, start(view, 1));
    QTest::keyClicks(&view, "Hi ");
    EXPECT_EQ(marked(1), QStringList({"wrng", "teh"}));
    // "wrng" started at 5, and the three typed characters push it to 8 before any new check has
    // run.
    EXPECT_EQ(view.spelling().marks(view.document()->findBlockByNumber(1)).first().start, 8);
    EXPECT_FALSE(view.spelling().idle());
    view.spelling().finish();
    EXPECT_EQ(marked(1), QStringList({"wrng", "teh"}));
    EXPECT_FALSE(dictionary->asked.isEmpty());
    // "more" or "wrds" among the questions would show that the untouched third paragraph was
    // checked again.
    for (const auto& [word, lang] : dictionary->asked)
        EXPECT_TRUE(paras(view)[1].text.contains(word)) << word.toStdString();

    // Typed inside one, the mark goes until the check; undone back to the text checked before, the
    // paragraph is checked again, not taken as it was.
    placeCaret(view, start(view, 1) + 11);
    // Position 11 is between the n and the g of "wrng", giving "wrnog". The check is left pending
    // on purpose, so the undo below meets a paragraph whose mark is already gone.
    QTest::keyClicks(&view, "o");
    EXPECT_EQ(marked(1), QStringList({"teh"}));
    view.undo();
    EXPECT_EQ(paras(view)[1].text, "Hi This wrng and teh");
    view.spelling().finish();
    EXPECT_EQ(marked(1), QStringList({"wrng", "teh"}));

    // Waits for typing to pause, then checks without being asked.
    placeCaret(view, end(view, 2));
    // The leading space ends "wrds" before the new word begins, so its mark survives the typing.
    // finish() is not called, which leaves the work to the view's own timer.
    QTest::keyClicks(&view, " mroe");
    EXPECT_EQ(marked(2), QStringList({"wrds"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return marked(2) == QStringList({"wrds", "mroe"});
        },
        5000))
        << marked(2).join(" ").toStdString();
    EXPECT_TRUE(view.spelling().idle());
}

TEST_F(EditorSpelling, DictionariesStillLoadingAreWaitedForAndMissingOnesTurnCheckingOff) {
    dictionary->states[int(Lang::ar)] = SpellDictionary::State::loading;
    view.load(doc({{"Note", title}, {"This wrng", {}}, {"هذا نصص", {}}}));
    // With one dictionary still loading, finish() returns after checking what it can: English is
    // marked, Arabic waits, and the view is not idle.
    view.spelling().finish();
    EXPECT_EQ(marked(1), QStringList({"wrng"}));
    EXPECT_EQ(marked(2), QStringList());
    EXPECT_FALSE(view.spelling().idle());
    // Only the stub's field changes and nothing notifies the view, so it has to look again by
    // itself.
    dictionary->states[int(Lang::ar)] = SpellDictionary::State::ready;
    EXPECT_TRUE(QTest::qWaitFor([&] { return marked(2) == QStringList({"نصص"}); }, 5000));

    dictionary->states[int(Lang::en)] = SpellDictionary::State::missing;
    view.load(doc({{"Note", title}, {"This wrng", {}}}));
    view.spelling().finish();
    // A missing dictionary leaves nothing to wait for, unlike a loading one, so the view becomes
    // idle without marks.
    EXPECT_TRUE(view.spelling().idle());
    EXPECT_EQ(marked(1), QStringList());

    // No dictionary at all: nothing is checked or marked, and the menu has no spelling items.
    view.spelling().setDictionary(nullptr);
    // English is made available again, so the absence of marks can only come from the removed
    // dictionary.
    dictionary->states[int(Lang::en)] = SpellDictionary::State::ready;
    view.load(doc({{"Note", title}, {"This wrng", {}}}));
    view.spelling().finish();
    EXPECT_EQ(marked(1), QStringList());
    EXPECT_EQ(menuAt(start(view, 1) + 6).first(), "Undo");
}

TEST_F(EditorSpelling, TheMenuOffersFiveSuggestionsAndAChosenOneIsOneUndoableEdit) {
    // Seven guesses, two more than the menu shows; the expected menu ends them at "wrung", in the
    // order given here.
    dictionary->guesses["wrng"] = {"wrong", "wring", "wing", "rung", "wrung", "Wang", "sprang"};
    view.load(
        NativeDoc{{line("Note", title), DeltaOp("This is "), DeltaOp("wrng", {{"b", true}}), line(" text")},
                  std::nullopt});
    view.spelling().finish();
    const int word = start(view, 1) + 8;
    EXPECT_EQ(menuAt(word + 1), QStringList({"wrong", "wring", "wing", "rung", "wrung", "-",
                                             "Add to Dictionary", "Ignore Spelling", "-", "Undo", "Redo", "-",
                                             "Cut", "Copy", "Paste", "-", "Select All"}));
    // A word spelled right has none of them.
    EXPECT_EQ(menuAt(start(view, 1) + 1).first(), "Undo");

    menuAt(word + 2, "wring");
    // The replacement takes over the bold of the word it replaces, and the runs around it stay as
    // they were.
    EXPECT_EQ(runs(view, 1),
              QList<DeltaOp>({DeltaOp("This is "), DeltaOp("wring", {{"b", true}}), DeltaOp(" text")}));
    // The caret ends behind the new word, which has 5 letters where the old one had 4.
    EXPECT_EQ(view.textCursor().position(), word + 5);
    // Loading left nothing to undo, so an empty undo stack after a single undo proves that the
    // replacement was one step.
    view.undo();
    EXPECT_EQ(paras(view)[1].text, "This is wrng text");
    EXPECT_FALSE(view.document()->isUndoAvailable());

    // Read-only: no spelling items.
    view.spelling().finish();
    view.setReadOnly(true);
    EXPECT_EQ(menuAt(word + 1).first(), "Undo");
}

TEST_F(EditorSpelling, AddingOrIgnoringAWordTakesItsMarksAwayEverywhere) {
    view.load(doc({{"Note", title}, {"wrng and teh", {}}, {"teh end wrng", {}}, {"نصص", {}}}));
    view.spelling().finish();
    ASSERT_EQ(marked(2), QStringList({"teh", "wrng"}));

    menuAt(start(view, 1) + 1, "Add to Dictionary");
    EXPECT_EQ(dictionary->added, (QList<std::pair<QString, Lang>>{{"wrng", Lang::en}}));
    // finish() is not called here: the marks go as soon as the word is added, also in the
    // paragraph where the menu was not opened.
    EXPECT_EQ(marked(1), QStringList({"teh"}));
    EXPECT_EQ(marked(2), QStringList({"teh"}));

    // The interface language is shared by the whole program, so it is set back right after the
    // menu closes; other tests look for English titles.
    Strings::setCurrent(Lang::ar);
    const QStringList arabic = menuAt(start(view, 3) + 1, "تجاهَل التهجئة");
    Strings::setCurrent(Lang::en);
    EXPECT_TRUE(arabic.contains("أضِف إلى القاموس"));
    // The word is ignored in the language of its own paragraph, whatever language the interface
    // has.
    EXPECT_EQ(dictionary->ignored, (QList<std::pair<QString, Lang>>{{"نصص", Lang::ar}}));
    EXPECT_EQ(marked(3), QStringList());
    EXPECT_FALSE(view.document()->isUndoAvailable());

    // They stay away when the paragraphs are checked again.
    placeCaret(view, end(view, 2));
    // Typing makes the paragraph due for a check and adds a second "wrng", so both the old and the
    // new one must pass.
    QTest::keyClicks(&view, " wrng");
    view.spelling().finish();
    EXPECT_EQ(marked(2), QStringList({"teh"}));
}

TEST(EnchantDictionary, ChecksAndSuggestsWithTheInstalledDictionaries) {
    EnchantDictionary enchant;
    // Dictionaries may still be loading after construction; the states are read only once that is
    // over.
    enchant.waitLoaded();
    // Depends on what the machine has installed, so a missing English dictionary skips the test
    // instead of failing it. Arabic is tried below only where it is present.
    if (enchant.state(Lang::en) != SpellDictionary::State::ready)
        GTEST_SKIP() << "no en_US dictionary for Enchant";
    EXPECT_TRUE(enchant.check("receive", Lang::en));
    // The typographic apostrophe has to be accepted, since the word finder hands over words with
    // it unchanged.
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
