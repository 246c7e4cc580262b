// The settings page: the theme tiles and following the system, the language, what the library holds, the
// way to the library's file, the updates row with and without updates, and the account panel's slot.
#include "DockBadge.h"
#include "Endpoints.h"
#include "FakeUpdateFramework.h"
#include "PageFixture.h"
#include "SettingsPage.h"
#include "SettingsParts.h"
#include "Switch.h"
#include "TextBlock.h"
#include "Updater.h"
#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>

namespace {
// The desktop's file manager, as far as the page asks it anything.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Every call appends, so a repeated request would show up as an extra entry.
    QStringList shown;
public Q_SLOTS:
    // The object is registered with ExportScriptableSlots, so without Q_SCRIPTABLE the bus would
    // not offer this slot. The second argument is ignored.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};
} // namespace

// Each test shows a page over an updater, clicks its controls and reads back the app, the library
// or the framework. URLs the app would open are caught in `opened` instead of reaching a browser.
class SettingsPageTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        // The opener belongs to Workspace and not to this object, and it captures `this`. TearDown
        // therefore has to replace it before the fixture is destroyed.
        Workspace::setOpener([this](const QUrl& url) { opened << url; });
        // The badge label is static state too. Clearing it keeps a label left by an earlier test
        // out of the badge checks.
        DockBadge::setLabel(std::nullopt);
    }
    void TearDown() override {
        PageFixture::TearDown();
        Workspace::setOpener({});
    }

    SettingsPage& open(Updater& updater) { return show<SettingsPage>(updater); }

    // An updater with updates in this process, over a framework the test plays.
    std::unique_ptr<Updater> availableUpdater() {
        // The empty environment keeps the variables of the machine running the tests out of the
        // updater's decision.
        Updater::Setup setup;
        setup.feedPresent = true;
        setup.environment = QProcessEnvironment();
        // The updater takes ownership of the framework. `framework` only borrows it, so it may be
        // used after the updater has asked for one and while that updater lives.
        setup.makeFramework = [this](UpdateFramework::Delegate& delegate) {
            auto made = std::make_unique<FakeFramework>(delegate);
            framework = made.get();
            return made;
        };
        // Always active, so the outcome does not depend on which window has the focus.
        setup.isActive = [] { return true; };
        return std::make_unique<Updater>(setup);
    }

    // An updater without a feed, for the tests that are not about updating. The lambda is called
    // on the spot because the member needs a finished Setup to be constructed from.
    Updater none{[] {
        Updater::Setup setup;
        setup.feedPresent = false;
        return setup;
    }()};
    // Null until an updater from availableUpdater() asks for its framework.
    FakeFramework* framework = nullptr;
    QList<QUrl> opened;
};

TEST_F(SettingsPageTest, ThemeTilesAndFollowingTheSystem) {
    // No choice means following the system. With the system dark that gives ink, although no theme
    // is stored.
    app->setThemeChoice(std::nullopt);
    app->setSystemDark(true);
    auto& page = open(none);
    // Collects every lit tile rather than the first, so two tiles lit at once would fail the
    // comparison.
    const auto onTiles = [&] {
        QStringList on;
        for (ThemeTile* tile : page.themeTiles())
            if (tile->isOn()) on << tile->theme().rawValue();
        return on;
    };
    ASSERT_EQ(page.themeTiles().size(), 8);
    EXPECT_EQ(onTiles(), QStringList{"ink"});
    EXPECT_TRUE(page.followSystem()->isChecked());

    // Off keeps what the window shows.
    QTest::mouseClick(page.followSystem(), Qt::LeftButton);
    EXPECT_EQ(app->themeChoice(), ThemeID::ink);
    EXPECT_FALSE(page.followSystem()->isChecked());

    // Picking a tile stores that theme and leaves following off.
    QTest::mouseClick(page.themeTiles()[1], Qt::LeftButton);
    EXPECT_EQ(app->themeChoice(), ThemeID::sepia);
    EXPECT_EQ(onTiles(), QStringList{"sepia"});
    EXPECT_FALSE(page.followSystem()->isChecked());

    // Following again drops the stored sepia. The system is still dark, so ink lights up once
    // more.
    QTest::mouseClick(page.followSystem(), Qt::LeftButton);
    EXPECT_EQ(app->themeChoice(), std::nullopt);
    EXPECT_EQ(onTiles(), QStringList{"ink"});
}

