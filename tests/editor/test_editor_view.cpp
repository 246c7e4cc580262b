// The note text view: loading, theme, block changes, the edit wrapper's invariants and the edit report.
#include "Codec.h"
#include "EditorText.h"
#include "NoteTextView.h"
#include "QtPrint.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

const QString object(1, Codec::object);
const QString titlePA = Codec::titlePA.toString();

// The text and its line end share one op, which is also how ops() gives back a paragraph without
// inline keys.
DeltaOp line(const QString& text, const DeltaAttrs& attrs = {}) {
    return DeltaOp(text + "\n", attrs);
}

// Title lines carry the codec's pa value beside the kind, so comparisons with blockAttrs need both
// keys.
const DeltaAttrs title{{"k", "title"}, {"pa", titlePA}};
const DeltaAttrs rule{{"k", "rule"}};
const DeltaAttrs carried{{"k", "x"}, {"x", "{\"type\":\"table\"}"}};

// What a test compares of a block: its text and the name of its kind. PrintTo makes a failed
// comparison readable, for example "heading:after".
struct Paragraph {
    QString text;
    QString kind;
    bool operator==(const Paragraph&) const = default;
    friend void PrintTo(const Paragraph& p, std::ostream* out) {
        *out << p.kind.toStdString() << ":" << p.text.toStdString();
    }
};

// The kind is read from the block format and not from the text, so a paragraph that kept its
// object character but lost its keys shows up as body.
QList<Paragraph> paragraphs(const NoteTextView& view) {
    QList<Paragraph> out;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        out.append({block.text(), EditorText::kind(block.blockFormat()).rawValue()});
    return out;
}

// Every rule and carried block is exactly its object character, and no other paragraph holds one.
void expectObjectsWhole(const NoteTextView& view) {
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        // Inline atoms use the same character as rules and carried blocks, so for a text paragraph
        // the object type of the format is looked at as well.
        const bool isObject = EditorText::kind(block.blockFormat()).isObject();
        if (isObject)
            EXPECT_EQ(block.text(), object) << block.blockNumber();
        else
            EXPECT_FALSE(block.text().contains(object) &&
                         block.begin().fragment().charFormat().objectType() == EditorObject::block);
    }
}

// Without an anchor this sets a plain caret. With one it selects from anchor to position and
// leaves the caret at position, so the anchor may lie on either side.
void placeCaret(NoteTextView& view, int position, int anchor = -1) {
    QTextCursor cursor = view.textCursor();
    // The anchor has to be set first: a plain setPosition moves both ends, and the KeepAnchor move
    // then drags the caret alone.
    cursor.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0) cursor.setPosition(position, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

int start(const NoteTextView& view, int paragraph) {
    return view.document()->findBlockByNumber(paragraph).position();
}

int end(const NoteTextView& view, int paragraph) {
    const QTextBlock block = view.document()->findBlockByNumber(paragraph);
    // A block's length counts its separator, so one less is the place after the last character.
    // "before" starts at 5 and has length 7, which gives 11.
    return block.position() + block.length() - 1;
}

// Loads the same six paragraphs before each test. They start at 0, 5, 12, 14, 20 and 22, and the
// caret numbers expected further down follow from these starts.
class EditorView : public testing::Test {
protected:
    // Also called by hand between the cases of a table, so it has to put the text, the caret and
    // the undo history back by itself. The load does that.
    void SetUp() override {
        view.resize(900, 600);
        view.load(NativeDoc{{line("Note", title), line("before"), line(object, rule),
                             line("after", {{"k", "heading"}}), line(object, carried), line("end")},
                            std::nullopt});
    }
    // Sent as a key press so that it takes the view's own way to undo, not a direct call on the
    // document.
    void undo() { QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier); }

    NoteTextView view;
};

} // namespace

TEST_F(EditorView, LoadingReportsNothingAndLeavesNothingToUndo) {
    QSignalSpy edits(&view, &NoteTextView::edited);
    // Moves the caret away from the start, so that position 0 after the load shows that loading
    // resets it.
    placeCaret(view, 8);
    view.load(NativeDoc{{line("Other", title), line("text")}, std::nullopt});
    // Edits are reported from the event queue. Without this, a wrong report would still be waiting
    // when the count is checked.
    QApplication::processEvents();
    EXPECT_EQ(edits.count(), 0);
    EXPECT_FALSE(view.document()->isUndoAvailable());
    EXPECT_EQ(view.textCursor().position(), 0);
    EXPECT_EQ(paragraphs(view), QList<Paragraph>({{"Other", "title"}, {"text", "body"}}));
}

