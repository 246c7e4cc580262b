/*
 * Checks the object that stands between a text view and whatever shows its state: the caret to
 * restore after a reload, the outline, the word count and the place reached by scrolling. A view
 * is handed over with setText, and the link must survive its deletion. The outline and the words
 * are worked out when read is called, and the scroll position when follow is called, so the tests
 * call these by hand after changing the text or the scroll bar. Scrolling to a heading relies on
 * the locations that the last read stored.
 */
#include "EditorLink.h"
#include "EditorTesting.h"
#include "QtPrint.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <QTextCursor>
#include <QTextEdit>
#include <cmath>
#include <gtest/gtest.h>

TEST(EditorLink, ReloadRemembersTheCaretAndBumpsTheEpoch) {
    EditorLink link;
    QSignalSpy changed(&link, &EditorLink::changed);

    // Reloading without a view is allowed: the selection is empty at 0, and the epoch and the
    // signal still go forward.
    link.reload(); // no editor on screen
    EXPECT_EQ(link.selection(), (EditorLink::Range{0, 0}));
    EXPECT_EQ(link.epoch(), 1);
    EXPECT_EQ(changed.count(), 1);

    auto* view = new QTextEdit;
    view->setPlainText("Title\nsome body text");
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(8);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    link.setText(view);
    link.reload();
    // The range is a start and a length, so a selection from 8 to 12 is stored as 8 and 4.
    EXPECT_EQ(link.selection(), (EditorLink::Range{8, 4}));
    EXPECT_EQ(link.epoch(), 2);

    delete view; // the link never keeps the view alive
    EXPECT_EQ(link.text(), nullptr);
    link.reload();
    // The range 8, 4 from the reload before must not linger once the view is gone.
    EXPECT_EQ(link.selection(), (EditorLink::Range{0, 0}));
    EXPECT_EQ(link.epoch(), 3);
}

TEST(EditorLink, EqualValuesNotifyNobody) {
    EditorLink link;
    QSignalSpy changed(&link, &EditorLink::changed);
    // These three are the values a new link starts with, so setting them changes nothing.
    link.setStatus(EditorLink::Status::saved);
    link.setLoadedJSON(std::nullopt);
    link.setHeadings({});
    EXPECT_EQ(changed.count(), 0);
    link.setStatus(EditorLink::Status::saving);
    link.setLoadedJSON(QString("{}"));
    link.setLoadedJSON(QString("{}"));
    // One signal for the status and one for the first JSON text. The second, equal text adds none.
    EXPECT_EQ(changed.count(), 2);
}

namespace {

using namespace EditorTesting;

// Shows a small view and connects it to a link. The link is declared after the view and so is
// destroyed first, while its view still exists.
class EditorLinkReading : public testing::Test {
protected:
    void SetUp() override {
        view.resize(700, 300);
        view.show();
        link.setText(&view);
    }

    NoteTextView view;
    EditorLink link;
};

} // namespace

