#pragma once
// The world of the sync model test: devices of one user, each a library and a sync engine of its own, against
// the local server; the user's operations and the faults a seeded run picks from; and the model of what must
// survive. Everything runs on the test's thread and every choice comes from the seed, so a seed always plays
// the same way.

#include "Codec.h"
#include "Library.h"
#include "SyncFixture.h"

#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace SyncModel {

// The choices of one seed.
class Dice {
public:
    explicit Dice(quint64 seed) : engine(seed) {}
    int below(int n) { return n <= 1 ? 0 : int(engine() % quint64(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T> const T& pick(const QList<T>& list) { return list[below(int(list.size()))]; }

private:
    std::mt19937_64 engine;
};

// The lines of a stored body, one per paragraph.
inline QStringList lines(const std::optional<Store::StoredBody>& body) {
    if (!body) return {};
    const std::optional<JSON> json = JSON::parse(body->json);
    return json ? Codec::plainText(*json).split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

// A row or a body in one form whatever wrote it: members sorted, numbers as JSON gives them.
inline QString canonical(const QByteArray& json) {
    return QString::fromUtf8(QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact));
}

// One typed line, with the lines its device showed when it was typed.
struct Edit {
    int device = 0;
    QString line;
    QSet<QString> seen;
};

// A note the model made, with every line ever typed into it.
struct ModelNote {
    QString id, title;
    QList<Edit> edits;
    bool purged = false; // purged on some device: its text may go

    // Two devices typed into it without either having seen the other's line: only then may a conflict copy
    // be made of it.
    bool concurrent() const {
        for (qsizetype j = 0; j < edits.size(); ++j)
            for (qsizetype i = 0; i < j; ++i)
                if (edits[i].device != edits[j].device && !edits[j].seen.contains(edits[i].line)) return true;
        return false;
    }
};

// What a device's sync run meets on the wire.
enum class Fault {
    none,
    lostReply,        // the push is applied, its reply (and that of the automatic resend) lost
    lostRequest,      // a call never reaches the backend
    serverError,      // a call answered 500
    pastDeadline,     // a call held past the run's deadline, carried out later
    killBeforeSettle, // the push is applied and the app dies before settling: the store is opened again
    forgetCursors,    // the backend forgets every cursor: the next pull starts over
};

class World {
public:
    struct Phone {
        SyncTesting::Device* device = nullptr;
        QString path; // of its library
        std::unique_ptr<Library> library;
        // Kept from run to run (the app makes one per run), which saves the test a good part of its time.
        std::unique_ptr<Net::Session> session = std::make_unique<Net::Session>();
        bool signedIn = true;
        Store& store() const { return *device->store; }
    };

    // The first `count` of the devices, each with a new library; the server forgets what it held of the
    // user, so that a seed starts from nothing.
    World(LocalServer::InProcess& server, const std::vector<std::unique_ptr<SyncTesting::Device>>& devices,
          const QString& user, int count)
        : server(server), user(user) {
        SyncTesting::onSync(server, [](LocalServer::SyncModule& m) {
            m.load(QJsonValue());
            return 0;
        });
        for (int i = 0; i < count; ++i) {
            Phone phone;
            phone.device = devices[size_t(i)].get();
            phone.path = libraries.filePath(QStringLiteral("library%1.sqlite").arg(i));
            phone.device->store = std::make_shared<Store>(phone.path);
            phone.library = std::make_unique<Library>(phone.device->store);
            phones.push_back(std::move(phone));
        }
    }
    ~World() {
        for (Phone& phone : phones) {
            phone.library.reset();
            phone.device->store.reset();
        }
    }

    QTemporaryDir libraries;
    LocalServer::InProcess& server;
    QString user;
    std::vector<Phone> phones;
    QList<ModelNote> notes;
    QStringList folders; // every folder made
    QStringList reviews; // every review made
    QStringList log;     // what happened, for a failing seed
    int held = 0;        // requests held on the server, not carried out yet
    int next = 0;        // for unique lines and names

    QString fresh(const char* prefix) { return QString::fromLatin1(prefix) + QString::number(++next); }

    // Syncs one device through a fault; the outcome of its run.
    SyncTesting::SyncRun sync(int at, Fault fault, Dice& dice) {
        Phone& phone = phones[size_t(at)];
        using LocalServer::Fault;
        const QString function = QStringList{"sync:push", "sync:pull", "sync:getContent"}[dice.below(3)];
        const QString path = function == u"sync:push" ? "api/mutation" : "api/query";
        std::optional<LocalServer::Fault> rule;
        switch (fault) {
        case SyncModel::Fault::none:
            break;
        case SyncModel::Fault::lostReply:
        case SyncModel::Fault::killBeforeSettle:
            rule = Fault::make(Fault::Kind::dropAfter, "api/mutation", -1);
            rule->function = "sync:push";
            break;
        case SyncModel::Fault::lostRequest:
            rule = Fault::make(Fault::Kind::dropBefore, path, -1);
            rule->function = function;
            break;
        case SyncModel::Fault::serverError:
            rule = Fault::make(Fault::Kind::status, path, -1);
            rule->function = function;
            break;
        case SyncModel::Fault::pastDeadline:
            rule = Fault::make(Fault::Kind::hold, path, -1);
            rule->function = function;
            break;
        case SyncModel::Fault::forgetCursors:
            SyncTesting::onSync(server, [this](LocalServer::SyncModule& m) {
                m.forgetCursors(user);
                return 0;
            });
            break;
        }
        if (rule) server.addFault(*rule);
        SyncTesting::SyncRun run;
        if (fault == SyncModel::Fault::pastDeadline) {
            // The deadline passes the moment the request is held, whatever the machine's speed: the run is
            // ended as its deadline ends it, and the request is carried out later.
            std::atomic<bool> over{false};
            std::thread deadline([&, cancel = phone.session->cancel()] {
                while (!over.load())
                    if (server.waitForHeld(held + 1, 5)) {
                        cancel->cancel();
                        return;
                    }
            });
            run = runEngine(phone);
            over.store(true);
            deadline.join();
            if (server.waitForHeld(held + 1, 0)) ++held;
            phone.session = std::make_unique<Net::Session>(); // the cancelled one sends nothing more
        } else {
            run = runEngine(phone);
        }
        if (rule) server.clearFaults();
        if (fault == SyncModel::Fault::killBeforeSettle)
            reopen(phone);
        else
            phone.library->reload(false);
        return run;
    }

    // One run of a device's engine.
    static SyncTesting::SyncRun runEngine(Phone& phone) {
        Backend backend = phone.device->auth.backend(*phone.session);
        SyncEngine engine(phone.store(), backend);
        SyncTesting::SyncRun run;
        try {
            engine.run(run.report);
        } catch (const NetError& error) {
            run.error = error;
        }
        run.more = engine.more();
        return run;
    }

    // Runs until nothing is left to do at once.
    static std::optional<NetError> syncAll(Phone& phone) {
        for (int i = 0; i < 100; ++i) {
            const SyncTesting::SyncRun run = runEngine(phone);
            if (run.error || !run.more) return run.error;
        }
        return std::nullopt;
    }

    // The held requests are carried out now.
    void release() {
        server.release();
        held = 0;
    }

    // The app is killed and started again: the store is opened afresh from its file.
    static void reopen(Phone& phone) {
        phone.library.reset();
        phone.device->store.reset();
        phone.device->store = std::make_shared<Store>(phone.path);
        phone.library = std::make_unique<Library>(phone.device->store);
    }

    // Every line anywhere: on every device and on the server.
    QSet<QString> everyLine() const {
        QSet<QString> out;
        for (const Phone& phone : phones)
            for (const Note& note : phone.store().notes())
                for (const QString& line : lines(phone.store().body(note.id)))
                    out.insert(line);
        SyncTesting::onSync(server, [&](LocalServer::SyncModule& m) {
            for (const QJsonObject& row : m.rows(user, "note"))
                if (const auto body = m.body(user, row.value("id").toString()))
                    for (const QString& line : lines(Store::StoredBody{body->json, 0, 0}))
                        out.insert(line);
            return 0;
        });
        return out;
    }

    // A device's records and bodies, each in one line of canonical text, sorted.
    static QStringList tables(const Store& store) {
        QStringList out;
        const std::pair<const char*, Store::RowTable> kinds[] = {{"folder", Store::RowTable::folders},
                                                                 {"note", Store::RowTable::notes},
                                                                 {"deck", Store::RowTable::decks},
                                                                 {"card", Store::RowTable::cards},
                                                                 {"review", Store::RowTable::reviews}};
        for (const auto& [kind, table] : kinds)
            store.rowBytes(table, [&](QByteArrayView row) {
                out << QString::fromLatin1(kind) + u' ' + canonical(row.toByteArray());
            });
        for (const Note& note : store.notes())
            if (const auto body = store.body(note.id))
                out << QStringLiteral("body %1 v%2 %3")
                           .arg(note.id)
                           .arg(body->version)
                           .arg(canonical(body->json.toUtf8()));
        out.sort();
        return out;
    }

    // The same of what the server holds for the user.
    QStringList serverTables() const {
        return SyncTesting::onSync(server, [&](LocalServer::SyncModule& m) {
            QStringList out;
            for (const char* kind : {"folder", "note", "deck", "card", "review"})
                for (const QJsonObject& row : m.rows(user, kind)) {
                    out << QString::fromLatin1(kind) + u' ' +
                               QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
                    if (QLatin1String(kind) == u"note")
                        if (const auto body = m.body(user, row.value("id").toString()))
                            out << QStringLiteral("body %1 v%2 %3")
                                       .arg(row.value("id").toString())
                                       .arg(body->version)
                                       .arg(canonical(body->json.toUtf8()));
                }
            out.sort();
            return out;
        });
    }
};

} // namespace SyncModel
