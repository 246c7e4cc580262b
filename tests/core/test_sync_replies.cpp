// Replies a backend should not send, against the local server: none of them may cost a local change.
#include "SyncFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

using LocalServer::Answer;
using LocalServer::Call;
using namespace SyncTesting;

namespace {

// The row is written as the folder's own JSON text and parsed back into a Qt object, so the
// answers carry it in the form the client itself writes. The name "Theirs" is what would show up
// in the store if such a row were taken.
QJsonObject theirs(const QString& id) {
    Folder f = folder(id, std::nullopt, 9000);
    f.name = "Theirs";
    return QJsonDocument::fromJson(f.json().text().toUtf8()).object();
}

} // namespace

TEST(SyncReplies, NoPushAnswerWritesOverAChangeItDoesNotTake) {
    struct Case {
        const char* name;
        // The answers to the pushed folders "a" and "b", from their operation ids.
        std::function<QJsonArray(const QString& a, const QString& b)> outcomes;
        // Entries read like "folder a", kind then id. The lists are compared in order, and an
        // empty one means nothing may be there.
        QStringList queued, held;
    };
    const Case cases[] = {
        {"a refusal answered again as applied keeps the refused change",
         [](const QString& a, const QString&) {
             // The operation of a is answered twice and that of b not at all: b has to stay
             // queued, while a moves to the held changes and keeps its local name.
             return QJsonArray{QJsonObject{{"op", a}, {"status", "refused"}, {"code", "PLAN_LIMIT"}},
                               QJsonObject{{"op", a}, {"status", "applied"}, {"row", theirs("a")}}};
         },
         {"folder b"},
         {"folder a"}},
        {"an answer with the row of another record changes neither",
         [](const QString& a, const QString&) {
             // The operation is a's but the row is b's. Going by the row alone would rename b,
             // whose own change is still queued; a ends up neither queued nor held.
             return QJsonArray{QJsonObject{{"op", a}, {"status", "stale"}, {"row", theirs("b")}}};
         },
         {"folder b"},
         {}},
    };
    for (const Case& c : cases) {
        LocalServer::InProcess server;
        Device device{server, "ada@example.com"};
        Store& store = *device.store;
        // Put in this order because the handler below takes items[0] for a and items[1] for b.
        for (const char* id : {"a", "b"}) {
            Folder mine = folder(id);
            mine.name = "Mine";
            store.put(mine, std::nullopt, true);
        }
        // Only the first push is answered so; any later one fails, leaving what the first did.
        int calls = 0;
        server.define("mutation", "sync:push", [&](Call& call) {
            if (calls++ > 0) return Answer::refuse("LATER");
            const QJsonArray items = call.args.toObject().value("items").toArray();
            return Answer::success(
                QJsonObject{{"outcomes", c.outcomes(items[0].toObject().value("op").toString(),
                                                    items[1].toObject().value("op").toString())}});
        });
        device.sync();
        for (const Folder& f : store.folders())
            EXPECT_EQ(f.name, "Mine") << c.name << ", " << f.id.toStdString();
        EXPECT_EQ(device.queued(), c.queued) << c.name;
        QStringList held;
        for (const Store::HeldEntry& h : store.held())
            held << h.kind + u' ' + h.id;
        EXPECT_EQ(held, c.held) << c.name;
    }
}
