#pragma once
// An account signed in at the local server (in process, on 127.0.0.1), its secrets in memory: what the
// features that call the backend through the account are tested against.

#include "Account.h"
#include "AuthClient.h"
#include "Browser.h"
#include "LocalServer.h"
#include "SecretStore.h"

#include <QJsonValue>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

class SignedInAccount : public testing::Test {
protected:
    void SetUp() override {
        account.useServer(Browser::endpoints(server), std::make_shared<MemorySecretStore>());
        signIn();
    }

    // Signs `email` in; the account then shows that person.
    void signIn(const QString& email = QStringLiteral("ada@example.com")) {
        Net::Session session;
        account.setPerson(account.auth()->signIn(Browser::ticket(server, email), session));
        user = server.run([email](LocalServer::State& s) { return s.userByEmail(email)->id; });
    }
    void signOut() {
        Net::Session session;
        account.auth()->signOut(session);
        account.setPerson(std::nullopt);
    }

    // What a backend call ended with, once `done` has been told.
    struct Waited {
        std::optional<BackendCall::Result> result;
        BackendCall::Done done() {
            return [this](const BackendCall::Result& r) { result = r; };
        }
        bool wait(int ms = 10'000) {
            return QTest::qWaitFor([this] { return result.has_value(); }, ms);
        }
    };

    // The backend calls the server received, oldest first.
    QList<LocalServer::Logged> calls() const {
        QList<LocalServer::Logged> found;
        for (const LocalServer::Logged& r : server.log())
            if (!r.function.isEmpty()) found << r;
        return found;
    }

    LocalServer::InProcess server;
    Account account;
    QString user; // the signed-in user's id at the server
};
