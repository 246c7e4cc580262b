// The note text view under the user's keys: shortcuts typed at a paragraph's start, Return, Backspace, Tab
// and Shift+Tab on every kind of paragraph, the title line's rules, and each of them as one undo step.
#include "EditorTesting.h"
#include "QtPrint.h"
#include "VelnaCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace EditorTesting;

namespace {

const DeltaAttrs bullet{{"k", "bullet"}};
const DeltaAttrs heading{{"k", "heading"}};
const DeltaAttrs quote{{"k", "quote"}};
const DeltaAttrs mono{{"k", "mono"}};
const DeltaAttrs rule{{"k", "rule"}};
const DeltaAttrs carried{{"k", "x"}, {"x", R"({"type":"table"})"}};

DeltaAttrs item(const char* kind, int depth, bool ticked = false) {
    DeltaAttrs keys{{"k", kind}};
    if (depth > 0) keys.insert("n", double(depth));
    if (ticked) keys.insert("c", true);
    return keys;
}

class EditorKeys : public testing::Test {
protected:
    void load(const QList<Para>& lines) {
        view.resize(900, 600);
        view.load(doc(lines));
    }
    void undo() { QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier); }
    void redo() { QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
    int caret() const { return view.textCursor().position(); }

    NoteTextView view;
};

} // namespace

