// Requests from outside: note and auth links, continued activities, launcher requests, and the hand-over from
// a second start of the program to the running one.
#include "AppDelegate.h"
#include "AppFixture.h"
#include "LaunchRequest.h"
#include "Notifications.h"
#include "QtPrint.h"
#include "SingleInstance.h"
#include "UserActivity.h"
#include "VelnaApp.h"
#include "VelnaLinks.h"

#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <future>

namespace {

std::optional<QString> openNote(const Router& router) {
    if (router.route().kind() != Route::Kind::note) return std::nullopt;
    return router.route().id();
}

class Requests : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        note = library->newNote(std::nullopt, QStringLiteral("Plan"))->id;
        deleted = library->newNote(std::nullopt, QStringLiteral("Old"))->id;
        library->setDeleted(deleted, nowMs());
        scenes = std::make_unique<VelnaApp>(*app);
        scenes->delegate().willFinishLaunching(nullptr);
    }
    void TearDown() override {
        scenes.reset();
        AppFixture::TearDown();
    }
    // Back on the home page, so the next request's effect shows.
    void goHome() { app->router().go(Route::home()); }

    QString note, deleted;
    std::unique_ptr<VelnaApp> scenes;
};

} // namespace

TEST_F(Requests, LinksAreJudgedByHostAndOpenExistingNotesOnly) {
    struct Case {
        QString link;
        std::optional<QString> opens;
    };
    const Case cases[] = {
        {"velna://note/" + note, note},
        {"velna://note/" + note + "/extra", note},
        {"velna://note/" + deleted, deleted}, // Recently Deleted notes open too
        {"velna://note/", std::nullopt},
        {"velna://note", std::nullopt},
        {"velna://note/unknown", std::nullopt},
        {"velna://other/" + note, std::nullopt},
        {"velna:note/" + note, std::nullopt}, // no host
        {"velna://auth?code=1&state=2", std::nullopt},
        {"other://note/" + note, note}, // the scheme is not examined
    };
    for (const Case& c : cases) {
        goHome();
        int broughtForward = 0;
        VelnaLinks::open(*app, QUrl(c.link), [&] { ++broughtForward; });
        EXPECT_EQ(openNote(app->router()), c.opens) << c.link.toStdString();
        EXPECT_EQ(broughtForward, c.opens ? 1 : 0) << c.link.toStdString();
    }
}

TEST_F(Requests, ContinuedActivitiesOpenExistingNotes) {
    const QString noteType = UserActivity::noteType, noteKey = UserActivity::noteIdKey;
    const QString searchType = UserActivity::searchItemType, searchKey = UserActivity::searchItemIdKey;
    struct Case {
        QString type;
        QVariantMap userInfo;
        std::optional<QString> opens;
    };
    const Case cases[] = {
        {noteType, {{noteKey, note}}, note},
        {searchType, {{searchKey, note}}, note},
        {noteType, {{noteKey, deleted}}, deleted},
        {searchType, {{searchKey, "purged-since"}}, std::nullopt},
        {noteType, {{noteKey, 42}}, std::nullopt}, // not a text
        {noteType, {}, std::nullopt},
        {noteType, {{searchKey, note}}, std::nullopt}, // the other type's key
        {"app.velna.other", {{noteKey, note}}, std::nullopt},
    };
    for (const Case& c : cases) {
        goHome();
        EXPECT_EQ(UserActivities::continueActivity(c.type, c.userInfo), c.opens.has_value())
            << c.type.toStdString();
        EXPECT_EQ(openNote(app->router()), c.opens) << c.type.toStdString();
    }
    // Handled ones bring the main window up to show the note.
    ASSERT_TRUE(scenes->mainWindow());
    EXPECT_TRUE(scenes->mainWindow()->isVisible());
}

TEST_F(Requests, LauncherRequestsOpenLinksReopenTheWindowAndMakeANewNote) {
    QSignalSpy newNote(&Notifications::shared(), &Notifications::newNoteRequested);

    scenes->delegate().handle(LaunchRequest::parse({"velna://note/" + note}));
    EXPECT_EQ(openNote(app->router()), note);
    ASSERT_TRUE(scenes->mainWindow());
    scenes->mainWindow()->close(); // closing ends the window
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(scenes->mainWindow());

    // New Note with the window closed (the program left in the tray) opens the window and makes the note.
    scenes->delegate().handle(LaunchRequest::parse({"--new-note"}));
    EXPECT_EQ(newNote.size(), 1);
    ASSERT_TRUE(scenes->mainWindow());
    EXPECT_TRUE(scenes->mainWindow()->isVisible());
    ASSERT_EQ(library->notes().size(), 3);
    const std::optional<QString> made = openNote(app->router());
    ASSERT_TRUE(made);
    EXPECT_NE(*made, note);
    EXPECT_TRUE(library->note(*made));
    scenes->mainWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A start from the background that asks nothing leaves the window closed.
    scenes->delegate().handle(LaunchRequest::parse({"--background"}));
    EXPECT_FALSE(scenes->mainWindow());

    // Starting again with nothing to ask shows the window.
    scenes->delegate().handle(LaunchRequest::parse({}));
    ASSERT_TRUE(scenes->mainWindow());
    EXPECT_TRUE(scenes->mainWindow()->isVisible());
    EXPECT_EQ(scenes->mainWindow()->objectName(), QStringLiteral("main"));
    EXPECT_EQ(scenes->mainWindow()->minimumSize(), QSize(860, 560));
    EXPECT_EQ(scenes->mainWindow()->size(), QSize(1280, 820));
}