TEST_F(EditorView, TypingIsOneUndoStepAndRedoes) {
    QSignalSpy edits(&view, &NoteTextView::edited);
    placeCaret(view, end(view, 1));
    QTest::keyClicks(&view, "abc");
    EXPECT_EQ(edits.count(), 0); // reported from the event queue
    QApplication::processEvents();
    // Each key press gives its own report, although the three letters together are a single undo
    // step.
    EXPECT_EQ(edits.count(), 3);
    EXPECT_EQ(paragraphs(view)[1].text, "beforeabc");
    undo();
    EXPECT_EQ(paragraphs(view)[1].text, "before");
    // Nothing is left after one undo, so the letters shared one step and the load in SetUp added
    // none.
    EXPECT_FALSE(view.document()->isUndoAvailable());
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(paragraphs(view)[1].text, "beforeabc");
}

TEST_F(EditorView, ThemeResizeAndLoadAddNoUndoStep) {
    QSignalSpy levels(view.document(), &QTextDocument::undoCommandAdded);
    placeCaret(view, end(view, 1));
    QTest::keyClicks(&view, "x");
    // The starting count for what follows: one typed letter gives one undo step, and theme, size
    // and showing must not raise it.
    ASSERT_EQ(levels.count(), 1);
    view.setTheme(ThemeID::ink);
    view.resize(500, 400);
    view.show();
    // Lets the pending show and resize events arrive, so that the view has laid itself out for the
    // new width before the steps are counted.
    QApplication::processEvents();
    view.resize(1400, 900);
    QApplication::processEvents();
    EXPECT_EQ(levels.count(), 1);
    undo();
    EXPECT_EQ(paragraphs(view)[1].text, "before");
    EXPECT_FALSE(view.document()->isUndoAvailable());
    // Feeds the view its own saved content, which has to count as a load and not as an edit.
    view.load(view.native());
    EXPECT_FALSE(view.document()->isUndoAvailable());
}

TEST_F(EditorView, SetBlockIsOneReportedUndoStep) {
    QSignalSpy edits(&view, &NoteTextView::edited);
    QSignalSpy levels(view.document(), &QTextDocument::undoCommandAdded);
    // The length takes in the line end: from 5 to 11 plus one is 7 characters.
    view.setBlock(start(view, 1), end(view, 1) + 1 - start(view, 1),
                  {{"k", AttrValue("check")}, {"c", AttrValue(true)}});
    EXPECT_EQ(edits.count(), 0);
    QApplication::processEvents();
    EXPECT_EQ(edits.count(), 1);
    // Asked two characters into the paragraph, as the keys belong to the whole block and not to
    // one place in it.
    EXPECT_EQ(view.blockAttrs(start(view, 1) + 2), (DeltaAttrs{{"k", "check"}, {"c", true}}));
    EXPECT_EQ(levels.count(), 1);

    // A value of nullopt removes the key. The keys that are not named, here k, stay as they are.
    view.setBlock(start(view, 1), end(view, 1) + 1 - start(view, 1), {{"c", std::nullopt}});
    EXPECT_EQ(view.blockAttrs(start(view, 1)), (DeltaAttrs{{"k", "check"}}));
    // Two calls to setBlock made two undo steps, so it takes two undos to get back to a paragraph
    // without keys.
    undo();
    undo();
    EXPECT_TRUE(view.blockAttrs(start(view, 1)).isEmpty());

    // An empty range, or a view that cannot be edited, changes nothing and reports nothing.
    QApplication::processEvents();
    // The spies are emptied after the queue has run. Otherwise the reports of the edits and undos
    // above would be counted against the calls below.
    edits.clear();
    levels.clear();
    view.setBlock(start(view, 1), 0, {{"k", AttrValue("quote")}});
    view.setReadOnly(true);
    // The range is valid this time, so it is the read-only state alone that stops the change.
    view.setBlock(start(view, 1), 3, {{"k", AttrValue("quote")}});
    QApplication::processEvents();
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(levels.count(), 0);
    EXPECT_TRUE(view.blockAttrs(start(view, 1)).isEmpty());
}

