/*
 * Runs lists of steps on a new router and compares the shown route and both history stacks, or the
 * number of changed signals, with a table. The step helpers wrap one router call each, to be run
 * later. Another test fills the history past its limit, and the last checks route equality and
 * hashing, on which the comparisons rest.
 */
#include "Router.h"

#include <QSet>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest prints a route in a failed comparison with this. It is found through the namespace of
// Route, so it stays out of the unnamed namespace below. Route::note("x") prints as note("x").
void PrintTo(const Route& route, std::ostream* out) {
    // Indexed by the number of the kind, so the order must match the enumeration, and a new kind
    // needs its name at the same place.
    static const char* names[] = {"home", "library", "cards", "deck", "review", "note", "trash", "settings"};
    *out << names[int(route.kind())];
    if (route.id()) *out << "(\"" << route.id()->toStdString() << "\")";
}

namespace {

using Step = std::function<void(Router&)>;
Step go(Route to) {
    return [to](Router& r) { r.go(to); };
}
Step back() {
    return [](Router& r) { r.goBack(); };
}
Step forward() {
    return [](Router& r) { r.goForward(); };
}
Step toggle(Route to) {
    return [to](Router& r) { r.toggle(to); };
}
// The fallback matters only when the shown page is gone and the back stack has nothing left to
// show.
Step leave(Route gone, Route fallback) {
    return [=](Router& r) { r.leave(gone, fallback); };
}

const Route home = Route::home();
const Route libF = Route::library("f");
const Route top = Route::library();
const Route noteX = Route::note("x");
const Route a = Route::note("a"), b = Route::deck("b"), c = Route::review("c");

// The steps start at home with both stacks empty. The newest entry of back is last: after go(a)
// and go(b) it is home, a.
struct Case {
    const char* name;
    std::vector<Step> steps;
    Route route;
    QList<Route> back;
    QList<Route> forward;
};

} // namespace