TEST_F(EditorKeys, ShortcutsTypedAtABodyParagraphsStart) {
    struct Case {
        QString typed;
        DeltaAttrs startKeys; // of the paragraph typed into
        QString after;        // text already after the caret
        QList<Para> expected; // the paragraph typed into, then its text
    };
    const Case cases[] = {
        {"- ", {}, "", {{"", bullet}}},
        {"* ", {}, "", {{"", bullet}}},
        {"1. ", {}, "", {{"", item("number", 0)}}},
        {"[] ", {}, "", {{"", item("check", 0)}}},
        {"[ ] ", {}, "", {{"", item("check", 0)}}},
        {"[x] ", {}, "", {{"", item("check", 0, true)}}},
        {"# ", {}, "", {{"", heading}}},
        {"## ", {}, "", {{"", {{"k", "subheading"}}}}},
        {"### ", {}, "", {{"", {{"k", "h4"}}}}},
        {"> ", {}, "", {{"", quote}}},
        {"``` ", {}, "", {{"", mono}}},
        // The text after the caret comes along.
        {"- ", {}, "word", {{"word", bullet}}},
        // These stay text.
        {"2. ", {}, "", {{"2. ", {}}}},
        {"#### ", {}, "", {{"#### ", {}}}},
        {"- ", heading, "", {{"- ", heading}}},
        {"- ", bullet, "", {{"- ", bullet}}},
        {"- ", quote, "", {{"- ", quote}}},
        {"- ", mono, "", {{"- ", mono}}},
        {"-x ", {}, "", {{"-x ", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " before \"" + c.after.toStdString() + "\"");
        load({{"Note", title}, {c.after, c.startKeys}});
        placeCaret(view, start(view, 1));
        QTest::keyClicks(&view, c.typed);
        EXPECT_EQ(paras(view).mid(1), c.expected);
        const bool made = c.expected.first().text == c.after;
        EXPECT_EQ(caret(), made ? start(view, 1) : start(view, 1) + c.typed.size());
        if (!made) continue;
        // One step back gives the typed text back; one more takes it away.
        undo();
        EXPECT_EQ(paras(view).mid(1), QList<Para>({{c.typed + c.after, c.startKeys}}));
        redo();
        EXPECT_EQ(paras(view).mid(1), c.expected);
    }

    // In the title, a shortcut is text; after a word it is text too.
    load({{"", title}, {"word", {}}});
    QTest::keyClicks(&view, "- ");
    EXPECT_EQ(paras(view)[0], (Para{"- ", title}));
    placeCaret(view, end(view, 1));
    QTest::keyClicks(&view, "- ");
    EXPECT_EQ(paras(view)[1], (Para{"word- ", {}}));
}

// Each key on each kind of paragraph, with the caret where the case puts it (-1: the paragraph's end).
TEST_F(EditorKeys, ReturnBackspaceTabAndShiftTabByKindAndPlace) {
    struct Case {
        const char* name;
        QList<Para> lines;
        int paragraph;
        int at;
        QKeyCombination key;
        QList<Para> expected;
        int caretParagraph;
        int caretAt;
    };
    const QKeyCombination ret(Qt::Key_Return);
    const QKeyCombination back(Qt::Key_Backspace);
    const QKeyCombination tab(Qt::Key_Tab);
    const QKeyCombination backtab(Qt::ShiftModifier, Qt::Key_Backtab);
    const Para head{"Note", title};
    const DeltaAttrs withIds{{"pa", R"({"p":{"id":"a","dir":"rtl"},"li":{"id":"b"}})"}};
    const DeltaAttrs idsOnly{{"pa", R"({"p":{"id":"a"}})"}};
    const Case cases[] = {
        // Return
        {"empty bullet at depth 2", {head, {"a", bullet}, {"b", item("bullet", 1)}, {"", item("bullet", 2)}}, 3, 0,
         ret, {head, {"a", bullet}, {"b", item("bullet", 1)}, {"", item("bullet", 1)}}, 3, 0},
        {"empty bullet at depth 0", {head, {"", bullet}}, 1, 0, ret, {head, {"", {}}}, 1, 0},
        {"empty quote", {head, {"", quote}}, 1, 0, ret, {head, {"", {}}}, 1, 0},
        {"empty ticked check at depth 1", {head, {"", item("check", 1, true)}}, 1, 0, ret,
         {head, {"", item("check", 0, true)}}, 1, 0},
        {"--- becomes a rule", {head, {"---", {}}}, 1, -1, ret, {head, {object, {{"k", "rule"}}}, {"", {}}}, 2, 0},
        {"--- and a space stays text", {head, {"--- ", {}}}, 1, -1, ret, {head, {"--- ", {}}, {"", {}}}, 2, 0},
        {"--- in a heading stays text", {head, {"---", heading}}, 1, -1, ret, {head, {"---", heading}, {"", {}}},
         2, 0},
        {"end of the title", {head}, 0, -1, ret, {head, {"", {}}}, 1, 0},
        {"middle of the title", {head}, 0, 2, ret, {{"No", title}, {"te", {}}}, 1, 0},
        {"end of a heading", {head, {"Part", heading}}, 1, -1, ret, {head, {"Part", heading}, {"", {}}}, 2, 0},
        {"middle of a heading", {head, {"Part", heading}}, 1, 2, ret, {head, {"Pa", heading}, {"rt", heading}},
         2, 0},
        {"end of a ticked check item", {head, {"To", item("check", 0)}, {"Do", item("check", 1, true)}}, 2, -1, ret,
         {head, {"To", item("check", 0)}, {"Do", item("check", 1, true)}, {"", item("check", 1)}}, 3, 0},
        {"middle of a ticked check item", {head, {"Done", item("check", 0, true)}}, 1, 2, ret,
         {head, {"Do", item("check", 0, true)}, {"ne", item("check", 0)}}, 2, 0},
        {"end of a bullet at depth 1", {head, {"p", bullet}, {"a", item("bullet", 1)}}, 2, -1, ret,
         {head, {"p", bullet}, {"a", item("bullet", 1)}, {"", item("bullet", 1)}}, 3, 0},
        {"ids stay with the paragraph they name", {head, {"a", withIds}}, 1, -1, ret,
         {head, {"a", withIds}, {"", {{"pa", R"({"p":{"dir":"rtl"}})"}}}}, 2, 0},
        {"a paragraph of ids only", {head, {"a", idsOnly}}, 1, 1, ret, {head, {"a", idsOnly}, {"", {}}}, 2, 0},
        {"Shift+Return in the title", {head}, 0, -1, QKeyCombination(Qt::ShiftModifier, Qt::Key_Return),
         {head, {"", {}}}, 1, 0},
        // Backspace at a paragraph's start
        {"number at depth 1", {head, {"one", item("number", 1)}}, 1, 0, back, {head, {"one", item("number", 0)}},
         1, 0},
        {"number at depth 0", {head, {"one", item("number", 0)}}, 1, 0, back, {head, {"one", {}}}, 1, 0},
        {"body joins the one before", {head, {"a", {}}, {"b", {}}}, 2, 0, back, {head, {"ab", {}}}, 1, 1},
        {"heading", {head, {"Part", heading}}, 1, 0, back, {head, {"Part", {}}}, 1, 0},
        {"quote keeps its kept attributes", {head, {"q", {{"k", "quote"}, {"pa", R"({"g":1})"}}}}, 1, 0, back,
         {head, {"q", {{"pa", R"({"g":1})"}}}}, 1, 0},
        {"inside a bullet deletes a character", {head, {"ab", bullet}}, 1, 1, back, {head, {"b", bullet}}, 1, 0},
        {"a rule under an empty line goes whole", {head, {"", {}}, {object, rule}, {"word", {}}}, 3, 0, back,
         {head, {"", {}}, {"word", {}}}, 2, 0},
        {"a carried block under an empty line goes whole", {head, {"a", {}}, {"", {}}, {object, carried}, {"b", {}}},
         4, 0, back, {head, {"a", {}}, {"", {}}, {"b", {}}}, 3, 0},
        // Tab and Shift+Tab
        {"Tab under an item", {head, {"a", bullet}, {"b", bullet}}, 2, 0, tab,
         {head, {"a", bullet}, {"b", item("bullet", 1)}}, 2, 0},
        {"Tab two levels below the item above", {head, {"a", bullet}, {"b", item("bullet", 1)}}, 2, 1, tab,
         {head, {"a", bullet}, {"b", item("bullet", 1)}}, 2, 1},
        {"Tab at depth 3", {head, {"a", item("bullet", 3)}, {"b", item("check", 3)}}, 2, 0, tab,
         {head, {"a", item("bullet", 3)}, {"b", item("check", 3)}}, 2, 0},
        {"Tab on the first item of a list", {head, {"a", {}}, {"b", bullet}}, 2, 0, tab,
         {head, {"a", {}}, {"b", bullet}}, 2, 0},
        {"Tab in body text", {head, {"ab", {}}}, 1, 1, tab, {head, {"a\tb", {}}}, 1, 2},
        {"Shift+Tab at depth 2", {head, {"p", bullet}, {"q", item("number", 1)}, {"a", item("number", 2)}}, 3, 1,
         backtab, {head, {"p", bullet}, {"q", item("number", 1)}, {"a", item("number", 1)}}, 3, 1},
        {"Shift+Tab at depth 0", {head, {"a", bullet}}, 1, 1, backtab, {head, {"a", bullet}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.lines);
        placeCaret(view, c.at < 0 ? end(view, c.paragraph) : start(view, c.paragraph) + c.at);
        QSignalSpy levels(view.document(), &QTextDocument::undoCommandAdded);
        QTest::keyClick(&view, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(paras(view), c.expected);
        EXPECT_EQ(caret(), start(view, c.caretParagraph) + c.caretAt);
        if (c.expected == c.lines) {
            EXPECT_EQ(levels.count(), 0); // nothing changed, nothing to undo
            continue;
        }
        // One step, undone and done again.
        EXPECT_EQ(levels.count(), 1);
        undo();
        EXPECT_EQ(paras(view), c.lines);
        redo();
        EXPECT_EQ(paras(view), c.expected);
    }
}

TEST_F(EditorKeys, TheTitleIsTheFirstParagraphAlways) {
    // Select All, then typing: one paragraph, still the title.
    load({{"Note", title}, {"body", heading}, {"last", bullet}});
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&view, "x");
    EXPECT_EQ(paras(view), QList<Para>({{"x", title}}));

    // A pasted text of several lines: the first line in the title, the rest body.
    load({{"", title}, {"b", bullet}});
    QApplication::clipboard()->setText("One\r\nTwo\nThree");
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(paras(view), QList<Para>({{"One", title}, {"Two", {}}, {"Three", {}}, {"b", bullet}}));
    // Also when the title is all the note holds, over a selection or not.
    for (const int anchor : {-1, 2}) {
        load({{"Note", title}});
        placeCaret(view, 4, anchor);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(paras(view).mid(1), QList<Para>({{"Two", {}}, {"Three", {}}}));
    }

    // Joining the next paragraph into it keeps the title.
    load({{"Note", title}, {"more", {}}});
    placeCaret(view, start(view, 1));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(paras(view), QList<Para>({{"Notemore", title}}));
    // The title is kept as text alone: an atom joined into it is its label, a line break a space.
    const QString mention = R"({"type":"mention","attrs":{"label":"Ann"}})";
    view.load(NativeDoc{{line("Note", title), DeltaOp(" "), DeltaOp("Ann", {{"io", mention}}),
                         line(QString(QChar::LineSeparator) + "more")},
                        std::nullopt});
    placeCaret(view, start(view, 1));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(paras(view), QList<Para>({{"Note Ann more", title}}));
    EXPECT_EQ(runs(view, 0).size(), 1);
    // The caret stays where the join left it, before the space.
    load({{"Note", title}, {QString(QChar::LineSeparator) + "x", {}}});
    placeCaret(view, end(view, 0));
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(paras(view), QList<Para>({{"Note x", title}}));
    EXPECT_EQ(caret(), 4);

    // Marks do nothing there: not over a selection, not at the caret.
    load({{"Plain", title}, {"body", {}}});
    placeCaret(view, end(view, 0), 0);
    QSignalSpy levels(view.document(), &QTextDocument::undoCommandAdded);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(levels.count(), 0);
    placeCaret(view, end(view, 0));
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(&view, "s");
    EXPECT_EQ(runs(view, 0), QList<DeltaOp>({DeltaOp("Plains")}));

    // It takes as much as the note keeps: typing past that is refused, a long paste flows into the body.
    load({{QString(NoteTextView::titleLimit, u'a'), title}, {"body", {}}});
    placeCaret(view, end(view, 0));
    QTest::keyClicks(&view, "b");
    EXPECT_EQ(paras(view)[0].text.size(), NoteTextView::titleLimit);
    load({{"", title}, {"body", {}}});
    QApplication::clipboard()->setText(QString(250, u'z'));
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(paras(view), QList<Para>({{QString(NoteTextView::titleLimit, u'z'), title},
                                        {QString(50, u'z'), {}},
                                        {"body", {}}}));
    undo();
    EXPECT_EQ(paras(view), QList<Para>({{"", title}, {"body", {}}}));
}

TEST_F(EditorKeys, ObjectParagraphsAndAtoms) {
    const QString mention = R"({"type":"mention","attrs":{"label":"Ann"}})";
    view.resize(900, 600);
    view.load(NativeDoc{{line("Note", title), line(object, {{"k", "rule"}}), DeltaOp("Ann", {{"io", mention}}),
                         line(" said", bullet), line("end")},
                        std::nullopt});
    // A shortcut never counts an atom as text before it; Tab and Backspace leave a rule alone.
    placeCaret(view, start(view, 2) + 1);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(paras(view)[2].keys, item("bullet", 0));
    // Backspace at the start of the item after the rule: first it becomes body, then the rule goes whole.
    placeCaret(view, start(view, 2));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(paras(view)[2].keys, DeltaAttrs());
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(paras(view).size(), 3);
    EXPECT_EQ(paras(view)[1].text, object + " said");

    // Bold over text, an atom and a rule: the text carries it; the atom and the rule's character, which the
    // note keeps as they are, nothing.
    view.load(NativeDoc{{line("Note", title), DeltaOp("Hi "), DeltaOp("Ann", {{"io", mention}}), line("!"),
                         line(object, {{"k", "rule"}})},
                        std::nullopt});
    placeCaret(view, end(view, 2), start(view, 1));
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(runs(view, 1), QList<DeltaOp>({DeltaOp("Hi ", {{"b", true}}),
                                             DeltaOp(object, {{"io", mention}}), DeltaOp("!", {{"b", true}})}));
    EXPECT_EQ(runs(view, 2), QList<DeltaOp>({DeltaOp(object)}));

    // Pasted with the caret on a rule: a new body line below it.
    placeCaret(view, start(view, 2) + 1);
    QApplication::clipboard()->setText("pasted");
    view.paste();
    EXPECT_EQ(paras(view)[2], (Para{object, {{"k", "rule"}}}));
    EXPECT_EQ(paras(view)[3], (Para{"pasted", {}}));
}

TEST_F(EditorKeys, MarksToggleOnceOverTheSelectionOrForTheTextTypedNext) {
    load({{"Note", title}, {"", {}}});
    view.load(NativeDoc{{line("Note", title), DeltaOp("bold", {{"b", true}}), line(" plain")}, std::nullopt});
    QSignalSpy edits(&view, &NoteTextView::edited);
    QSignalSpy levels(view.document(), &QTextDocument::undoCommandAdded);
    // Partly bold becomes all bold, then none; each one step.
    placeCaret(view, end(view, 1), start(view, 1) + 2);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(runs(view, 1), QList<DeltaOp>({DeltaOp("bold plain", {{"b", true}})}));
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(runs(view, 1), QList<DeltaOp>({DeltaOp("bo", {{"b", true}}), DeltaOp("ld plain")}));
    EXPECT_EQ(levels.count(), 2);
    QApplication::processEvents();
    EXPECT_GE(edits.count(), 2);

    // Ctrl+Shift+X strikes; Ctrl+I and Ctrl+U mark; Ctrl+X alone cuts; Ctrl+Shift+B is not the view's.
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_U, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(runs(view, 1)[1], DeltaOp("ld plain", {{"s", true}, {"i", true}, {"u", true}}));
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(paras(view)[1].text, "bo");

    // At a caret: no edit, the next characters carry it; elsewhere the caret takes the text's marks.
    QApplication::processEvents();
    edits.clear();
    placeCaret(view, end(view, 1));
    QTest::keyClick(&view, Qt::Key_I, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(edits.count(), 0);
    QTest::keyClicks(&view, "it");
    EXPECT_EQ(runs(view, 1), QList<DeltaOp>({DeltaOp("bo", {{"b", true}}), DeltaOp("it", {{"b", true}, {"i", true}})}));
    placeCaret(view, start(view, 1) + 1);
    QTest::keyClicks(&view, "x");
    EXPECT_EQ(runs(view, 1).first(), DeltaOp("bxo", {{"b", true}}));
    // At a paragraph's start typed text is plain, bold first word or not.
    placeCaret(view, start(view, 1));
    QTest::keyClicks(&view, "p");
    EXPECT_EQ(runs(view, 1).first(), DeltaOp("p"));
}

TEST_F(EditorKeys, TheMenuAndTheKeysToggleOnceEach) {
    QWidget window;
    auto* text = new NoteTextView(&window);
    text->load(NativeDoc{{line("Note", title), line("word")}, std::nullopt});
    // The Format menu binds the same key as a window shortcut.
    int menuRuns = 0;
    auto* bold = new QAction(&window);
    bold->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_B));
    window.addAction(bold);
    QObject::connect(bold, &QAction::triggered, [&] { ++menuRuns; });
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    text->setFocus();
    placeCaret(*text, end(*text, 1), start(*text, 1));
    QTest::keyClick(text, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(menuRuns, 0);
    EXPECT_EQ(runs(*text, 1), QList<DeltaOp>({DeltaOp("word", {{"b", true}})}));
    // The menu's own command reaches the view by name.
    EXPECT_TRUE(VelnaCommands::sendAction("toggleBold"));
    EXPECT_EQ(runs(*text, 1), QList<DeltaOp>({DeltaOp("word")}));
}

TEST_F(EditorKeys, PasteIsPlainTextWithTheMarksAtTheCaret) {
    view.resize(900, 600);
    view.load(NativeDoc{{line("Note", title), DeltaOp("bold", {{"b", true}}), line("")}, std::nullopt});
    placeCaret(view, end(view, 1));
    auto* rich = new QMimeData;
    rich->setHtml("<p><i>one</i></p><p>two</p>");
    rich->setText("one\r\ntwo");
    QApplication::clipboard()->setMimeData(rich);
    view.paste();
    EXPECT_EQ(runs(view, 1), QList<DeltaOp>({DeltaOp("boldone", {{"b", true}})}));
    EXPECT_EQ(runs(view, 2), QList<DeltaOp>({DeltaOp("two", {{"b", true}})}));
}

TEST_F(EditorKeys, AListItemIsNeverDeeperThanTheNoteKeepsIt) {
    // The stored note nests an item at most one level under the list line before it, and a list starts at
    // the top; the view shows the depth the note will keep.
    const Para head{"Note", title};
    const QString g1 = R"({"g":1})", g2 = R"({"g":2})";
    struct Case {
        const char* name;
        QList<Para> lines;
        std::function<void()> act;
        QList<int> depths; // of the paragraphs after the title
    };
    const Case cases[] = {
        {"the parent becomes body",
         {head, {"a", bullet}, {"b", item("bullet", 1)}, {"c", item("bullet", 2)}},
         [&] {
             placeCaret(view, start(view, 1));
             QTest::keyClick(&view, Qt::Key_Backspace);
         },
         {0, 0, 1}},
        {"the parent is cut",
         {head, {"p", {}}, {"a", bullet}, {"b", item("check", 1)}},
         [&] {
             placeCaret(view, start(view, 3), start(view, 2));
             QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
         },
         {0, 0}},
        {"a body line with a depth becomes an item",
         {head, {"p", {}}, {"a", {{"n", 2.0}}}},
         [&] {
             placeCaret(view, start(view, 2));
             view.setBlockKind("number");
         },
         {0, 0}},
        {"Tab on the first item of the next stored list",
         {head, {"a", {{"k", "bullet"}, {"pa", g1}}}, {"b", {{"k", "bullet"}, {"pa", g2}}}},
         [&] {
             placeCaret(view, start(view, 2));
             QTest::keyClick(&view, Qt::Key_Tab);
         },
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.lines);
        c.act();
        QList<int> depths;
        for (const Para& p : paras(view).mid(1))
            depths << int(p.keys.value("n", AttrValue(0.0)).number().value_or(-1));
        EXPECT_EQ(depths, c.depths);
    }
}

TEST_F(EditorKeys, ACodeLineIsPlainTextAsTheNoteKeepsIt) {
    const QString mention = R"({"type":"mention","attrs":{"label":"Ann","id":"m1"}})";
    const QString lineBreak = QString(QChar::LineSeparator);
    const NativeDoc marked{{line("Note", title), DeltaOp("bold", {{"b", true}}), DeltaOp(" "),
                            DeltaOp("web", {{"l", "https://example.org"}}), DeltaOp("Ann", {{"io", mention}}),
                            DeltaOp("one" + lineBreak + "two"), line("")},
                           std::nullopt};
    const QList<Para> code{{"Note", title}, {"bold webAnnone", mono}, {"two", mono}};

    // Made code by the typed shortcut or by the menu: marks go, the atom is its label, a break starts a line.
    view.resize(900, 600);
    view.load(marked);
    placeCaret(view, start(view, 1));
    QTest::keyClicks(&view, "``` ");
    EXPECT_EQ(paras(view), code);
    EXPECT_EQ(runs(view, 1), QList<DeltaOp>({DeltaOp("bold webAnnone")}));
    undo();
    EXPECT_EQ(runs(view, 1).value(1), DeltaOp("bold", {{"b", true}}));
    view.load(marked);
    placeCaret(view, start(view, 1) + 2);
    view.setBlockKind("mono");
    EXPECT_EQ(paras(view), code);

    // In code, marks are not taken and Shift+Return starts the next code line.
    placeCaret(view, end(view, 2), start(view, 1));
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    placeCaret(view, end(view, 2));
    QTest::keyClick(&view, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClicks(&view, "x");
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&view, "y");
    EXPECT_EQ(paras(view), QList<Para>({{"Note", title}, {"bold webAnnone", mono}, {"twox", mono}, {"y", mono}}));
    for (int p = 1; p <= 3; ++p)
        EXPECT_EQ(runs(view, p).size(), 1);

    // An atom at the caret becomes its label after the caret, which stays where it was.
    view.load(NativeDoc{{line("Note", title), DeltaOp("Ann", {{"io", mention}}), line("x")}, std::nullopt});
    placeCaret(view, start(view, 1));
    QTest::keyClicks(&view, "``` y");
    EXPECT_EQ(paras(view)[1], (Para{"yAnnx", mono}));

}

TEST_F(EditorKeys, ACharacterOutsideTheBasicPlaneIsTypedLikeAnyOther) {
    // One key press may carry an emoji, two UTF-16 units.
    const auto type = [&](const QString& text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(&view, &press);
    };
    const QString emoji = QString::fromUtf8("\U0001F600");
    const QString mention = R"({"type":"mention","attrs":{"label":"Ann"}})";
    view.resize(900, 600);
    // Over a selection that starts at an atom: text of its own, never part of an atom.
    view.load(NativeDoc{{line("Note", title), DeltaOp("Ann", {{"io", mention}}), line("x")}, std::nullopt});
    placeCaret(view, end(view, 1), start(view, 1));
    type(emoji);
    EXPECT_EQ(runs(view, 1), QList<DeltaOp>({DeltaOp(emoji)}));
    // On a rule, and over a selection reaching into one: a line of its own, the rule left whole.
    load({{"Note", title}, {object, {{"k", "rule"}}}});
    placeCaret(view, start(view, 1));
    type(emoji);
    EXPECT_EQ(paras(view), QList<Para>({{"Note", title}, {object, {{"k", "rule"}}}, {emoji, {}}}));
    load({{"Note", title}, {"", {}}, {object, {{"k", "rule"}}}});
    placeCaret(view, start(view, 2), 0);
    type(emoji);
    undo();
    EXPECT_EQ(paras(view), QList<Para>({{"Note", title}, {"", {}}, {object, {{"k", "rule"}}}}));
}