TEST_F(EditorView, BlockAttrsOfAPlaceAndPastTheEnd) {
    EXPECT_EQ(view.blockAttrs(0), title);
    // A position past the end answers for the last paragraph. Here that is "end", a plain body
    // line without keys; the quote at the bottom of this test shows the same rule with keys.
    EXPECT_EQ(view.blockAttrs(100000), DeltaAttrs());
    EXPECT_EQ(view.blockAttrs(start(view, 3)), (DeltaAttrs{{"k", "heading"}}));
    view.load(NativeDoc());
    EXPECT_TRUE(view.blockAttrs(0).isEmpty());
    view.load(NativeDoc{{line("a"), line("b", {{"k", "quote"}, {"c", false}})}, std::nullopt});
    // The document "a", "b" is far shorter than 9, so the last line answers. Its false value for c
    // is handed back as stored.
    EXPECT_EQ(view.blockAttrs(9), (DeltaAttrs{{"k", "quote"}, {"c", false}}));
}

TEST_F(EditorView, SavedDeltaKeepsTheDocumentAttributes) {
    // The attributes are no part of the text, so the view has to hold them from load to native.
    view.load(NativeDoc{{line("a")}, JSONObject{{"lang", "ar"}}});
    EXPECT_EQ(view.native(), (NativeDoc{{line("a")}, JSONObject{{"lang", "ar"}}}));
}

TEST(EditorViewStatics, WithoutId) {
    struct Case {
        const char* pa;
        std::optional<QString> expected;
    };
    // The id goes from "p" and "li" but stays in "L". An object left empty by this is dropped too,
    // and if nothing remains the result is nullopt. Where "p" is not an object, or the text is not
    // a JSON object at all, the input comes back unchanged.
    const Case cases[] = {
        {R"({"p":{"id":"a"}})", std::nullopt},
        {R"({"g":1,"li":{"id":"i","x":2},"p":{"id":"a","dir":"rtl"}})",
         QString(R"({"g":1,"li":{"x":2},"p":{"dir":"rtl"}})")},
        {R"({"L":{"id":"l"},"li":{"id":"i"}})", QString(R"({"L":{"id":"l"}})")},
        {R"({"p":"id"})", QString(R"({"p":"id"})")},
        {"not json", QString("not json")},
        {"[1]", QString("[1]")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteTextView::withoutId(c.pa), c.expected) << c.pa;
}

// Paragraphs: 0 title, 1 "before", 2 rule, 3 heading "after", 4 carried block, 5 "end".
TEST_F(EditorView, BackspaceAndDeleteRemoveObjectsWhole) {
    // One way of deleting: the keys to press, the paragraphs that must remain and the caret
    // position afterwards.
    struct Case {
        const char* name;
        std::function<void(NoteTextView&)> act;
        QList<Paragraph> expected;
        int caret;
    };
    // Shared by the cases that remove the rule and nothing else. "before" still ends at 11 and
    // "after" now starts at 12, so the caret tells which side it landed on.
    const QList<Paragraph> withoutRule{
        {"Note", "title"}, {"before", "body"}, {"after", "heading"}, {object, "x"}, {"end", "body"}};
    const Case cases[] = {
        {"backspace at the start of the paragraph after a rule (the first one makes the heading body)",
         [](NoteTextView& v) {
             // Backspace at the start of a heading first turns it into body and joins nothing. The
             // second press then takes the rule away, and "after" moves up from 14 to 12.
             placeCaret(v, start(v, 3));
             QTest::keyClick(&v, Qt::Key_Backspace);
             QTest::keyClick(&v, Qt::Key_Backspace);
         },
         {{"Note", "title"}, {"before", "body"}, {"after", "body"}, {object, "x"}, {"end", "body"}},
         12},
        {"backspace after the rule's character",
         [](NoteTextView& v) {
             // Removing the character alone would leave an empty paragraph that still has the
             // rule's kind, so the whole block goes and the caret moves to the end of "before".
             placeCaret(v, start(v, 2) + 1);
             QTest::keyClick(&v, Qt::Key_Backspace);
         },
         withoutRule, 11},
        {"backspace before the rule's character",
         [](NoteTextView& v) {
             placeCaret(v, start(v, 2));
             QTest::keyClick(&v, Qt::Key_Backspace);
         },
         withoutRule, 11},
        {"delete at the end of the paragraph before a rule",
         [](NoteTextView& v) {
             // Plain joining would pull the rule's character into "before". The rule is removed
             // instead and the caret stays at 11.
             placeCaret(v, end(v, 1));
             QTest::keyClick(&v, Qt::Key_Delete);
         },
         withoutRule, 11},
        {"delete before the rule's character",
         [](NoteTextView& v) {
             // The caret stays at 12, which is now the start of "after".
             placeCaret(v, start(v, 2));
             QTest::keyClick(&v, Qt::Key_Delete);
         },
         withoutRule, 12},
        {"a selection from inside one paragraph to inside another, across the rule",
         [](NoteTextView& v) {
             // Selects from 8 to 16, leaving "bef" and "ter". The joined paragraph takes the keys
             // of the second one, which makes it a heading.
             placeCaret(v, start(v, 3) + 2, start(v, 1) + 3);
             QTest::keyClick(&v, Qt::Key_Delete);
         },
         {{"Note", "title"}, {"befter", "heading"}, {object, "x"}, {"end", "body"}},
         8},
        {"a selection that ends on the carried block's character",
         [](NoteTextView& v) {
             // Selects from 16 to 21. The carried block goes as a whole, but "end" is not drawn
             // into the heading and keeps its own line.
             placeCaret(v, start(v, 4) + 1, start(v, 3) + 2);
             QTest::keyClick(&v, Qt::Key_Backspace);
         },
         {{"Note", "title"}, {"before", "body"}, {object, "rule"}, {"af", "heading"}, {"end", "body"}},
         16},
        {"a selection that starts on the carried block's character",
         [](NoteTextView& v) {
             // Selects the object, its line end and the "e" of "end". The rest, "nd", stays a body
             // line starting at 20 and does not join the heading above.
             placeCaret(v, start(v, 5) + 1, start(v, 4));
             QTest::keyClick(&v, Qt::Key_Backspace);
         },
         {{"Note", "title"}, {"before", "body"}, {object, "rule"}, {"after", "heading"}, {"nd", "body"}},
         20},
        {"typing over a selection of the rule alone",
         [](NoteTextView& v) {
             // The letter must not end up in a paragraph of kind rule. The rule goes and "z" is
             // put at the start of the next paragraph, at 12, with the caret behind it at 13.
             placeCaret(v, start(v, 2) + 1, start(v, 2));
             QTest::keyClicks(&v, "z");
         },
         {{"Note", "title"}, {"before", "body"}, {"zafter", "heading"}, {object, "x"}, {"end", "body"}},
         13},
    };
    for (const Case& c : cases) {
        // Starts over for each case. The load empties the undo history, so the undo below can
        // reach back no further than this case's own edits.
        SetUp();
        c.act(view);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paragraphs(view), c.expected);
        EXPECT_EQ(view.textCursor().position(), c.caret);
        expectObjectsWhole(view);
        // One undo step brings everything back.
        undo();
        EXPECT_EQ(paragraphs(view).size(), 6);
        EXPECT_EQ(paragraphs(view)[2], (Paragraph{object, "rule"}));
        expectObjectsWhole(view);
    }
}

