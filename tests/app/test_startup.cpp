#include "AppDelegate.h"
#include "AppState.h"
#include "Ids.h"
#include "LibraryLock.h"
#include "RawDatabase.h"
#include "SingleInstance.h"
#include "Store.h"
#include "VelnaApp.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QProcessEnvironment environmentWithData(const QString& data) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELNA_DATA", data);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("VELNA_SHOTS");
    return environment;
}

// Runs the program on the library in `data` with its standard error and output read together.
void start(QProcess& velna, const QString& data, const QStringList& arguments = {}) {
    velna.setProcessEnvironment(environmentWithData(data));
    velna.setProcessChannelMode(QProcess::MergedChannels);
    velna.start(VELNA_BINARY, arguments);
}

// Runs the program to its end; false when it is still running after a minute.
bool run(QProcess& velna, const QString& data, const QStringList& arguments = {}) {
    start(velna, data, arguments);
    return velna.waitForFinished(60'000);
}

// Until the program answers on its socket; false when it ended first.
bool waitUntilUp(QProcess& velna, const QString& data) {
    const SingleInstance probe(SingleInstance::serverName(data));
    return velna.waitForStarted() &&
           QTest::qWaitFor(
               [&] {
                   return velna.state() != QProcess::Running ||
                          probe.forward({}, 200) == SingleInstance::Delivery::taken;
               },
               60'000) &&
           velna.state() == QProcess::Running;
}

void stop(QProcess& velna, const QString& data) {
    velna.kill();
    velna.waitForFinished();
    // A killed instance leaves its socket behind; the next start would replace it, but keep the folder tidy.
    QLocalServer::removeServer(SingleInstance::serverName(data));
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(Startup, ALibraryThatCannotBeOpenedStopsTheProgram) {
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath("file");
    QFile(notAFolder).open(QIODevice::WriteOnly);

    QProcess velna;
    ASSERT_TRUE(run(velna, notAFolder));
    EXPECT_EQ(velna.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(velna.exitCode(), 0);
    EXPECT_TRUE(velna.readAll().contains("Velna could not open its library: "));
}

TEST(Startup, TheProgramOpensItsLibraryAndKeepsRunning) {
    QTemporaryDir dir;
    // The lock a killed Velna left beside its library: its process is gone, so the lock is taken over.
    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadProcess = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    const QString lockPath = LibraryLock::path(dir.filePath("library.sqlite"));
    {
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadProcess) + "\nvelna\n" + QSysInfo::machineHostName().toUtf8() +
                   "\n");
    }

    QProcess velna;
    start(velna, dir.path());
    ASSERT_TRUE(velna.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([&dir] { return QFile::exists(dir.filePath("library.sqlite")); }, 60'000));
    EXPECT_FALSE(velna.waitForFinished(1000)) << velna.readAll().toStdString();
    EXPECT_TRUE(contents(lockPath).startsWith(QByteArray::number(velna.processId()) + '\n'));
    stop(velna, dir.path());
}

// Whatever is asked of a second start while a Velna runs on its library, it never opens that library itself:
// it hands the request over, or says why it cannot and ends with a failure.
TEST(Startup, ASecondStartNeverOpensTheLibraryARunningOneHolds) {
    QTemporaryDir dir;
    QProcess first;
    start(first, dir.path());
    ASSERT_TRUE(waitUntilUp(first, dir.path())) << first.readAll().toStdString();

    QProcess oversized;
    ASSERT_TRUE(run(oversized, dir.path(), {QStringLiteral("velna://note/") + QString(70'000, u'a')}));
    EXPECT_NE(oversized.exitCode(), 0);
    EXPECT_TRUE(oversized.readAll().contains("Velna cannot open this request: it is larger than 64 KiB."));

    // The same folder through a symbolic link is the same library: the request reaches the running one.
    ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "-link"));
    QProcess linked;
    EXPECT_TRUE(run(linked, dir.path() + "-link", {"--new-note"})) << "started a second instance";
    EXPECT_EQ(linked.exitCode(), 0) << linked.readAll().toStdString();
    QFile::remove(dir.path() + "-link");

    // A library another process holds, found through a socket name the first one does not answer on.
    QLocalServer::removeServer(SingleInstance::serverName(dir.path()));
    QProcess locked;
    ASSERT_TRUE(run(locked, dir.path()));
    EXPECT_NE(locked.exitCode(), 0);
    EXPECT_TRUE(locked.readAll().contains("Velna could not open its library: another Velna (process " +
                                          QByteArray::number(first.processId())));

    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first, dir.path());
}

TEST(Startup, ARunningVelnaThatDoesNotAnswerIsNotJoined) {
    QTemporaryDir dir;
    // Listening, but never reading what it is sent, as a hung instance.
    const QByteArray name = QFile::encodeName(SingleInstance::serverName(dir.path()));
    const int hung = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, name.constData(), name.size());
    ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(hung, 4), 0);

    QProcess velna;
    EXPECT_TRUE(run(velna, dir.path(), {"velna://note/abc"})) << "started beside the running one";
    EXPECT_NE(velna.exitCode(), 0);
    EXPECT_TRUE(velna.readAll().contains("did not answer in time"));
    EXPECT_FALSE(QFile::exists(dir.filePath("library.sqlite")));
    ::close(hung);
    QFile::remove(QFile::decodeName(name));
}

// A library that opens but cannot be written, and another program's database at the library's path, stop the
// program before any window; the other program's file is left as it was.
TEST(Startup, ALibraryThatCannotBeWrittenOrIsNotVelnasStopsTheProgram) {
    QTemporaryDir dir;
    // Velna's own library in WAL mode, then made read-only.
    const QString readOnly = dir.filePath("read-only");
    const QString library = readOnly + "/library.sqlite";
    {
        Store store(library);
        store.set("k", QString("v"));
    }
    ASSERT_EQ(RawDatabase(library).column("PRAGMA journal_mode"), "wal");
    ASSERT_TRUE(QFile::setPermissions(library, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QProcess velna;
    velna.setProcessEnvironment(environmentWithData(readOnly));
    // The file's permissions do not stop root: the program runs as an ordinary user then.
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        QFile::setPermissions(dir.path(),
                              QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
        const QString home = readOnly + "/home";
        QDir().mkpath(home);
        for (const QString& path : {readOnly, home, library})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
        QProcessEnvironment environment = environmentWithData(readOnly);
        for (const char* name :
             {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(name, home);
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        velna.setProcessEnvironment(environment);
        velna.setChildProcessModifier([nobody] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(99);
        });
    }
    velna.setProcessChannelMode(QProcess::MergedChannels);
    velna.start(VELNA_BINARY, {});
    ASSERT_TRUE(velna.waitForFinished(60'000)) << "runs on a library it cannot write";
    EXPECT_NE(velna.exitCode(), 0);
    EXPECT_TRUE(velna.readAll().contains("Velna could not open its library: unwritable("));

    // Another program's database, with a table of Velna's name and other columns.
    const QString other = dir.filePath("other");
    QDir().mkpath(other);
    ASSERT_TRUE(
        RawDatabase(other + "/library.sqlite")
            .exec("CREATE TABLE notes(id TEXT PRIMARY KEY, title TEXT); INSERT INTO notes VALUES('a', 'A')"));
    const QByteArray before = contents(other + "/library.sqlite");
    QProcess foreign;
    ASSERT_TRUE(run(foreign, other)) << "runs on another program's database";
    EXPECT_NE(foreign.exitCode(), 0);
    EXPECT_TRUE(foreign.readAll().contains("Velna could not open its library: foreign("));
    EXPECT_EQ(contents(other + "/library.sqlite"), before);
}

// The one state of the process, made in order: fonts, library, preferences, account, trash sweep.
TEST(Startup, SharedStateIsMadeOnceOverTheDefaultLibrary) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    QSettings("Velna", "Velna").setValue("lang", "ar");
    const double day = 86'400'000;
    const double now = nowMs();
    {
        Store store(dir.filePath("library.sqlite"));
        Note old{newId(), std::nullopt,   NoteKind::doc,  "old",         "a", false, "", "",
                 0,       now - 40 * day, now - 40 * day, now - 31 * day};
        Note recent = old;
        recent.id = newId();
        recent.title = "recent";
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
    Strings::setCurrent(Lang::en);
}

// The scenes and their delegate come first; the app state is made only when the scenes first need it.
TEST(Startup, TheScenesOpenNothingBeforeTheyAreBuilt) {
    QTemporaryDir dir;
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