TEST_F(EditorLinkReading, OutlineLeavesTheTitleLineOutAndKnowsItsLevels) {
    struct Case {
        const char* name;
        QList<Para> lines;
        QList<EditorLink::Heading> headings; // locations filled in below from the paragraph numbers
        QList<int> paragraphs;
        int words;
    };
    // The numbers in each heading are its place in the outline, its level and a location filled in
    // later. The levels follow the kind: title 1, heading 2, subheading 3, h4 4. Text is trimmed.
    // An empty heading is left out, but one made of spaces is listed with empty text. A heading1
    // line is not listed, although its words count, and a title line after the first is.
    const Case cases[] = {
        {"only the title", {{"Title words here", title}}, {}, {}, 0},
        {"heading and h4",
         {{"T", title}, {"Intro", {{"k", "heading"}}}, {"text", {}}, {"  Deep\t", {{"k", "h4"}}}},
         {{0, "Intro", 2, 0}, {1, "Deep", 4, 0}},
         {1, 3},
         3},
        {"a level-1 look, an empty heading, a heading of spaces, a later title line",
         {{"T", title},
          {"big", {{"k", "heading1"}}},
          {"", {{"k", "subheading"}}},
          {"   ", {{"k", "subheading"}}},
          {"Again", {{"k", "title"}}}},
         {{0, "", 3, 0}, {1, "Again", 1, 0}},
         {3, 4},
         2},
        {"words split by spaces and line breaks",
         {{"T", title}, {"one  two\u2028three", {}}, {"   ", {}}},
         {},
         {},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.load(doc(c.lines));
        link.read();
        QList<EditorLink::Heading> expected = c.headings;
        for (int i = 0; i < expected.size(); ++i)
            expected[i].location = start(view, c.paragraphs[i]);
        EXPECT_EQ(link.headings().size(), expected.size());
        // Uses the shorter of the two lists, so a wrong count fails the check above without
        // reading past the end.
        for (int i = 0; i < qMin(expected.size(), link.headings().size()); ++i) {
            EXPECT_EQ(link.headings()[i].text, expected[i].text);
            EXPECT_EQ(link.headings()[i], expected[i]);
        }
        EXPECT_EQ(link.words(), c.words);
    }
    // An inline atom between spaces is a word.
    const QString mention = R"({"type":"mention","attrs":{"label":"Ann"}})";
    view.load(NativeDoc{{line("T", title), DeltaOp("a "), DeltaOp("Ann", {{"io", mention}}), line(" b")},
                        std::nullopt});
    link.read();
    // The atom's single character counts as a word between "a" and "b", which makes three. The
    // title line is not counted.
    EXPECT_EQ(link.words(), 3);
}

TEST_F(EditorLinkReading, FollowingTheScrollAndScrollingToAHeading) {
    QList<Para> lines{{"Title", title}};
    // Three headings with twenty lines each make the text much taller than the window, so there is
    // room to scroll.
    for (int h = 0; h < 3; ++h) {
        lines.append({QStringLiteral("Part %1").arg(h), {{"k", "heading"}}});
        for (int i = 0; i < 20; ++i)
            lines.append({QStringLiteral("line %1").arg(i), {}});
    }
    view.load(doc(lines));
    link.read();
    ASSERT_EQ(link.headings().size(), 3);
    QScrollBar* bar = view.verticalScrollBar();
    const auto exactTop = [&](int id) {
        const QTextBlock block = view.document()->findBlock(link.headings()[id].location);
        return view.document()->documentLayout()->blockBoundingRect(block).top();
    };
    // The scroll bar takes whole numbers while a block may start at a fraction, so the top is
    // rounded up. With a top of 500.4 this gives 501: at 421 the heading is 79.4 below the edge
    // and counts as reached, at 420 it is 80.4 and does not.
    const auto topOf = [&](int id) { return int(std::ceil(exactTop(id))); };
    EXPECT_FALSE(link.pastTitle());
    // The limit itself does not count: 70 is still at the title and 71 is past it.
    bar->setValue(70);
    link.follow();
    EXPECT_FALSE(link.pastTitle());
    bar->setValue(71);
    link.follow();
    EXPECT_TRUE(link.pastTitle());

    // A heading exactly 80 below the top is reached; one pixel further it is not.
    bar->setValue(topOf(1) - 80);
    link.follow();
    EXPECT_EQ(link.current(), 1);
    bar->setValue(topOf(1) - 81);
    link.follow();
    EXPECT_EQ(link.current(), 0);
    bar->setValue(0);
    link.follow();
    // At the very top the first heading is more than 80 below the edge, so there is no current
    // one.
    EXPECT_EQ(link.current(), std::nullopt);

    // The scroll is animated; a busy machine may take longer than its duration to finish it.
    link.scroll(link.headings()[2]);
    // The target leaves 24 above the heading, but the bar cannot go beyond its maximum, which
    // matters for a heading near the end.
    const int below = qMin(qRound(exactTop(2) - 24), bar->maximum());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == below; }, 5000)) << bar->value() << " " << below;
    // The caret goes to the heading as well, not just the scroll bar.
    EXPECT_EQ(view.textCursor().position(), link.headings()[2].location);
    // Close to the top it scrolls to the top.
    link.scroll(link.headings()[0]);
    const int top = qMax(0, qRound(exactTop(0) - 24));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == top; }, 5000)) << bar->value() << " " << top;

    // Without an editor, nothing happens.
    view.hide();
    link.setText(nullptr);
    link.read();
    link.follow();
    link.scroll(link.headings()[1]);
    // Reading without a view keeps the last outline and does not empty it, which is why
    // headings()[1] could still be used above.
    EXPECT_EQ(link.headings().size(), 3);
}
