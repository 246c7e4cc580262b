// The home page: the greeting by the hour, the note to continue and the recent notes, the first run of an
// empty library, the card's preview lines, and today's cards in their three states.
#include "CardPeek.h"
#include "HomePage.h"
#include "HomeParts.h"
#include "Markdown.h"
#include "NoteLine.h"
#include "PageFixture.h"
#include "When.h"

#include <QDateTime>

using HomePageTest = PageFixture;

namespace {
// Reduces a list to its ids in the same order, so one comparison of two lists checks which notes
// are there and how they are ordered.
QStringList ids(const QList<Note>& notes) {
    QStringList out;
    for (const Note& n : notes)
        out << n.id;
    return out;
}
} // namespace

// The cases stand on both sides of each change: 4:59 and 5:00, 11:59 and 12:00, 16:59 and 17:00.
// Evening runs past midnight, so 23:59 and 0:00 must greet alike.
TEST_F(HomePageTest, GreetsByTheHour) {
    struct Case {
        int hour, minute;
        const char* greeting;
    };
    const Case cases[] = {
        {4, 59, "Good evening"},   {5, 0, "Good morning"},     {11, 59, "Good morning"},
        {12, 0, "Good afternoon"}, {16, 59, "Good afternoon"}, {17, 0, "Good evening"},
        {0, 0, "Good evening"},    {23, 59, "Good evening"},
    };
    for (const Case& c : cases) {
        // A QDateTime built from a date and a time is in local time, so the hours in the table are
        // local hours whatever the machine's time zone. The clock is set before the page is shown,
        // because the greeting is checked for that moment.
        clock = double(QDateTime(QDate(2024, 3, 5), QTime(c.hour, c.minute)).toMSecsSinceEpoch());
        auto& home = show<HomePage>();
        EXPECT_EQ(home.head()->titleView()->text(), c.greeting) << c.hour << ":" << c.minute;
        EXPECT_EQ(home.head()->above(), When::today());
    }
    app->setLang(Lang::ar);
    clock = double(QDateTime(QDate(2024, 3, 5), QTime(9, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(show<HomePage>().head()->titleView()->text(), Strings::text("Good morning", Lang::ar));
}

// Nine notes give the order 2 (pinned), 8, 7, 6, 5, 4, 3, 1, 0. Note 8 goes to the card as the
// first one not pinned, and the next seven rows are 2, 7, 6, 5, 4, 3, 1, so note 0 falls off the
// end.
TEST_F(HomePageTest, ContinuesTheLatestUnpinnedNoteAndListsSevenMore) {
    QList<Note> notes;
    for (int i = 0; i < 9; ++i) {
        // Each note gets a later time than the one before; with equal times the order checked
        // below would not be settled by the edits.
        clock += 1000;
        notes << titled(QStringLiteral("Note %1").arg(i));
    }
    library->togglePin(notes[2].id); // edited last, pinned: first in the list
    auto& home = show<HomePage>();
    EXPECT_EQ(home.continueNoteId(), notes[8].id);
    EXPECT_EQ(home.continueCard()->note().id, notes[8].id);
    const QList<Note> recent = home.recentList()->notes();
    ASSERT_EQ(recent.size(), 7);
    EXPECT_EQ(recent.first().id, notes[2].id);
    EXPECT_EQ(recent.last().id, notes[1].id);
    EXPECT_TRUE(shown(home.recentList()));
    EXPECT_FALSE(shown(home.firstRun()));
    // With room for both, today's cards stand beside the card, not under it.
    const QRect card(home.continueCard()->mapTo(&home, QPoint()), home.continueCard()->size());
    // Both rectangles are mapped into the page's coordinates, since the two widgets need not share
    // a parent and their own positions could not be compared.
    const QRect today(home.today()->mapTo(&home, QPoint()), home.today()->size());
    // QRect::right() is the last pixel inside the card, so a gap of 56 empty pixels would put the
    // left edge at right() + 57; the check allows one pixel less.
    EXPECT_GE(today.left(), card.right() + 56) << card.right() << " " << today.left();
    EXPECT_LT(today.top(), card.bottom());

    // The card and the link open the note; a recent row opens its own.
    QTest::mouseClick(home.continueCard(), Qt::LeftButton);
    EXPECT_EQ(app->router().route(), Route::note(notes[8].id));
    // The click above left the home page, so the route goes back and the page is shown anew before
    // the row is tried.
    app->router().go(Route::home());
    auto& again = show<HomePage>();
    NoteListView* list = again.recentList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(notes[5].id).center());
    EXPECT_EQ(app->router().route(), Route::note(notes[5].id));
}

// With every note pinned there is no unpinned one to prefer, and the card falls back to the head
// of the list. The note on the card is left out of the recent rows. The same page stays open while
// the library changes, so the later checks also show that it follows those changes.
TEST_F(HomePageTest, EveryNotePinnedOrOnlyOne) {
    const Note a = titled("A");
    clock += 1000;
    const Note b = titled("B");
    library->togglePin(a.id);
    clock += 1000;
    library->togglePin(b.id);
    auto& home = show<HomePage>();
    EXPECT_EQ(home.continueNoteId(), b.id); // the first of the list, pinned or not
    EXPECT_EQ(ids(home.recentList()->notes()), QStringList{a.id});

    library->setDeleted(a.id, clock);
    EXPECT_EQ(home.continueNoteId(), b.id);
    EXPECT_FALSE(shown(home.recentGroup())); // no "Recent" heading for nothing
    EXPECT_TRUE(shown(home.continueCard()));

    // More pinned notes than the card and the recent rows show: the note to continue is still the first
    // one not pinned, however far down the list it is.
    const Note loose = titled("Loose");
    // Prepending keeps the newest pin first, as the page lists them. With B that makes ten pinned
    // notes ahead of "Loose", and the rows show Pinned 8 down to Pinned 2.
    QList<Note> pinned;
    for (int i = 0; i < 9; ++i) {
        clock += 1000;
        pinned.prepend(titled(QStringLiteral("Pinned %1").arg(i)));
        library->togglePin(pinned.first().id);
    }
    EXPECT_EQ(home.continueNoteId(), loose.id);
    EXPECT_EQ(ids(home.recentList()->notes()), ids(pinned.mid(0, 7)));
}

// Two notes exist, but neither counts: one is itself deleted, the other only lies in a folder that
// was trashed. A check of the note's own deleted mark alone would miss the second.
TEST_F(HomePageTest, FirstRunWhenNoNoteIsLiveOutsideDeletedFolders) {
    const Folder gone = *library->newFolder("Gone", std::nullopt);
    titled("Inside", gone.id);
    library->trash(gone.id);
    library->setDeleted(titled("Deleted").id, clock);
    auto& home = show<HomePage>();
    EXPECT_TRUE(shown(home.firstRun()));
    EXPECT_FALSE(shown(home.continueGroup()));
    EXPECT_EQ(home.continueNoteId(), std::nullopt);
    EXPECT_TRUE(shown(home.today()));
    EXPECT_TRUE(paintedText(home).contains("Room for the margins."));

    QTest::mouseClick(home.firstRun()->newNoteButton(), Qt::LeftButton);
    // An assertion rather than an expectation: the next line takes the id from the route and
    // dereferences the note found by it, which makes sense only on a note's route.
    ASSERT_EQ(app->router().route().kind(), Route::Kind::note);
    EXPECT_EQ(library->note(app->router().route().id())->folderId, std::nullopt);
}

// Blank lines are dropped before the cut to four, so of six lines "six" is lost and "five" is
// kept. The last line fades to 0.45 only from three lines up; one or two lines stay fully opaque.
TEST_F(HomePageTest, PreviewLinesAndTitles) {
    EXPECT_EQ(ContinueCard::previewLines("one\n\nthree\nfour\nfive\nsix"),
              (QStringList{"one", "three", "four", "five"}));
    EXPECT_EQ(ContinueCard::previewLines(""), QStringList());
    const std::vector<std::pair<qsizetype, std::vector<qreal>>> fades{
        {1, {1}}, {2, {1, 1}}, {3, {1, 1, 0.45}}, {4, {1, 1, 1, 0.45}}};
    for (const auto& [count, expected] : fades)
        for (qsizetype i = 0; i < count; ++i)
            EXPECT_EQ(ContinueCard::lineOpacity(i, count), expected[size_t(i)]) << count << " " << i;

    Note untitled;
    auto& home = show<HomePage>();
    // The note is stored after the page was shown, so the card has to pick it up without being
    // built again.
    stored(untitled);
    const QString painted = paintedText(*home.continueCard());
    EXPECT_TRUE(painted.contains("Untitled"));
    EXPECT_TRUE(painted.contains("Nothing written yet."));

    Note written;
    written.title = QStringLiteral("Plan");
    written.preview = QStringLiteral("First line\nSecond line");
    // The later time makes the written note the latest one, and it takes the card over from the
    // untitled note.
    clock += 1000;
    stored(written);
    const QString card = paintedText(*home.continueCard());
    EXPECT_TRUE(card.contains("Plan"));
    EXPECT_TRUE(card.contains("Second line"));
    EXPECT_FALSE(card.contains("Nothing written yet."));
}

// The first argument of stateFor counts the due cards, the second all live ones: none at all gives
// the sample, live but none due rests, and one due card is enough for due. The rest of the test
// reaches each state through the library with the page open.
TEST_F(HomePageTest, TodayCardsInTheirThreeStates) {
    EXPECT_EQ(TodayCards::stateFor(0, 0), TodayCards::State::sample);
    EXPECT_EQ(TodayCards::stateFor(0, 3), TodayCards::State::resting);
    EXPECT_EQ(TodayCards::stateFor(2, 3), TodayCards::State::due);

    auto& home = show<HomePage>();
    TodayCards* today = home.today();
    EXPECT_EQ(today->state(), TodayCards::State::sample);
    EXPECT_EQ(today->peek()->front(), "What makes the cell's energy?");
    EXPECT_EQ(today->link()->text(), "Open flashcards");

    // A card whose note is in the trash is not live.
    const Note n = titled("Cells");
    library->save(n.id, "Cells", Markdown::toDoc("Powerhouse :: Mitochondria").body);
    ASSERT_EQ(library->makeCards(n.id), 1);
    EXPECT_EQ(today->state(), TodayCards::State::due);
    // The state falls to sample and not to resting, so the card of a deleted note is missing from
    // the live count as well as from the due count.
    library->setDeleted(n.id, clock);
    EXPECT_EQ(today->state(), TodayCards::State::sample);

    const Flashcard one = *library->addCard("Front one", "Back one", std::nullopt);
    clock += 1000;
    const Flashcard two = *library->addCard("Front two", "Back two", std::nullopt);
    EXPECT_EQ(today->state(), TodayCards::State::due);
    EXPECT_EQ(today->dueCount(), 2);
    EXPECT_EQ(today->link()->text(), "Study 2 cards");
    EXPECT_EQ(today->peek()->front(), "Front one");
    // Grading takes the first card out of the due ones: the count in the link drops from 2 to 1,
    // its wording turns singular, and the peek moves on to the second card.
    library->grade(one.id, Grade::easy, 3000);
    EXPECT_EQ(today->link()->text(), "Study 1 card");
    EXPECT_EQ(today->peek()->back(), "Back two");
    QTest::mouseClick(today->link(), Qt::LeftButton);
    EXPECT_EQ(app->router().route(), Route::review()); // all decks, not the flashcards page

    app->router().go(Route::home());
    auto& again = show<HomePage>();
    // With the last due card graded, two live cards remain and none is due, which is resting. The
    // link then leads to the flashcards page instead of the review.
    library->grade(two.id, Grade::easy, 3000);
    EXPECT_EQ(again.today()->state(), TodayCards::State::resting);
    EXPECT_EQ(again.today()->link()->text(), "Open flashcards");
    QTest::mouseClick(again.today()->link(), Qt::LeftButton);
    EXPECT_EQ(app->router().route(), Route::cards());
}

// The slot starts out as null, and its "Ask Dalo" text is painted only once a field is in it.
// Filling it leaves the note to continue as it was.
TEST_F(HomePageTest, TheAskFieldSlot) {
    const Note n = titled("Plan");
    auto& home = show<HomePage>();
    EXPECT_EQ(home.askField(), nullptr);
    EXPECT_FALSE(paintedText(home).contains("Ask Dalo"));
    auto* field = new QWidget;
    field->setFixedHeight(30);
    home.setAskField(field);
    settle();
    EXPECT_EQ(home.askField(), field);
    EXPECT_TRUE(shown(field));
    EXPECT_TRUE(paintedText(home).contains("Ask Dalo"));
    EXPECT_EQ(home.continueNoteId(), n.id);
}
