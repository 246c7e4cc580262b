#pragma once
// A signed-in account against the local server, whose "ai/chat" answers are scripted by the test.

#include "Account.h"
#include "AuthClient.h"
#include "Browser.h"
#include "LocalServer.h"
#include "SecretStore.h"
#include "ServerAssistant.h"

#include <gtest/gtest.h>

class AskFixture : public testing::Test {
protected:
    void SetUp() override {
        account.useServer(Browser::endpoints(server), std::make_shared<MemorySecretStore>());
        Net::Session session;
        account.auth()->signIn(Browser::ticket(server, "ada.lovelace@example.com"), session);
        server.clearLog();
    }

    // The reply of the next question not yet answered.
    void script(const LocalServer::Assistant::Reply& reply) {
        server.run(
            [reply](LocalServer::State& state) { state.module<LocalServer::Assistant>()->script(reply); });
    }
    static LocalServer::Assistant::Reply status(int status) {
        LocalServer::Assistant::Reply reply;
        reply.status = status;
        reply.streamed = false;
        return reply;
    }

    LocalServer::InProcess server;
    Account account;
};