TEST_F(Requests, TheLauncherMenuFollowsTheLanguageAndMakesANoteInTheWindow) {
    QSignalSpy newNote(&Notifications::shared(), &Notifications::newNoteRequested);
    QMenu menu;
    app->setLang(Lang::ar);
    scenes->delegate().fillDockMenu(menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions()[0]->text(), Strings::text("New Note", Lang::ar));
    app->setLang(Lang::en);
    scenes->delegate().fillDockMenu(menu);
    EXPECT_EQ(menu.actions()[0]->text(), "New Note");
    // From the tray with no window open: the window comes up and the note is made there.
    ASSERT_FALSE(scenes->mainWindow());
    menu.actions()[0]->trigger();
    EXPECT_EQ(newNote.size(), 1);
    ASSERT_TRUE(scenes->mainWindow());
    EXPECT_TRUE(scenes->mainWindow()->isVisible());
    EXPECT_EQ(library->notes().size(), 3);
    ASSERT_TRUE(openNote(app->router()));
    EXPECT_EQ(library->note(*openNote(app->router()))->title, "");
}

TEST_F(Requests, ASecondStartsArgumentsReachTheRunningInstance) {
    SingleInstance running(SingleInstance::serverName(dir.path()));
    ASSERT_TRUE(running.listen());
    scenes->delegate().willFinishLaunching(&running);

    const SingleInstance later(running.name());
    auto forwarded = std::async(std::launch::async, [&] { return later.forward({"velna://note/" + note}); });
    while (forwarded.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(forwarded.get(), SingleInstance::Delivery::taken);
    EXPECT_EQ(openNote(app->router()), note);
}

namespace {
// Starts the program on a library in `folder`, headless.
bool start(QProcess& process, const QString& folder, const QStringList& arguments,
           std::optional<QString> shots = std::nullopt) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELNA_DATA", folder);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("VELNA_SHOTS");
    if (shots) {
        environment.insert("VELNA_SHOTS", *shots);
        // One shot is enough here; its preferences stay beside the library.
        environment.insert("VELNA_SHOTS_ONLY", "palette");
        environment.insert("XDG_CONFIG_HOME", folder + "/config");
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(VELNA_BINARY, arguments);
    return process.waitForStarted(10000);
}

void stop(QProcess& process) {
    process.kill();
    process.waitForFinished(10000);
}
} // namespace

TEST(Program, ASecondStartHandsOverItsLinkAndEndsWhileTheFirstRunsOn) {
    QTemporaryDir data, otherData;
    const QString name = SingleInstance::serverName(data.path());

    QProcess first;
    ASSERT_TRUE(start(first, data.path(), {}));
    // Up once it answers on its socket (an empty request only shows its window).
    bool up = false;
    for (int i = 0; i < 300 && !up && first.state() == QProcess::Running; ++i) {
        up = SingleInstance(name).forward({}, 200) == SingleInstance::Delivery::taken;
        if (!up) QTest::qWait(100);
    }
    ASSERT_TRUE(up);
    // The launch work ran: the search index beside the library exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(data.filePath("spotlight.sqlite")); }, 10000));

    QProcess second;
    ASSERT_TRUE(start(second, data.path(), {"velna://note/abc"}));
    EXPECT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Another library has its own instance: that start does not end.
    QProcess other;
    ASSERT_TRUE(start(other, otherData.path(), {"--new-note"}));
    EXPECT_FALSE(other.waitForFinished(1500));

    stop(other);
    stop(first);
    // A killed instance leaves its socket behind; the next start would replace it, but keep the folder tidy.
    QLocalServer::removeServer(name);
    QLocalServer::removeServer(SingleInstance::serverName(otherData.path()));
}

TEST(Program, TheScreenshotModeReplacesTheLaunchWork) {
    QTemporaryDir data;
    QProcess shots;
    shots.setWorkingDirectory(data.path());                // an empty output folder is the working one
    ASSERT_TRUE(start(shots, data.path(), {}, QString())); // present though empty
    ASSERT_TRUE(shots.waitForFinished(30000));
    EXPECT_EQ(shots.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(data.filePath("library.sqlite")));
    EXPECT_FALSE(QFile::exists(data.filePath("spotlight.sqlite")));
    // It does not take the instance's place either.
    EXPECT_EQ(SingleInstance(SingleInstance::serverName(data.path())).forward({}, 200),
              SingleInstance::Delivery::nobody);
}
