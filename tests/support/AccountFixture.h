#pragma once
// An app state whose account talks to the local server, with its secrets in memory: signed in (or not) as a
// user of the server, attached to its library the way start-up does it.

#include "AppFixture.h"
#include "AuthClient.h"
#include "Browser.h"
#include "LocalServer.h"
#include "QtPrint.h"
#include "SecretStore.h"
#include "ServerSync.h"
#include "Workspace.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimer>

class AccountFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Workspace::setOpener([this](const QUrl& url) { opened << url; });
        useServer(*app);
    }
    void TearDown() override {
        Workspace::setOpener({});
        AppFixture::TearDown();
    }

    void useServer(AppState& state) {
        state.account().useServer(Browser::endpoints(server), secrets);
        state.account().confirmUpload = [this](const QString& who) {
            asked << who;
            return answerUpload;
        };
    }
    // Opens a session for `email` the way a completed browser sign-in leaves it, without the account knowing.
    void storeSession(AppState& state, const QString& email = QStringLiteral("ada@example.com")) {
        Net::Session session;
        state.account().auth()->signIn(Browser::ticket(server, email), session);
        state.account().auth()->keychain().set(QStringLiteral("person.name"), QStringLiteral("Cached Ada"));
        state.account().auth()->keychain().set(QStringLiteral("person.email"), email);
    }
    // Start-up with a stored session: attached, the person restored and the first run over.
    void start(AppState& state, const QString& email = QStringLiteral("ada@example.com")) {
        storeSession(state, email);
        state.account().attach(state.library());
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.account().person().has_value(); }, 10'000));
        ASSERT_TRUE(idle(state));
    }
    // Waits until no run is under way.
    static bool idle(AppState& state, int timeoutMs = 20'000) {
        return QTest::qWaitFor([&] { return !state.account().running(); }, timeoutMs);
    }
    // Fires a timer of the account now ("soon", "checkTimer").
    static void fire(AppState& state, const char* name) {
        QTimer* timer = state.account().findChild<QTimer*>(name);
        ASSERT_TRUE(timer);
        const int interval = timer->interval();
        const bool single = timer->isSingleShot();
        timer->setSingleShot(true);
        timer->start(0);
        ASSERT_TRUE(QTest::qWaitFor([timer] { return !timer->isActive(); }));
        timer->setSingleShot(single);
        timer->setInterval(interval);
        if (!single) timer->start();
    }
    QString user(const QString& email = QStringLiteral("ada@example.com")) {
        return server.run([&](LocalServer::State& s) {
            const LocalServer::User* u = s.userByEmail(email);
            return u ? u->id : QString();
        });
    }
    template <typename Work> auto onSync(Work work) {
        return server.run([&](LocalServer::State& s) { return work(*s.module<LocalServer::SyncModule>()); });
    }
    // The backend functions called so far, in order.
    QStringList calls() const {
        QStringList out;
        for (const LocalServer::Logged& r : server.log())
            if (r.path.startsWith(QStringLiteral("api/")))
                out << QJsonDocument::fromJson(r.body).object().value(QStringLiteral("path")).toString();
        return out;
    }

    LocalServer::InProcess server;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    QList<QUrl> opened;
    QStringList asked;
    bool answerUpload = false;
};
