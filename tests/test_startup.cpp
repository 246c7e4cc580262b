/*
 * Checks how the program starts, partly by running the real binary as a child process and partly
 * by building the app state inside the test process. The child runs show that an unusable data
 * folder ends the program with a message and a usable one keeps it running. The shared state is
 * made once per process, so settings, library file and VELNA_DATA must be in place before
 * AppState::shared() is first called.
 */
#include "AppDelegate.h"
#include "AppState.h"
#include "Ids.h"
#include "Store.h"
#include "VelnaApp.h"

#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Changes only the copy handed to a child process; the environment of the test itself stays as it
// was.
QProcessEnvironment environmentWithData(const QString& data) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELNA_DATA", data);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

} // namespace

TEST(Startup, ALibraryThatCannotBeOpenedStopsTheProgram) {
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath("file");
    // Opening for writing creates an empty regular file, and no library can be created beneath a
    // path that is not a folder.
    QFile(notAFolder).open(QIODevice::WriteOnly);

    QProcess velna;
    velna.setProcessEnvironment(environmentWithData(notAFolder));
    velna.setProcessChannelMode(QProcess::MergedChannels);
    velna.start(VELNA_BINARY, {});
    ASSERT_TRUE(velna.waitForFinished(60'000));
    // A normal exit with a non-zero code tells a deliberate stop from a crash.
    EXPECT_EQ(velna.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(velna.exitCode(), 0);
    EXPECT_TRUE(velna.readAll().contains("Velna could not open its library: "));
}

TEST(Startup, TheProgramOpensItsLibraryAndKeepsRunning) {
    QTemporaryDir dir;
    QProcess velna;
    velna.setProcessEnvironment(environmentWithData(dir.path()));
    velna.setProcessChannelMode(QProcess::MergedChannels);
    velna.start(VELNA_BINARY, {});
    ASSERT_TRUE(velna.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([&dir] { return QFile::exists(dir.filePath("library.sqlite")); }, 60'000));
    // False means the second ran out with the process still alive, which is the wanted result; if
    // it did exit, its output explains why.
    EXPECT_FALSE(velna.waitForFinished(1000)) << velna.readAll().toStdString();
    velna.kill();
    velna.waitForFinished();
}

// The one state of the process, made in order: fonts, library, preferences, account, trash sweep.
TEST(Startup, SharedStateIsMadeOnceOverTheDefaultLibrary) {
    QTemporaryDir dir;
    // Must come before the settings are first used, so that the test writes to its own folder and
    // not to the user's configuration.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    QSettings("Velna", "Velna").setValue("lang", "ar");
    const double day = 86'400'000;
    const double now = nowMs();
    {
        // The inner scope closes this store before the app opens the same file.
        Store store(dir.filePath("library.sqlite"));
        Note old{newId(), std::nullopt,   NoteKind::doc,  "old",         "a", false, "", "",
                 0,       now - 40 * day, now - 40 * day, now - 31 * day};
        Note recent = old;
        recent.id = newId();
        recent.title = "recent";
        // The two notes lie on either side of the 30-day limit: 31 days in the trash is swept, 29
        // is kept.
        recent.deletedAt = now - 29 * day;
        store.put(old, std::nullopt, std::nullopt, false);
        store.put(recent, std::nullopt, std::nullopt, false);
    }
    qputenv("VELNA_DATA", dir.path().toUtf8());

    AppState& app = AppState::shared();
    EXPECT_EQ(&app, &AppState::shared());
    EXPECT_EQ(app.library().store().url(), QUrl::fromLocalFile(dir.filePath("library.sqlite")));
    EXPECT_TRUE(QFontDatabase::families().contains("Rubik"));
    EXPECT_EQ(app.lang(), Lang::ar);
    EXPECT_EQ(Strings::current(), Lang::ar);
    EXPECT_EQ(app.router().route(), Route::home());
    EXPECT_TRUE(app.library().afterWrite()); // the account's hook
    EXPECT_EQ(app.account().library(), &app.library());
    ASSERT_EQ(app.library().notes().size(), 1); // swept: only the one deleted within 30 days is left
    EXPECT_EQ(app.library().notes().first().title, "recent");
    // The language is shared by the whole process, so it is set back to English for tests that run
    // later.
    Strings::setCurrent(Lang::en);
}

// The scenes and their delegate come first; the app state is made only when the scenes first need it.
TEST(Startup, TheScenesOpenNothingBeforeTheyAreBuilt) {
    QTemporaryDir dir;
    // qgetenv() returns an empty array for an unset variable as well as an empty one, so whether
    // it was set is remembered separately.
    const bool had = qEnvironmentVariableIsSet("VELNA_DATA");
    const QByteArray before = qgetenv("VELNA_DATA");
    qputenv("VELNA_DATA", dir.path().toUtf8());
    {
        VelnaApp scenes;
        scenes.delegate().willFinishLaunching(nullptr);
        EXPECT_FALSE(QFile::exists(dir.filePath("library.sqlite")));
    }
    if (had)
        qputenv("VELNA_DATA", before);
    else
        qunsetenv("VELNA_DATA");
}
