// The account row, the account panel, the sync dot and the initials, driven through the account's observable
// fields.
#include "AccountPanel.h"
#include "AccountRow.h"
#include "AppFixture.h"
#include "Initials.h"
#include "Kit.h"
#include "Margin.h"
#include "SyncDot.h"
#include "When.h"
#include "Workspace.h"

#include <QTest>
#include <QVariantAnimation>

namespace {

// Puts the app's own Account into one state after another and checks what the row, the panel and
// the dot make of it. SetUp swaps the Workspace opener for one that records addresses, so a click
// that would open the browser only adds to `opened`. The pure functions, such as the status lines,
// take the time or the theme as an argument and are checked from tables. The widgets are mostly
// built first and read again after each change to the account, so their following of it is tested
// along with their texts.
class AccountViews : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Workspace::setOpener([this](const QUrl& url) { opened << url; });
    }
    void TearDown() override {
        // The opener captures this fixture. It is cleared first, because a later call would
        // otherwise append to a list that is gone.
        Workspace::setOpener({});
        AppFixture::TearDown();
    }
    Account& account() { return app->account(); }
    // Sets the person directly, without any sign-in taking place. An empty name is allowed and
    // makes the widgets fall back to the e-mail.
    void signInAs(const QString& name, const QString& email) {
        account().setPerson(Person{name, email, std::nullopt});
    }

    // Grows through a whole test and is not emptied between steps, so an unchanged size means that
    // the last click opened nothing.
    QList<QUrl> opened;
};

} // namespace