TEST_F(SettingsPageTest, LanguageButtonsKeepTheirOwnNames) {
    auto& page = open(none);
    // An assertion, because the buttons are indexed below: 0 is English, 1 is Arabic.
    ASSERT_EQ(page.languageButtons().size(), 2);
    EXPECT_TRUE(page.languageButtons()[0]->isCurrent());
    QTest::mouseClick(page.languageButtons()[1], Qt::LeftButton);
    EXPECT_EQ(app->lang(), Lang::ar);
    EXPECT_TRUE(page.languageButtons()[1]->isCurrent());
    EXPECT_EQ(page.languageButtons()[0]->text(), "English");
    EXPECT_EQ(page.languageButtons()[1]->text(), QString::fromUtf8("العربية"));
    // The page was opened in English and is still the same object, so it has to reword itself when
    // the language changes.
    EXPECT_EQ(page.counts()->text(), Strings::text("%d notes, %d folders, %d cards", Lang::ar, {0, 0, 0}));
    EXPECT_EQ(page.showInFileManager()->text(), Strings::text("Show in File Manager", Lang::ar));
}

TEST_F(SettingsPageTest, CountsLeaveOutEverythingDeleted) {
    auto& page = open(none);
    // The page is open before anything is added, so the last check also shows that it follows
    // changes in the library.
    EXPECT_EQ(page.counts()->text(), "0 notes, 0 folders, 0 cards");

    const Folder kept = *library->newFolder("Kept", std::nullopt);
    const Folder gone = *library->newFolder("Gone", std::nullopt);
    titled("Live");
    titled("In kept", kept.id);
    titled("In gone", gone.id);
    const Note deleted = titled("Deleted");
    // Trashing the folder takes the note inside it out of the count as well.
    library->trash(gone.id);
    library->setDeleted(deleted.id, clock);
    library->addCard("Live card", "Back", std::nullopt);
    const Flashcard dropped = *library->addCard("Deleted card", "Back", std::nullopt);
    library->deleteCard(dropped.id);
    Flashcard orphan = *library->addCard("Card of a deleted note", "Back", std::nullopt);
    // This card is not deleted itself, only its note is. It is written straight to the store, past
    // the library, so the reload is needed before the library can see it.
    orphan.noteId = deleted.id;
    store->put(QList<Flashcard>{orphan}, false);
    library->reload(false);
    // Notes: "Live" and "In kept" remain of four. Folders: "Kept" of two. Cards: "Live card" of
    // three, since one was deleted and one hangs on a deleted note.
    EXPECT_EQ(page.counts()->text(), "2 notes, 1 folders, 1 cards");
}

TEST_F(SettingsPageTest, UpdatesWithoutAFeedOnlySayWhereTheyComeFrom) {
    auto& page = open(none);
    UpdatesRow* row = page.updates();
    EXPECT_TRUE(shown(row->sentence()));
    EXPECT_EQ(row->sentence()->text(), UpdatesRow::unavailableSentence());
    EXPECT_TRUE(UpdatesRow::unavailableSentence().startsWith("Updates come with the app from "));
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* control :
         {static_cast<QWidget*>(row->checkButton()), static_cast<QWidget*>(row->updateButton()),
          static_cast<QWidget*>(row->dailySwitch()), static_cast<QWidget*>(row->lastCheckLine())}) {
        EXPECT_FALSE(shown(control));
    }
    // Hidden and also disabled, so the controls are off even apart from their visibility.
    EXPECT_FALSE(row->checkButton()->isEnabled());
    EXPECT_FALSE(row->dailySwitch()->isEnabled());
    EXPECT_FALSE(paintedText(page).contains("Last checked"));
    EXPECT_EQ(SettingsPage::versionLine(Lang::en), "Velna 1.0.0");
}

