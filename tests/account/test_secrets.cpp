// Secrets in the desktop's Secret Service (the test script's private, unlocked keyring), and what happens
// when there is no keyring at all: nothing is kept, and nothing is written to a file instead.
#include "AuthClient.h"
#include "Browser.h"
#include "Keychain.h"
#include "LocalServer.h"
#include "NetTesting.h"
#include "QtPrint.h"
#include "SecretStore.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <future>

namespace {

// A service name of this run's own, so runs never see each other's items.
QString testService() {
    return QStringLiteral("app.velna.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// scripts/test always runs the tests on a session bus with an unlocked keyring; a bare run of this program
// may have none.
bool haveKeyring() {
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

TEST(SecretService, KeepsOneItemPerAccountAndDeletesOnNothing) {
    if (!haveKeyring()) GTEST_SKIP() << "needs the keyring scripts/test starts";
    SecretServiceStore store(testService());
    // From a worker thread, as the program uses it.
    std::async(std::launch::async, [&] {
        EXPECT_EQ(store.get(Keychain::clientToken), std::nullopt);
        EXPECT_TRUE(
            store.set(Keychain::clientToken, std::nullopt)); // deleting what is not there is no failure
        EXPECT_TRUE(store.set(Keychain::clientToken, "first"));
        EXPECT_TRUE(store.set(Keychain::clientToken, "second ✓"));
        EXPECT_EQ(store.get(Keychain::clientToken), "second ✓");
        EXPECT_TRUE(store.set(Keychain::personName, ""));
        EXPECT_EQ(store.get(Keychain::personName), "");
        EXPECT_TRUE(store.set(Keychain::clientToken, std::nullopt));
        EXPECT_EQ(store.get(Keychain::clientToken), std::nullopt);
        EXPECT_TRUE(store.set(Keychain::personName, std::nullopt));
    }).get();

    // The scope keeps a local server's secrets apart from the real ones.
    auto shared = std::make_shared<SecretServiceStore>(testService());
    const Keychain real(shared, {}), local(shared, "http://127.0.0.1:8790");
    EXPECT_TRUE(real.set(Keychain::sessionId, "real"));
    EXPECT_TRUE(local.set(Keychain::sessionId, "local"));
    EXPECT_EQ(real.get(Keychain::sessionId), "real");
    EXPECT_EQ(local.get(Keychain::sessionId), "local");
    EXPECT_EQ(local.account(Keychain::sessionId), QString(Keychain::sessionId) + "@http://127.0.0.1:8790");
    real.set(Keychain::sessionId, std::nullopt);
    local.set(Keychain::sessionId, std::nullopt);
}

TEST(SecretService, ARunWithAnotherBackendNeverSendsItTheRealTokens) {
    if (!haveKeyring()) GTEST_SKIP() << "needs the keyring scripts/test starts";
    LocalServer::InProcess real, other;
    auto store = std::make_shared<SecretServiceStore>(testService());
    const Endpoints builtIn = Browser::endpoints(real); // stands for the build settings here
    const Keychain plain(store, builtIn.secretScope(builtIn));
    ASSERT_TRUE(builtIn.secretScope(builtIn).isEmpty());
    std::async(std::launch::async, [&] {
        Net::Session session;
        AuthClient(builtIn, plain).signIn(Browser::ticket(real, "ada@example.com"), session);
    }).get();
    ASSERT_TRUE(plain.get(Keychain::sessionId));

    QProcessEnvironment environment;
    environment.insert("VELNA_BACKEND_URL", other.url().toString());
    const Endpoints elsewhere = Endpoints::fromEnvironment(environment, builtIn);
    std::async(std::launch::async, [&] {
        AuthClient client(elsewhere, Keychain(store, elsewhere.secretScope(builtIn)));
        EXPECT_FALSE(client.signedIn());
        Net::Session session;
        Backend backend = client.backend(session);
        EXPECT_EQ(failure([&] { backend.query("sync:changed", JSON(JSONObject())); }), NetError::signedOut());
    }).get();
    EXPECT_TRUE(other.log().isEmpty());
    plain.set(Keychain::clientToken, std::nullopt);
    plain.set(Keychain::sessionId, std::nullopt);
}

// Run by the next test in a process of its own, without a session bus and with its home in a fresh folder.
TEST(SecretService, ChildWithoutKeyring) {
    if (qEnvironmentVariableIsEmpty("VELNA_TEST_NO_KEYRING"))
        GTEST_SKIP() << "run by WithoutAKeyringNothingIsKept";
    SecretServiceStore store(testService());
    EXPECT_FALSE(store.set(Keychain::clientToken, "secret-value"));
    EXPECT_EQ(store.get(Keychain::clientToken), std::nullopt);
}

TEST(SecretService, WithoutAKeyringNothingIsKept) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELNA_TEST_NO_KEYRING", "1");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    environment.remove("GNOME_KEYRING_CONTROL");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(name, home.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SecretService.ChildWithoutKeyring"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    QStringList files;
    for (QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        files << it.next();
    for (const QString& file : files) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("secret-value")) << file.toStdString();
    }
    EXPECT_FALSE(files.join(' ').contains("keychain", Qt::CaseInsensitive)) << files.join(' ').toStdString();
}
