// The whole browser sign-in, with no browser: the account opens the sign-in page, the "browser" approves a
// user on the local server and follows the hand-off, the link reaches the running program the way a link from
// the desktop does (a second start hands it over), and the account trades it for a session.
#include "AppDelegate.h"
#include "AppFixture.h"
#include "AuthClient.h"
#include "Browser.h"
#include "Keychain.h"
#include "LocalServer.h"
#include "QtPrint.h"
#include "SecretStore.h"
#include "SingleInstance.h"
#include "VelnaApp.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>
#include <QUuid>

#include <future>

using LocalServer::Fault;

namespace {

class SignIn : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The real keyring when there is one (scripts/test), under a service of this run's own.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            secrets = std::make_shared<MemorySecretStore>();
        else
            secrets =
                std::make_shared<SecretServiceStore>("app.velna.test." + QUuid::createUuid().toString());
        app->account().useServer(Browser::endpoints(server), secrets);
        Workspace::setOpener([this](const QUrl& url) { opened << url; });
        scenes = std::make_unique<VelnaApp>(*app);
        instance = std::make_unique<SingleInstance>(SingleInstance::serverName(dir.path()));
        ASSERT_TRUE(instance->listen());
        scenes->delegate().willFinishLaunching(instance.get());
    }
    void TearDown() override {
        Workspace::setOpener({});
        scenes.reset();
        instance.reset();
        AppFixture::TearDown();
    }

    // A later start of the program with the link as its argument, as the desktop runs it.
    void deliver(const QUrl& link) {
        auto forwarded = std::async(std::launch::async, [&] {
            return SingleInstance(instance->name()).forward({link.toString(QUrl::FullyEncoded)});
        });
        while (forwarded.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        ASSERT_EQ(forwarded.get(), SingleInstance::Delivery::taken);
    }
    // Starts a sign-in and lets the browser approve it; the link it hands back.
    QUrl browse(const QString& email = "grace.hopper@example.com") {
        app->account().signIn();
        EXPECT_EQ(app->account().phase(), Account::Phase::waiting());
        EXPECT_EQ(opened.size(), 1);
        if (opened.isEmpty()) return {};
        const std::optional<QUrl> link = Browser::signIn(opened.takeLast(), email);
        EXPECT_TRUE(link);
        return link.value_or(QUrl());
    }
    bool settled() {
        return QTest::qWaitFor([&] { return app->account().phase().kind != Account::Phase::Kind::finishing; },
                               10'000);
    }
    std::optional<QString> secret(const char* key) {
        return Keychain(secrets, Browser::endpoints(server).secretScope()).get(QString::fromLatin1(key));
    }

    LocalServer::InProcess server;
    std::shared_ptr<SecretStore> secrets;
    QList<QUrl> opened;
    std::unique_ptr<VelnaApp> scenes;
    std::unique_ptr<SingleInstance> instance;
};

} // namespace

TEST_F(SignIn, FromTheSignInPageToASession) {
    const QUrl link = browse();
    ASSERT_EQ(link.scheme(), "velna");
    server.clearLog();
    deliver(link);
    ASSERT_TRUE(settled());

    Account& account = app->account();
    EXPECT_EQ(account.phase(), Account::Phase::idle());
    EXPECT_EQ(account.person(), (Person{"grace.hopper", "grace.hopper@example.com", std::nullopt}));
    EXPECT_EQ(account.pending(), std::nullopt);
    EXPECT_EQ(app->toastText(), "Signed in. Your notes are syncing.");
    EXPECT_TRUE(scenes->mainWindow() && scenes->mainWindow()->isVisible());

    QStringList paths;
    for (const LocalServer::Logged& request : server.log())
        paths << request.method + ' ' + request.path;
    // Then the backend token, which tells whose library this becomes.
    EXPECT_EQ(paths.size(), 5);
    paths.resize(5);
    EXPECT_EQ(paths.mid(0, 4), QStringList({"POST desktop/exchange", "POST v1/client",
                                            "POST v1/client/sign_ins", "GET v1/client"}));
    EXPECT_TRUE(paths[4].startsWith("POST v1/client/sessions/") && paths[4].endsWith("/tokens/convex"));
    EXPECT_TRUE(secret(Keychain::clientToken));
    EXPECT_TRUE(secret(Keychain::sessionId));
    EXPECT_EQ(secret(Keychain::personName), "grace.hopper");
    EXPECT_EQ(secret(Keychain::personEmail), "grace.hopper@example.com");
    EXPECT_TRUE(account.auth()->signedIn());

    // The same link again finds no sign-in waiting for it: it is old, and nothing is asked.
    server.clearLog();
    deliver(link);
    EXPECT_EQ(account.phase(), Account::Phase::failed("That sign-in link is old. Start again from Velna."));
    EXPECT_TRUE(server.log().isEmpty());
    EXPECT_EQ(account.person(), (Person{"grace.hopper", "grace.hopper@example.com", std::nullopt}));

    // Clean up the keyring of this run.
    for (const char* key :
         {Keychain::clientToken, Keychain::sessionId, Keychain::personName, Keychain::personEmail})
        Keychain(secrets, Browser::endpoints(server).secretScope())
            .set(QString::fromLatin1(key), std::nullopt);
}