TEST_F(EditorView, ReturnAndTypingAroundObjects) {
    // The caret stands before the object's character. Return makes an empty body line above it,
    // and the caret goes down with the object.
    placeCaret(view, start(view, 4));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(paragraphs(view)[4], (Paragraph{"", "body"}));
    EXPECT_EQ(paragraphs(view)[5], (Paragraph{object, "x"}));
    EXPECT_EQ(view.textCursor().position(), start(view, 5));
    // Splitting a block normally copies its format to the new one. If the new line kept the x key,
    // the carried content would be saved twice.
    EXPECT_EQ(view.native().ops.count(DeltaOp(object + "\n", carried)), 1); // saved once

    // Typing on an object starts a new body line below it.
    placeCaret(view, start(view, 2) + 1);
    QTest::keyClicks(&view, "hi");
    EXPECT_EQ(paragraphs(view)[2], (Paragraph{object, "rule"}));
    EXPECT_EQ(paragraphs(view)[3], (Paragraph{"hi", "body"}));
    expectObjectsWhole(view);

    // Return after the object's character: an empty body line below.
    placeCaret(view, start(view, 6) + 1);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(paragraphs(view)[7], (Paragraph{"", "body"}));
    EXPECT_EQ(view.textCursor().position(), start(view, 7));
}