TEST_F(SettingsPageTest, UpdatesWhenTheyAreHandledHere) {
    std::unique_ptr<Updater> updater = availableUpdater();
    auto& page = open(*updater);
    UpdatesRow* row = page.updates();
    EXPECT_FALSE(shown(row->sentence()));
    EXPECT_TRUE(shown(row->checkButton()));
    EXPECT_FALSE(row->checkButton()->isEnabled()); // until the framework says a check may start
    EXPECT_FALSE(shown(row->lastCheckLine()));     // no check has happened

    // Starting is what lets the framework allow checks. The wait of zero then runs the events
    // already queued, so that the row can take up the new state.
    updater->start();
    QTest::qWait(0);
    EXPECT_TRUE(row->checkButton()->isEnabled());
    EXPECT_FALSE(row->dailySwitch()->isChecked()); // read when the row was made
    QTest::mouseClick(row->checkButton(), Qt::LeftButton);
    EXPECT_EQ(framework->checks, 1);
    EXPECT_TRUE(shown(row->lastCheckLine()));
    EXPECT_EQ(row->lastCheckLine()->text(), "Last checked now");

    // An update a scheduled check found: the primary button names it; turning daily checks off drops it.
    QTest::mouseClick(row->dailySwitch(), Qt::LeftButton);
    EXPECT_TRUE(framework->automatic);
    framework->found("1.4.0", false);
    EXPECT_TRUE(shown(row->updateButton()));
    EXPECT_FALSE(shown(row->checkButton()));
    EXPECT_EQ(row->updateButton()->text(), "Update to 1.4.0");
    // The pending update is also shown as a count on the app's icon.
    EXPECT_EQ(DockBadge::label(), "1");
    QTest::mouseClick(row->dailySwitch(), Qt::LeftButton);
    EXPECT_FALSE(framework->automatic);
    // The updater, the badge and the row each showed the finding, and all three have to let go of
    // it together.
    EXPECT_EQ(updater->pendingVersion(), std::nullopt);
    EXPECT_EQ(DockBadge::label(), std::nullopt);
    EXPECT_TRUE(shown(row->checkButton()));
    EXPECT_EQ(row->checkButton()->text(), "Check for updates");
}

TEST_F(SettingsPageTest, ShowInFileManagerAsksTheFileManagerElseOpensTheFolder) {
    auto& page = open(none);
    const QString file = store->url().toLocalFile();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first, so the bus is only asked for the name when there is one. A
    // real file manager would answer the click itself, so in that case neither part below runs.
    const bool fileManagerRuns =
        bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.FileManager1");
    if (!fileManagerRuns) {
        QTest::mouseClick(page.showInFileManager(), Qt::LeftButton);
        // The fallback may come only after an attempt over the bus, hence the wait. The folder is
        // opened, not the file: /tmp/x/a.db would give /tmp/x.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
        EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).absolutePath())});
    }
    if (!bus.isConnected() || fileManagerRuns) return;

    // A file manager on the bus gets the file itself, and nothing else opens.
    opened.clear();
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    FileManager manager;
    // The object is registered before the name is claimed, so whoever sees the name can already
    // reach the object.
    ASSERT_TRUE(other.registerObject("/org/freedesktop/FileManager1", &manager,
                                     QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(other.registerService("org.freedesktop.FileManager1"));
    QTest::mouseClick(page.showInFileManager(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 5000));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    // Leaves time for a mistaken fallback to open the folder as well.
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());
    // Gives the name back, so that a later test does not find a file manager that is gone.
    other.unregisterService("org.freedesktop.FileManager1");
    QDBusConnection::disconnectFromBus("file-manager");
}

TEST_F(SettingsPageTest, LinksAndTheAccountSlot) {
    auto& page = open(none);
    ASSERT_EQ(page.links().size(), 3);
    const QUrl site = Endpoints::current().site;
    EXPECT_EQ(page.links()[0]->text(), site.host());
    QTest::mouseClick(page.links()[1], Qt::LeftButton);
    QTest::mouseClick(page.links()[2], Qt::LeftButton);
    // The outer parentheses keep the macro from splitting its argument at the comma inside the
    // braces. The order is that of the clicks.
    EXPECT_EQ(opened, (QList<QUrl>{Endpoints::append(site, "privacy"), Endpoints::append(site, "support")}));

    EXPECT_FALSE(paintedText(page).contains("Sign in to keep your notes"));
    auto* panel = new QWidget;
    // An empty widget has no size of its own, so it is given one to take up room in the slot.
    panel->setFixedSize(200, 40);
    page.setAccountPanel(panel);
    settle();
    EXPECT_TRUE(shown(panel));
    EXPECT_TRUE(paintedText(page).contains("Account"));
}

#include "test_settings_page.moc"
