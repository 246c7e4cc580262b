#pragma once
// Devices that sync with the local server: each a library database of its own and a session of its own,
// signed in as a user of the server, running the sync engine on the test's thread.

#include "AuthClient.h"
#include "Browser.h"
#include "Decks.h"
#include "Ids.h"
#include "LocalServer.h"
#include "NetTesting.h"
#include "QtPrint.h"
#include "SecretStore.h"
#include "ServerSync.h"
#include "Store.h"
#include "SyncEngine.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const SyncReport& report, std::ostream* out) {
    *out << "{sent " << report.sent << ", received " << report.received << ", bodies " << report.bodies
         << ", refused " << report.refused.join(u',').toStdString() << "}";
}

namespace SyncTesting {

// A document of one paragraph per line.
inline JSON doc(const QStringList& lines) {
    JSONArray blocks;
    for (const QString& line : lines) {
        JSONObject paragraph{{"type", "paragraph"}};
        if (!line.isEmpty())
            paragraph.set("content", JSONArray{JSONObject{{"type", "text"}, {"text", line}}});
        blocks.append(paragraph);
    }
    return JSONObject{{"type", "doc"}, {"content", blocks}};
}
inline QString docText(const QStringList& lines) {
    return doc(lines).text();
}

inline Note note(const QString& id, const QString& title = "A note", double updatedAt = 1000) {
    Note n;
    n.id = id;
    n.title = title;
    n.rank = "a";
    n.createdAt = 1000;
    n.updatedAt = updatedAt;
    return n;
}

inline Folder folder(const QString& id, const std::optional<QString>& parent = std::nullopt,
                     double updatedAt = 1000) {
    Folder f;
    f.id = id;
    f.parentId = parent;
    f.name = "Folder " + id;
    f.rank = "a";
    f.createdAt = 1000;
    f.updatedAt = updatedAt;
    return f;
}

// The outcome of one run.
struct SyncRun {
    SyncReport report;
    std::optional<NetError> error;
    bool more = false;
    SyncTouched touched;
};

class Device {
public:
    Device(const LocalServer::InProcess& server, const QString& email)
        : endpoints(Browser::endpoints(server)),
          auth(endpoints, Keychain(std::make_shared<MemorySecretStore>(), endpoints.secretScope())) {
        Net::Session session;
        auth.signIn(Browser::ticket(server, email), session);
        store = std::make_shared<Store>(dir.filePath("library.sqlite"));
    }

    // A whole run, or only its pull.
    // `timeoutMs` replaces every request's idle time and deadline.
    SyncRun sync(const SyncEngine::Options& options = {}, std::optional<int> timeoutMs = std::nullopt,
                 bool pullOnly = false) {
        Net::Session session;
        session.idleMs = session.deadlineMs = timeoutMs;
        Backend backend = auth.backend(session);
        SyncEngine engine(*store, backend, options);
        SyncRun run;
        try {
            if (pullOnly)
                engine.pull(run.report);
            else
                engine.run(run.report);
        } catch (const NetError& error) {
            run.error = error;
        }
        run.more = engine.more();
        run.touched = engine.touched();
        return run;
    }
    SyncRun pull() { return sync({}, std::nullopt, true); }
    // Runs until nothing is left to do at once (every cap lifted by the next run).
    SyncRun syncAll() {
        SyncRun total;
        for (int i = 0; i < 100; ++i) {
            SyncRun run = sync();
            total.report.sent += run.report.sent;
            total.report.received += run.report.received;
            total.report.bodies += run.report.bodies;
            total.report.refused += run.report.refused;
            total.error = run.error;
            if (run.error || !run.more) break;
        }
        return total;
    }

    // The kinds and ids queued, oldest first.
    QStringList queued() const {
        QStringList out;
        for (const Store::OutboxEntry& e : store->outbox(100'000))
            out << e.kind + u' ' + e.id;
        return out;
    }
    QString body(const QString& noteId) const {
        const auto stored = store->body(noteId);
        return stored ? stored->json : QString();
    }

    QTemporaryDir dir;
    Endpoints endpoints;
    AuthClient auth;
    std::shared_ptr<Store> store;
};

// The server's sync module and the id of a user, by e-mail.
inline QString userId(LocalServer::InProcess& server, const QString& email) {
    return server.run([&](LocalServer::State& s) {
        const LocalServer::User* user = s.userByEmail(email);
        return user ? user->id : QString();
    });
}

template <typename Work> auto onSync(LocalServer::InProcess& server, Work work) {
    return server.run([&](LocalServer::State& s) { return work(*s.module<LocalServer::SyncModule>()); });
}

} // namespace SyncTesting