TEST_F(SignIn, LinksThatDoNotFinishASignIn) {
    const QString old = "That sign-in link is old. Start again from Velna.";
    Account& account = app->account();

    // Not a sign-in link at all: ignored without a word.
    deliver(QUrl("velna://auth?code=short&state=short"));
    EXPECT_EQ(account.phase(), Account::Phase::idle());

    // A well-formed link while no sign-in waits: old, and nothing is asked.
    server.clearLog();
    deliver(QUrl("velna://auth?code=" + QString(22, 'c') + "&state=" + QString(32, 's')));
    EXPECT_EQ(account.phase(), Account::Phase::failed(old));
    EXPECT_FALSE(account.pending());
    EXPECT_TRUE(server.log().isEmpty());

    // A second sign-in replaces the first hand-off.
    const QUrl first = browse();
    browse();
    deliver(first);
    EXPECT_EQ(account.phase(), Account::Phase::failed(old));
    EXPECT_TRUE(account.pending()); // kept for the right link

    // The hand-off lasts 600 s.
    const double start = nowMs();
    for (const auto& [after, accepted] : {std::pair{601.0, false}, std::pair{599.0, true}}) {
        Clock::setSource([start] { return start; });
        const QUrl link = browse();
        Clock::setSource([start, after] { return start + after * 1000; });
        deliver(link);
        if (accepted) {
            EXPECT_EQ(account.phase(), Account::Phase::finishing());
            ASSERT_TRUE(settled());
            EXPECT_EQ(account.phase(), Account::Phase::idle());
        } else {
            EXPECT_EQ(account.phase(), Account::Phase::failed(old));
        }
    }
    Clock::setSource({});
}

TEST_F(SignIn, AFailedTradeSaysWhy) {
    struct Case {
        Fault fault;
        const char* says;
    };
    Fault refused = Fault::make(Fault::Kind::status, "desktop/exchange");
    refused.status = 400;
    Fault ticket = Fault::make(Fault::Kind::refusal, "v1/client/sign_ins");
    ticket.status = 422;
    ticket.code = "form_param_value_invalid";
    const Case cases[] = {
        {Fault::make(Fault::Kind::dropBefore, "desktop/exchange", 2),
         "Velna could not reach the internet. Check the connection and try again."},
        {refused, "Signing in did not finish. Try again."},
        {ticket, "Signing in did not finish. Try again."},
        {Fault::make(Fault::Kind::dropBefore, "v1/client/sign_ins", 2),
         "Velna could not reach the internet. Check the connection and try again."},
    };
    for (const Case& c : cases) {
        server.clearFaults();
        server.addFault(c.fault);
        deliver(browse());
        ASSERT_TRUE(settled());
        EXPECT_EQ(app->account().phase(), Account::Phase::failed(c.says)) << c.fault.path.toStdString();
        EXPECT_EQ(app->account().person(), std::nullopt);
        EXPECT_EQ(app->account().pending(), std::nullopt);
    }
}

TEST_F(SignIn, AKeyringThatRefusesIsToldOnce) {
    auto refusing = std::make_shared<MemorySecretStore>();
    refusing->failWrites(true);
    app->account().useServer(Browser::endpoints(server), refusing);
    deliver(browse());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(app->account().person());
    EXPECT_EQ(
        app->toastText(),
        "Your sign-in could not be saved in the keyring. Velna will ask you to sign in again next time.");
    EXPECT_TRUE(app->account().auth()->signedIn()); // for this run
}