TEST(Router, SequencesLeaveTheExpectedHistory) {
    // In the row on equal neighbours, leave(home, libF) shows libF with no history, three go steps
    // make the back stack libF, noteX, libF, and leaving noteX takes out the middle entry. The two
    // libF entries now touch and both stay.
    const Case cases[] = {
        {"new router", {}, home, {}, {}},
        {"nothing to go back or forward to", {back(), forward(), toggle(home)}, home, {}, {}},
        {"go pushes the current page", {go(a), go(b)}, b, {home, a}, {}},
        {"go to the shown page changes nothing", {go(a), go(a)}, a, {home}, {}},
        {"go to the shown page keeps forward", {go(a), go(b), back(), go(a)}, a, {home}, {b}},
        {"back", {go(a), go(b), back()}, a, {home}, {b}},
        {"back then forward", {go(a), go(b), back(), forward()}, b, {home, a}, {}},
        {"go after back empties forward", {go(a), go(b), back(), go(c)}, c, {home, a}, {}},
        {"toggle shows", {toggle(Route::settings())}, Route::settings(), {home}, {}},
        {"toggle twice goes back",
         {toggle(Route::settings()), toggle(Route::settings())},
         home,
         {},
         {Route::settings()}},
        {"toggle of the shown page without history", {leave(home, top), toggle(top)}, top, {}, {}},
        {"leave the shown page takes the newest back entry",
         {go(libF), go(noteX), go(libF), go(noteX), leave(noteX, top)},
         libF,
         {home, libF},
         {}},
        {"leave keeps equal neighbours",
         {leave(home, libF), go(noteX), go(libF), go(home), leave(noteX, top)},
         home,
         {libF, libF},
         {}},
        {"leave the shown page without history shows the fallback",
         {leave(home, Route::cards())},
         Route::cards(),
         {},
         {}},
        {"leave prunes the forward stack",
         {go(a), go(b), go(c), back(), back(), leave(c, home)},
         a,
         {home},
         {b}},
        {"leave the shown page keeps forward", {go(a), go(b), back(), leave(a, top)}, home, {}, {b}},
        {"leave of a page seen nowhere", {go(a), leave(b, top)}, a, {home}, {}},
        {"no folder and the empty folder id differ",
         {go(top), go(Route::library("")), leave(Route::library(""), Route::cards())},
         top,
         {home},
         {}},
        {"review of all decks and of one deck differ",
         {go(Route::review()), go(Route::review("d")), back()},
         Route::review(),
         {home},
         {Route::review("d")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Router router;
        for (const Step& step : test.steps)
            step(router);
        EXPECT_EQ(router.route(), test.route);
        EXPECT_EQ(router.backStack(), test.back);
        EXPECT_EQ(router.forwardStack(), test.forward);
    }
}

// The 61 visits push home and notes 1 to 60, which is 61 entries, one more than the stack holds,
// so the oldest goes.
TEST(Router, HistoryHoldsAtMostSixtyRoutes) {
    Router router;
    for (int i = 1; i <= 61; ++i)
        router.go(Route::note(QString::number(i)));
    // Ends the test on a wrong size, because first() and last() need a list that is not empty.
    ASSERT_EQ(router.backStack().size(), Router::historyLimit);
    EXPECT_EQ(router.backStack().first(), Route::note("1")); // home was dropped
    EXPECT_EQ(router.backStack().last(), Route::note("60"));

    // Ten calls more than there are entries: going back at the end must change nothing.
    for (int i = 0; i < 70; ++i)
        router.goBack();
    EXPECT_EQ(router.route(), Route::note("1"));
    EXPECT_TRUE(router.backStack().isEmpty());
    EXPECT_EQ(router.forwardStack().size(), 60);
    for (int i = 0; i < 70; ++i)
        router.goForward();
    EXPECT_EQ(router.route(), Route::note("61"));
    EXPECT_EQ(router.backStack().size(), 60);
    EXPECT_TRUE(router.forwardStack().isEmpty());
}

TEST(Router, NotifiesOncePerRealChange) {
    struct Notify {
        const char* name;
        std::vector<Step> setup;
        Step step;
        int emitted;
    };
    // A changed stack counts as a change even when the route stays: after go(a) and go(b),
    // leave(a) still shows b but takes a out of the back stack, so one signal is due.
    const Notify cases[] = {
        {"go", {}, go(a), 1},
        {"go to the shown page", {go(a)}, go(a), 0},
        {"back with empty history", {}, back(), 0},
        {"forward with empty history", {go(a)}, forward(), 0},
        {"back", {go(a)}, back(), 1},
        {"forward", {go(a), back()}, forward(), 1},
        {"toggle of home on a new router", {}, toggle(home), 0},
        {"toggle back", {go(a)}, toggle(a), 1},
        {"leave of a page seen nowhere", {go(a)}, leave(b, top), 0},
        {"leave that only prunes", {go(a), go(b)}, leave(a, top), 1},
        {"leave of the shown page", {go(a)}, leave(a, top), 1},
        {"leave of the shown page that comes back to it", {go(a), go(b), go(a)}, leave(b, top), 1},
    };
    for (const Notify& test : cases) {
        SCOPED_TRACE(test.name);
        Router router;
        for (const Step& step : test.setup)
            step(router);
        // Attached after the setup, so the signals of the setup steps are not counted.
        QSignalSpy spy(&router, &Router::changed);
        test.step(router);
        EXPECT_EQ(spy.count(), test.emitted);
    }
}

TEST(Route, EqualityAndHashFollowCaseAndPayload) {
    EXPECT_EQ(Route(), Route::home());
    EXPECT_EQ(Route::deck("a"), Route::deck("a"));
    EXPECT_NE(Route::deck("a"), Route::deck("A"));
    EXPECT_NE(Route::deck("a"), Route::note("a"));
    EXPECT_NE(Route::library(), Route::library(""));
    EXPECT_NE(Route::review(), Route::review(""));
    EXPECT_NE(Route::library(), Route::review());
    EXPECT_EQ(qHash(Route::note("a"), 7), qHash(Route::note("a"), 7));

    // Eleven entries with library("f") twice, so ten remain. The id f under three kinds must not
    // merge them.
    const QSet<Route> set{Route::home(),       Route::library(), Route::library(""), Route::library("f"),
                          Route::library("f"), Route::cards(),   Route::deck("f"),   Route::review(),
                          Route::note("f"),    Route::trash(),   Route::settings()};
    EXPECT_EQ(set.size(), 10);
    EXPECT_TRUE(set.contains(Route::library("f")));
}