TEST(Initials, FirstLettersOfTheFirstTwoWords) {
    // A name without a word gives V, a single word gives one letter, and spaces around or between
    // words do not count. The accented e and the emoji each take two UTF-16 units, so taking just
    // the first unit of a word would split them.
    const struct {
        const char* name;
        const char* letters;
    } cases[] = {
        {"Alpha Beta Gamma", "AB"},
        {"ada", "A"},
        {"   ", "V"},
        {"", "V"},
        {"  grace   hopper ", "GH"},
        {"e\u0301cole normale", "E\u0301N"}, // a letter with its mark is one
        {"سارة علي", "سع"},
        {"\U0001F600 smile", "\U0001F600S"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Initials::letters(QString::fromUtf8(c.name)), QString::fromUtf8(c.letters)) << c.name;
}

TEST_F(AccountViews, StatusTextsFollowTheSyncState) {
    // A fixed time, handed to both functions, keeps the age in the text independent of the real
    // clock.
    const double now = 1'700'000'000'000;
    const QDateTime halfAMinuteAgo = QDateTime::fromMSecsSinceEpoch(qint64(now) - 30'000);
    // The panel says more than the row: for a failure with PLAN_LIMIT the row stops at "Sync
    // paused" and the panel adds the reason. Idle without a last sync is plain "Synced"; with one
    // 30,000 ms ago the age follows, taken from When::ago so that its wording is not fixed here.
    const struct {
        Account::SyncState state;
        std::optional<QDateTime> lastSync;
        QString row;
        QString panel;
    } cases[] = {
        {Account::SyncState::syncing(), std::nullopt, "Syncing", "Syncing"},
        {Account::SyncState::offline(), std::nullopt, "Offline. Changes wait on this computer.",
         "Offline. Changes wait on this computer and go when you are back."},
        {Account::SyncState::failed("PLAN_LIMIT"), std::nullopt, "Sync paused", "Sync paused: PLAN_LIMIT"},
        {Account::SyncState::idle(), std::nullopt, "Synced", "Synced"},
        {Account::SyncState::idle(), halfAMinuteAgo, "Synced " + When::ago(now - 30'000, now),
         "Synced " + When::ago(now - 30'000, now)},
    };
    for (const auto& c : cases) {
        account().setSync(c.state);
        // Set in every round, also to nullopt, so that no time is left over from the case before.
        account().setLastSync(c.lastSync);
        EXPECT_EQ(AccountRow::syncLine(account(), now), c.row);
        EXPECT_EQ(AccountPanel::state(account(), now), c.panel);
    }
    // syncLine is given no language, so it has to pick up this change by itself. The English
    // sentence serves as the key to the Arabic one.
    app->setLang(Lang::ar);
    account().setSync(Account::SyncState::offline());
    EXPECT_EQ(AccountRow::syncLine(account(), now),
              Strings::text("Offline. Changes wait on this computer.", Lang::ar));
}

TEST_F(AccountViews, TheRowInvitesToSignInAndOpensTheSettings) {
    AccountRow row(*app);
    EXPECT_EQ(row.title(), "Sign in");
    EXPECT_EQ(row.detail(), "Sync your notes everywhere");
    // The qualified call asks for the widget's real height, whatever AccountRow itself may declare
    // under that name.
    EXPECT_EQ(row.QWidget::height(), 46);

    // Signed out and idle: the browser opens, then the settings page.
    QTest::mouseClick(&row, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(account().phase(), Account::Phase::waiting());
    EXPECT_EQ(app->router().route(), Route::settings());

    // While a sign-in is under way (or failed), only the settings page.
    for (const Account::Phase& phase :
         {Account::Phase::waiting(), Account::Phase::finishing(), Account::Phase::failed("No.")}) {
        // The click before left the router on the settings. Going home first proves that this
        // click leads there.
        app->router().go(Route::home());
        account().setPhase(phase);
        QTest::mouseClick(&row, Qt::LeftButton);
        // Still the one address from the first click: a sign-in already begun or failed is not
        // started again from the row.
        EXPECT_EQ(opened.size(), 1);
        EXPECT_EQ(app->router().route(), Route::settings());
    }

    // Signed in: the name (or the e-mail when there is none) and the state.
    signInAs("", "ada@example.com");
    account().setSync(Account::SyncState::syncing());
    EXPECT_EQ(row.title(), "ada@example.com");
    EXPECT_EQ(row.detail(), "Syncing");
    signInAs("Ada Lovelace", "ada@example.com");
    EXPECT_EQ(row.title(), "Ada Lovelace");
    const auto* avatar = row.findChild<Initials*>();
    // An assertion that ends the test, since the next lines use the pointer.
    ASSERT_TRUE(avatar);
    EXPECT_EQ(Initials::letters(avatar->name()), "AL");
    EXPECT_EQ(avatar->diameter(), 26);
    ASSERT_TRUE(row.findChild<SyncDot*>());
    EXPECT_EQ(row.findChild<SyncDot*>()->state(), Account::SyncState::syncing());
}

TEST_F(AccountViews, TheMarginCarriesTheRowInItsAccountSlot) {
    Margin margin(*app);
    // The slot is found by its object name, so renaming it in the margin breaks this lookup; the
    // row inside is found by its type.
    const QWidget* slot = margin.findChild<QWidget*>("accountSlot");
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->findChild<AccountRow*>());
}

TEST_F(AccountViews, ThePanelShowsEachStepOfSigningIn) {
    AccountPanel panel(*app);
    panel.show();
    // The host comes from the built-in endpoints, so the sentence follows when the site's address
    // changes.
    const QString sentence = QStringLiteral("Velna opens ") + Endpoints::builtIn().site.host() +
                             QStringLiteral(" in your browser to sign you in, then comes back here.");
    // The whole list is compared, here and below: a text that is missing, extra or in another
    // place fails the test. Button labels count as texts.
    EXPECT_EQ(panel.shownTexts(), (QStringList{"Sign in", sentence}));

    QTest::mouseClick(panel.signInButton(), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(panel.shownTexts(),
              (QStringList{"Finish signing in in your browser. Velna opens again on its own.",
                           "Open the browser again", "Cancel"}));
    QTest::mouseClick(panel.reopenButton(), Qt::LeftButton);
    // Opening the browser again adds a second address while the same sign-in goes on waiting.
    EXPECT_EQ(opened.size(), 2);
    QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
    // Cancelling must drop the pending sign-in itself, not only bring the first texts back.
    EXPECT_EQ(account().pending(), std::nullopt);
    EXPECT_EQ(panel.shownTexts(), (QStringList{"Sign in", sentence}));

    // The last two phases are set by hand, as no browser ever comes back to finish the sign-in.
    account().setPhase(Account::Phase::finishing());
    EXPECT_EQ(panel.shownTexts(), QStringList{"Signing in"});
    account().setPhase(Account::Phase::failed("Signing in did not finish. Try again."));
    // The failure stands above the usual invitation, so the person can start over from the same
    // place.
    EXPECT_EQ(panel.shownTexts(),
              (QStringList{"Signing in did not finish. Try again.", "Sign in", sentence}));
}

TEST_F(AccountViews, ThePanelOfASignedInPerson) {
    AccountPanel panel(*app);
    panel.show();
    signInAs("Ada Lovelace", "ada@example.com");
    EXPECT_EQ(panel.shownTexts(), (QStringList{"Ada Lovelace", "ada@example.com", "Synced", "Sync now",
                                               "Manage account", "Sign out"}));
    EXPECT_TRUE(panel.syncButton()->isEnabled());
    account().setSync(Account::SyncState::syncing());
    // The button is off while a sync runs, so a second one cannot be asked for from here.
    EXPECT_FALSE(panel.syncButton()->isEnabled());

    // No name: the e-mail is the title, and not repeated under it.
    signInAs("", "ada@example.com");
    EXPECT_EQ(panel.shownTexts().first(), "ada@example.com");
    EXPECT_EQ(panel.shownTexts().count("ada@example.com"), 1);

    QTest::mouseClick(panel.manageButton(), Qt::LeftButton);
    // Must hold before opened[0] is read. Only the path is compared after that, not the host.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), "/workspace/settings");

    // While signing out the third button says so and cannot be clicked; Manage account still can.
    QTest::mouseClick(panel.signOutButton(), Qt::LeftButton);
    // Read right after the click, while the sign-out is still under way; the wait below lets it
    // end.
    EXPECT_TRUE(panel.leaving());
    EXPECT_EQ(panel.signOutButton()->text(), "Signing out");
    EXPECT_FALSE(panel.signOutButton()->isEnabled());
    EXPECT_TRUE(panel.manageButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.leaving(); }));
    // The person is gone once leaving() is false, and the panel is back at its invitation without
    // being rebuilt.
    EXPECT_EQ(account().person(), std::nullopt);
    EXPECT_EQ(panel.shownTexts().first(), "Sign in");
}

TEST_F(AccountViews, TheDotTellsTheStateByColour) {
    // Syncing and offline are compared with the theme's own accent and ink3, idle and failed with
    // literal colours.
    const Tokens paper;
    EXPECT_EQ(SyncDot::fill(Account::SyncState::Kind::idle, paper), QColor(0x4F, 0x9D, 0x69));
    EXPECT_EQ(SyncDot::fill(Account::SyncState::Kind::syncing, paper), paper.accent());
    EXPECT_EQ(SyncDot::fill(Account::SyncState::Kind::offline, paper), paper.ink3());
    EXPECT_EQ(SyncDot::fill(Account::SyncState::Kind::failed, paper), QColor(0xC2, 0x55, 0x3D));

    SyncDot dot(Account::SyncState::syncing());
    EXPECT_EQ(dot.size(), QSize(7, 7));
    dot.show();
    QTest::qWait(400); // it breathes while syncing
    // One breath takes 1400 ms, as the next test shows, so after about 400 ms the dot is well on
    // its way out. The opacity must have left 1 but may not go below 0.35.
    EXPECT_LT(dot.opacity(), 1);
    EXPECT_GE(dot.opacity(), 0.35);
    dot.setState(Account::SyncState::idle());
    // Leaving the syncing state restores full opacity at once, without waiting for the breath to
    // end.
    EXPECT_EQ(dot.opacity(), 1);
}

TEST_F(AccountViews, TheDotBreathesAsAnEasedAnimationOutAndBackWould) {
    // The breath drawn is the value of this animation at the same time, worked out without running one.
    QVariantAnimation pulse;
    pulse.setStartValue(0.0);
    pulse.setKeyValueAt(0.5, 1.0);
    pulse.setEndValue(0.0);
    pulse.setDuration(1400);
    // The curve bends the progress over the whole loop, not over each half. At 350 ms a progress
    // of 0.25 becomes about 0.146, and the key frames, which reach 1 at 0.5, turn that into about
    // 0.29.
    pulse.setEasingCurve(QEasingCurve::InOutSine);
    // Endless looping makes times past 1400 wrap: 2100 ms is 700 ms into the second loop, so the
    // value is 1 again.
    pulse.setLoopCount(-1);
    // The times crowd around the start, the turn at 700 and the end at 1400, where an error of one
    // millisecond would show. 9876 falls 76 ms into the eighth loop.
    for (const int ms : {0, 1, 120, 349, 350, 400, 699, 700, 701, 1050, 1399, 1400, 1401, 2100, 2799, 9876}) {
        pulse.setCurrentTime(ms);
        EXPECT_NEAR(SyncDot::breath(ms), pulse.currentValue().toReal(), 1e-9) << ms;
    }
}

TEST_F(AccountViews, ThePanelCountsTheChangesTheAccountRefused) {
    for (const char* id : {"a", "b"}) {
        Folder folder;
        folder.id = id;
        folder.name = id;
        folder.rank = "a";
        // These puts leave the entries in the outbox that the next loop reads and holds.
        store->put(folder, std::nullopt, true);
    }
    // Each of the two entries is held with a reason, which gives the "2 changes" expected below.
    for (const Store::OutboxEntry& entry : store->outbox(10))
        store->hold({entry.seq}, "PLAN_LIMIT");
    // The refusals are in the store before the account is attached and the panel built, so this
    // tests a count found at the start, not one that arrives later.
    account().attach(*library);
    AccountPanel panel(*app);
    panel.show();
    signInAs("Ada Lovelace", "ada@example.com");
    EXPECT_TRUE(panel.shownTexts().contains(
        "2 changes were not accepted by your account. They wait on this computer."));
    // Giving them up is offered only once a sign-out was refused for them.
    EXPECT_FALSE(panel.discardButton()->isVisible());
}