TEST_F(EditorView, JoiningParagraphsKeepsTheSecondOnesKeys) {
    // Backspace at the start of "before" would join it to the title line, which stays the title.
    placeCaret(view, start(view, 1));
    // The title is the exception to the joining rule: its keys win over those of the paragraph
    // that is joined to it.
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(paragraphs(view)[0], (Paragraph{"Notebefore", "title"}));
    EXPECT_EQ(view.blockAttrs(0), title);
    undo();

    view.load(NativeDoc{{line("Note", title), line("Head", {{"k", "heading"}}), line("body"), line(""),
                         line("item", {{"k", "bullet"}})},
                        std::nullopt});
    placeCaret(view, start(view, 2));
    QTest::keyClick(&view, Qt::Key_Backspace);
    // Between other paragraphs the second one's keys win, so the heading's text becomes part of a
    // body line.
    EXPECT_EQ(paragraphs(view)[1], (Paragraph{"Headbody", "body"}));
    undo();
    // Nothing follows to join: the heading stays a heading.
    placeCaret(view, end(view, 2));
    // The next line is empty, so this press just takes it away. The following press reaches "item"
    // and turns the joined line into a bullet.
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(paragraphs(view)[2], (Paragraph{"body", "body"}));
    placeCaret(view, end(view, 2));
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(paragraphs(view)[2], (Paragraph{"bodyitem", "bullet"}));
}

TEST_F(EditorView, AtomsAreOneUnitAndNeverExtendedByTyping) {
    const QString mention = R"({"type":"mention","attrs":{"label":"Ann"}})";
    view.load(NativeDoc{{line("Note", title), DeltaOp("Hi "), DeltaOp("Ann", {{"io", mention}}), line("!")},
                        std::nullopt});
    // The paragraph starts at 5 and "Hi " takes three characters, so the atom is the single
    // character at 8.
    const int atom = start(view, 1) + 3;
    placeCaret(view, atom + 1);
    QTest::keyClicks(&view, "xy");
    // The typed letters have no io key and merge with the "!" behind them. Had they taken over the
    // atom's format, they would have been saved as part of the mention.
    EXPECT_EQ(view.ops(), QList<DeltaOp>({line("Note", title), DeltaOp("Hi "),
                                          DeltaOp("Ann", {{"io", mention}}), line("xy!")}));
    // The caret's own format must be free of the atom as well, since the next typed letter would
    // take it over.
    EXPECT_FALSE(view.textCursor().charFormat().hasProperty(Prop::atom));

    // Backspace right after it removes the whole atom.
    placeCaret(view, atom + 1);
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.ops(), QList<DeltaOp>({line("Note", title), line("Hi xy!")}));
    undo();
    // A selection over part of the text and the atom goes in one.
    placeCaret(view, atom + 1, atom - 1);
    QTest::keyClicks(&view, "q");
    EXPECT_EQ(view.ops(), QList<DeltaOp>({line("Note", title), line("Hiqxy!")}));
}

TEST_F(EditorView, PastedTextIsPlainAndNeverHoldsObjectCharacters) {
    QSignalSpy levels(view.document(), &QTextDocument::undoCommandAdded);
    placeCaret(view, end(view, 1));
    // The carriage return and line feed together count as one line end, and the object character
    // is dropped, so three plain paragraphs come out.
    QApplication::clipboard()->setText("one\r\ntwo" + object + "\nthree");
    view.paste();
    EXPECT_EQ(paragraphs(view).mid(1, 3),
              QList<Paragraph>({{"beforeone", "body"}, {"two", "body"}, {"three", "body"}}));
    // Three paragraphs were added, yet the whole paste is one undo step.
    EXPECT_EQ(levels.count(), 1);
}

// An edit the wrapper did not make (here straight on the document, as a drag or another tool would) is
// settled from the event queue: the object character it pulled into a text paragraph goes.
TEST_F(EditorView, EditsFromElsewhereAreSettled) {
    QTextCursor outside(view.document());
    outside.setPosition(end(view, 1));
    // Deletes the separator after "before", which joins the rule's character to that text. A
    // cursor on the document goes past the view's own handling of keys.
    outside.deleteChar();
    QApplication::processEvents();
    expectObjectsWhole(view);
    EXPECT_EQ(paragraphs(view)[1], (Paragraph{"before", "body"}));
}

// Undoing a settle steps back over it for good: the state it fixed comes back and is not fixed again.
TEST_F(EditorView, UndoingASettleIsNeverStuck) {
    const QList<Paragraph> original = paragraphs(view);
    QTextCursor outside(view.document());
    outside.setPosition(end(view, 1));
    outside.deleteChar();
    QApplication::processEvents();
    expectObjectsWhole(view);
    undo();
    // Gives the view a chance to settle again, which it must not do: a new fix at this point would
    // be a new edit, and the next undo would take back that fix instead of the deletion.
    QApplication::processEvents();
    EXPECT_EQ(paragraphs(view)[1].text, "before" + object);
    // The first undo took back the settle. This one takes back the deletion itself.
    undo();
    QApplication::processEvents();
    EXPECT_EQ(paragraphs(view), original);
}

TEST_F(EditorView, CompositionLeavesTheDocumentAloneUntilItCommits) {
    QSignalSpy edits(&view, &NoteTextView::edited);
    // The caret is at 9 and the anchor at 6, around "efo".
    placeCaret(view, end(view, 1) - 2, start(view, 1) + 1); // "before" with "efo" selected
    // The selection makes room as the composition starts; the composition itself lives in the layout.
    QInputMethodEvent first(QStringLiteral("k"), {});
    QApplication::sendEvent(&view, &first);
    QApplication::processEvents();
    EXPECT_EQ(paragraphs(view)[1].text, "bre");
    // Removing the selection was a real edit and may have been reported. From here on the count
    // covers the composition and its commit.
    edits.clear();
    QInputMethodEvent more(QStringLiteral("ka"), {});
    QApplication::sendEvent(&view, &more);
    QApplication::processEvents();
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(paragraphs(view)[1].text, "bre");
    // The block keeps its looks around the composition, which is underlined.
    const QList<QTextLayout::FormatRange> looks = view.document()->findBlockByNumber(1).layout()->formats();
    // Three ranges: "b" at 0, the composed "ka" at 1 with length 2, and "re" from 3. The document
    // itself still holds "bre", so these positions exist in the layout alone.
    ASSERT_EQ(looks.size(), 3);
    EXPECT_EQ(looks[1].start, 1);
    EXPECT_EQ(looks[1].length, 2);
    EXPECT_EQ(looks[1].format.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(looks[2].start, 3);
    EXPECT_EQ(looks[2].format.font(), looks[0].format.font());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(&view, &commit);
    QApplication::processEvents();
    EXPECT_EQ(paragraphs(view)[1].text, "bかre");
    // The whole composition gives one report, made when the text is committed.
    EXPECT_EQ(edits.count(), 1);
}

TEST_F(EditorView, ThemeColoursTheSelectionAndEveryParagraph) {
    QSignalSpy edits(&view, &NoteTextView::edited);
    view.setTheme(ThemeID::ink);
    // The selection colour is the theme's accent at a strength that differs by theme: 0.32 for ink
    // and 0.24 for sepia.
    EXPECT_EQ(view.palette().color(QPalette::Highlight),
              paletteColor(ThemeID(ThemeID::ink).palette().accent, 0.32));
    const QTextBlock body = view.document()->findBlockByNumber(5);
    // The colour is read from the layout's formats and not from the document's. Colours kept there
    // change without an edit to the document.
    EXPECT_EQ(body.layout()->formats().first().format.foreground().color(),
              paletteColor(ThemeID(ThemeID::ink).palette().ink));
    // A second change shows that the new colours replace those of the theme before and not just
    // the ones set at loading.
    view.setTheme(ThemeID::sepia);
    EXPECT_EQ(view.palette().color(QPalette::Highlight),
              paletteColor(ThemeID(ThemeID::sepia).palette().accent, 0.24));
    EXPECT_EQ(body.layout()->formats().first().format.foreground().color(),
              paletteColor(ThemeID(ThemeID::sepia).palette().ink));
    QApplication::processEvents();
    EXPECT_EQ(edits.count(), 0);
}

TEST_F(EditorView, ALinkShowsItsAddressAsATooltip) {
    view.load(NativeDoc{
        {line("Note", title), DeltaOp("see "), DeltaOp("here", {{"l", "https://example.org"}}), line(".")},
        std::nullopt});
    view.show();
    QApplication::processEvents();
    QTextCursor inside(view.document());
    // "see " takes four characters, so 6 lies in the middle of "here".
    inside.setPosition(start(view, 1) + 6);
    const QPoint point = view.cursorRect(inside).center();
    // cursorRect gives viewport coordinates, so the event goes to the viewport and the global
    // position is mapped from there.
    QHelpEvent help(QEvent::ToolTip, point, view.viewport()->mapToGlobal(point));
    QApplication::sendEvent(view.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "https://example.org");
}
