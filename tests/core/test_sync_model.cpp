// The sync model test: two or three devices of one user make, edit, move, delete, restore and purge notes and
// folders, make and grade cards and try to sign out, in a seeded random order, while their runs meet lost
// replies, lost requests, server errors, requests held past the deadline, kills before settling and a backend
// that forgets its cursors. After every step no typed line may be gone from everywhere; once the faults stop
// and every device has synced twice, all devices and the server agree, every line typed into a note that was
// never purged is there, and a note has a conflict copy only when two devices typed into it unseen.
//
// CI runs a few hundred seeds. VELNA_SYNC_SEED=<n> runs seed n alone; VELNA_SYNC_SEEDS=<first>:<count> runs
// another range (scripts/soak). A failing seed is printed with what it did.
#include "SyncModel.h"

#include <cstdlib>
#include <iostream>

using namespace SyncModel;
using SyncTesting::doc;

namespace {

constexpr int shards = 4;           // test cases the seeds are spread over, so that CTest runs them at once
constexpr int ciSeedsPerShard = 50; // CI's seeds: 1 to shards * ciSeedsPerShard
constexpr int steps = 40;           // user operations and runs of a seed, before the quiet phase

// The seeds of one shard.
QList<quint64> seedsOf(int shard) {
    if (const char* one = std::getenv("VELNA_SYNC_SEED"))
        return shard == 0 ? QList<quint64>{QByteArray(one).toULongLong()} : QList<quint64>();
    quint64 first = 1, count = quint64(shards) * ciSeedsPerShard;
    if (const char* range = std::getenv("VELNA_SYNC_SEEDS")) {
        const QList<QByteArray> parts = QByteArray(range).split(':');
        first = parts.value(0).toULongLong();
        count = parts.value(1).toULongLong();
    }
    QList<quint64> out;
    for (quint64 seed = first + quint64(shard); seed < first + count; seed += shards)
        out << seed;
    return out;
}

// Everything one seed does, step by step.
class SeedRun {
public:
    SeedRun(LocalServer::InProcess& server, const std::vector<std::unique_ptr<SyncTesting::Device>>& devices,
            const QString& user, quint64 seed)
        : dice(seed), world(server, devices, user, 2 + dice.below(2)) {
        merge = dice.chance(25);
        SyncTesting::onSync(server, [this](LocalServer::SyncModule& m) {
            m.policy = merge ? LocalServer::SyncModule::ContentPolicy::merge
                             : LocalServer::SyncModule::ContentPolicy::stale;
            return 0;
        });
        say(QStringLiteral("%1 devices, %2").arg(world.phones.size()).arg(merge ? "merging" : "stale texts"));
    }

    // One step: a user operation on one device, or a run. Whether text may have moved between places (a run,
    // requests carried out, a sign-out): the only steps after which a line could be gone.
    bool step() {
        moved = false;
        const int at = dice.below(int(world.phones.size()));
        struct Op {
            int weight;
            bool (SeedRun::*act)(int);
        };
        static const Op ops[] = {
            {10, &SeedRun::newNote},    {28, &SeedRun::editNote},     {5, &SeedRun::moveNote},
            {4, &SeedRun::deleteNote},  {3, &SeedRun::restoreNote},   {3, &SeedRun::purgeNote},
            {4, &SeedRun::newFolder},   {2, &SeedRun::renameFolder},  {2, &SeedRun::moveFolder},
            {2, &SeedRun::trashFolder}, {2, &SeedRun::restoreFolder}, {4, &SeedRun::grade},
            {3, &SeedRun::signOutOrIn}, {28, &SeedRun::sync},         {3, &SeedRun::release},
        };
        int total = 0;
        for (const Op& op : ops)
            total += op.weight;
        for (int tries = 0; tries < 10; ++tries) {
            int roll = dice.below(total);
            for (const Op& op : ops) {
                if (roll < op.weight) {
                    if ((this->*op.act)(at)) return moved;
                    break;
                }
                roll -= op.weight;
            }
        }
        return false;
    }

    // What must hold after every step that moved text: no line typed into a note that was never purged is
    // gone from everywhere (every device and the server).
    void checkLinesKept() {
        const QSet<QString> everywhere = world.everyLine();
        for (const ModelNote& note : std::as_const(world.notes)) {
            if (note.purged) continue;
            for (const Edit& edit : note.edits)
                EXPECT_TRUE(everywhere.contains(edit.line))
                    << edit.line.toStdString() << " of " << note.title.toStdString();
        }
    }

    // The faults stop, held requests are carried out, every device signs in and syncs twice.
    void quiet() {
        world.server.clearFaults();
        world.release();
        say("quiet");
        for (World::Phone& phone : world.phones)
            phone.signedIn = true;
        for (int round = 0; round < 2; ++round)
            for (World::Phone& phone : world.phones) {
                EXPECT_EQ(World::syncAll(phone), std::nullopt);
                phone.library->reload(false);
            }
    }

    // What must hold at the end.
    void checkAgreed() {
        const World::Phone& first = world.phones.front();
        const QStringList tables = World::tables(first.store());
        for (size_t i = 1; i < world.phones.size(); ++i)
            expectSame(tables, World::tables(world.phones[i].store()), QChar(u'A' + int(i)));
        expectSame(tables, world.serverTables(), QStringLiteral("the server"));
        for (const World::Phone& phone : world.phones) {
            EXPECT_EQ(phone.store().pendingCount(), 0);
            EXPECT_EQ(phone.store().heldCount(), 0);
        }

        const Store& store = first.store();
        QHash<QString, QStringList> bodies; // by title
        for (const Note& note : store.notes())
            bodies[note.title] += lines(store.body(note.id));
        for (const ModelNote& note : std::as_const(world.notes)) {
            const bool copied = bodies.contains(note.title + " (conflict)");
            // A purge racing another device's change is a real conflict too.
            if (!note.concurrent() && !note.purged) {
                EXPECT_FALSE(copied) << note.title.toStdString() << " has a conflict copy";
            }
            if (note.purged) continue;
            EXPECT_TRUE(store.note(note.id)) << note.title.toStdString() << " is gone";
            QStringList kept = bodies.value(note.title);
            for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
                if (it.key().startsWith(note.title + " (conflict)")) kept += *it;
            for (const Edit& edit : note.edits)
                EXPECT_TRUE(kept.contains(edit.line))
                    << edit.line.toStdString() << " is not in " << note.title.toStdString();
        }
        QSet<QString> folders, reviews;
        for (const Folder& folder : store.folders())
            folders.insert(folder.id);
        for (const ReviewLog& review : store.reviews())
            reviews.insert(review.id);
        for (const QString& id : std::as_const(world.folders))
            EXPECT_TRUE(folders.contains(id)) << "folder " << id.toStdString() << " is gone";
        for (const QString& id : std::as_const(world.reviews))
            EXPECT_TRUE(reviews.contains(id)) << "review " << id.toStdString() << " is gone";
    }

    const QStringList& story() const { return world.log; }

private:
    // Only what differs is shown.
    static void expectSame(const QStringList& a, const QStringList& other, const QString& name) {
        const QSet<QString> here(a.begin(), a.end()), there(other.begin(), other.end());
        QStringList onlyHere = QSet<QString>(here).subtract(there).values(),
                    onlyThere = QSet<QString>(there).subtract(here).values();
        onlyHere.sort();
        onlyThere.sort();
        EXPECT_TRUE(onlyHere.isEmpty() && onlyThere.isEmpty())
            << "A differs from " << name.toStdString() << ".\nOnly A:\n  "
            << onlyHere.join("\n  ").toStdString() << "\nOnly " << name.toStdString() << ":\n  "
            << onlyThere.join("\n  ").toStdString();
    }

    World::Phone& phone(int at) { return world.phones[size_t(at)]; }
    void say(const QString& what) { world.log << what; }
    void said(int at, const QString& what) { say(QStringLiteral("%1: %2").arg(QChar(u'A' + at)).arg(what)); }

    // The model's notes and folders that the device has, in the model's order.
    QList<qsizetype> notesOn(int at, const std::function<bool(const Note&)>& fits) {
        QList<qsizetype> out;
        for (qsizetype i = 0; i < world.notes.size(); ++i)
            if (const auto note = phone(at).library->note(world.notes[i].id); note && fits(*note)) out << i;
        return out;
    }
    QStringList foldersOn(int at, const std::function<bool(const Folder&)>& fits) {
        QStringList out;
        for (const QString& id : std::as_const(world.folders))
            if (const auto folder = phone(at).library->folder(id); folder && fits(*folder)) out << id;
        return out;
    }
    std::optional<QString> someFolder(int at) {
        const QStringList live = foldersOn(at, [](const Folder& f) { return f.isLive(); });
        if (live.isEmpty() || dice.chance(40)) return std::nullopt;
        return dice.pick(live);
    }

    bool newNote(int at) {
        const std::optional<QString> in = someFolder(at);
        const QString title = world.fresh("N"), line = world.fresh("L");
        const std::optional<Note> made = phone(at).library->newNote(in, title);
        EXPECT_TRUE(made);
        if (!made) return true;
        EXPECT_EQ(phone(at).library->save(made->id, title, doc({line})), SaveOutcome::wrote);
        world.notes.append(ModelNote{made->id, title, {Edit{at, line, {}}}});
        said(at, "new note " + title + " with " + line);
        return true;
    }

    bool editNote(int at) {
        Library& library = *phone(at).library;
        const QList<qsizetype> open =
            notesOn(at, [&](const Note& n) { return n.isLive() && !library.downloading(n.id); });
        if (open.isEmpty()) return false;
        ModelNote& note = world.notes[dice.pick(open)];
        const QStringList before = lines(phone(at).store().body(note.id));
        const bool card = dice.chance(20);
        const QString line = card ? world.fresh("q") + " :: answer" : world.fresh("L");
        EXPECT_EQ(library.save(note.id, library.note(note.id)->title, doc(before + QStringList{line})),
                  SaveOutcome::wrote);
        note.edits.append(Edit{at, line, QSet<QString>(before.begin(), before.end())});
        said(at, "types " + line + " into " + note.title);
        if (card) library.makeCards(note.id);
        return true;
    }

    bool moveNote(int at) {
        const QList<qsizetype> there = notesOn(at, [](const Note&) { return true; });
        if (there.isEmpty()) return false;
        const ModelNote& note = world.notes[dice.pick(there)];
        const std::optional<QString> to = someFolder(at);
        phone(at).library->moveNotes({note.id}, to);
        said(at, "moves " + note.title + " to " + (to ? phone(at).library->folder(*to)->name : "the top"));
        return true;
    }

    bool deleteNote(int at) {
        const QList<qsizetype> live = notesOn(at, [](const Note& n) { return n.isLive(); });
        if (live.isEmpty()) return false;
        const ModelNote& note = world.notes[dice.pick(live)];
        phone(at).library->setDeleted(note.id, nowMs());
        said(at, "deletes " + note.title);
        return true;
    }

    bool restoreNote(int at) {
        const QList<qsizetype> trash = notesOn(at, [](const Note& n) { return !n.isLive(); });
        if (trash.isEmpty()) return false;
        const ModelNote& note = world.notes[dice.pick(trash)];
        phone(at).library->restoreNote(note.id);
        said(at, "restores " + note.title);
        return true;
    }

    bool purgeNote(int at) {
        const QList<qsizetype> trash = notesOn(at, [](const Note& n) { return !n.isLive(); });
        if (trash.isEmpty()) return false;
        ModelNote& note = world.notes[dice.pick(trash)];
        if (phone(at).library->purgeNote(note.id) == SaveOutcome::wrote) note.purged = true;
        said(at, "purges " + note.title);
        return true;
    }

    bool newFolder(int at) {
        const std::optional<QString> in = someFolder(at);
        const std::optional<Folder> made = phone(at).library->newFolder(world.fresh("F"), in);
        EXPECT_TRUE(made);
        if (!made) return true;
        world.folders << made->id;
        said(at, "new folder " + made->name);
        return true;
    }

    bool renameFolder(int at) {
        const QStringList there = foldersOn(at, [](const Folder&) { return true; });
        if (there.isEmpty()) return false;
        const QString id = dice.pick(there);
        const QString name = world.fresh("F");
        phone(at).library->renameFolder(id, name);
        said(at, "renames a folder to " + name);
        return true;
    }

    // Writes a folder as the pages that change one directly do.
    void putFolder(int at, Folder folder) {
        folder.updatedAt = nowMs();
        Library& library = *phone(at).library;
        EXPECT_TRUE(library.stored(library.store().put(folder, std::nullopt, true)));
        library.reload(true);
    }

    bool moveFolder(int at) {
        Library& library = *phone(at).library;
        const QStringList there = foldersOn(at, [](const Folder&) { return true; });
        if (there.isEmpty()) return false;
        Folder folder = *library.folder(dice.pick(there));
        // Not into itself or below it, as this device sees the tree.
        const QStringList targets = foldersOn(at, [&](const Folder& f) {
            for (std::optional<QString> up = f.id; up;
                 up = library.folder(*up) ? library.folder(*up)->parentId : std::nullopt)
                if (*up == folder.id) return false;
            return true;
        });
        folder.parentId =
            targets.isEmpty() || dice.chance(30) ? std::nullopt : std::optional<QString>(dice.pick(targets));
        putFolder(at, folder);
        said(at, "moves folder " + folder.name + " into " +
                     (folder.parentId ? phone(at).library->folder(*folder.parentId)->name : "the top"));
        return true;
    }

    bool trashFolder(int at) {
        const QStringList live = foldersOn(at, [](const Folder& f) { return f.isLive(); });
        if (live.isEmpty()) return false;
        const QString id = dice.pick(live);
        phone(at).library->trash(id);
        said(at, "trashes folder " + phone(at).library->folder(id)->name);
        return true;
    }

    bool restoreFolder(int at) {
        const QStringList trash = foldersOn(at, [](const Folder& f) { return !f.isLive(); });
        if (trash.isEmpty()) return false;
        Folder folder = *phone(at).library->folder(dice.pick(trash));
        folder.deletedAt.reset();
        putFolder(at, folder);
        said(at, "restores folder " + folder.name);
        return true;
    }

    bool grade(int at) {
        QList<Flashcard> cards = phone(at).library->liveCards();
        if (cards.isEmpty()) return false;
        // In an order of their own making: ids differ from run to run.
        std::sort(cards.begin(), cards.end(), [](const Flashcard& a, const Flashcard& b) {
            return std::pair(a.front, a.createdAt) < std::pair(b.front, b.createdAt);
        });
        const Flashcard& card = dice.pick(cards);
        const auto graded = phone(at).library->grade(card.id, Grade(1 + dice.below(4)), 3000);
        EXPECT_TRUE(graded);
        if (graded) world.reviews << graded->review;
        said(at, "grades " + card.front);
        return true;
    }

    bool signOutOrIn(int at) {
        World::Phone& p = phone(at);
        if (!p.signedIn) {
            p.signedIn = true;
            said(at, "signs in again");
            return true;
        }
        // As the app does: a run first, then the library is emptied only when nothing waits to be sent.
        const SyncTesting::SyncRun run = World::runEngine(p);
        p.library->reload(false);
        moved = true;
        EXPECT_EQ(run.error, std::nullopt);
        if (p.store().pendingCount() > 0 || p.store().heldCount() > 0) {
            said(at, "cannot sign out: changes wait");
            return true;
        }
        EXPECT_TRUE(p.store().wipe());
        p.library->reload(false);
        p.signedIn = false;
        said(at, "signs out");
        return true;
    }

    bool sync(int at) {
        if (!phone(at).signedIn) return false;
        Fault fault = Fault::none;
        if (dice.chance(40)) {
            // Lost replies and kills, which leave a batch unanswered, most often; held requests cost time.
            static const Fault faults[] = {
                Fault::lostReply,        Fault::lostReply,    Fault::lostReply,    Fault::lostRequest,
                Fault::lostRequest,      Fault::serverError,  Fault::serverError,  Fault::killBeforeSettle,
                Fault::killBeforeSettle, Fault::pastDeadline, Fault::forgetCursors};
            fault = faults[dice.below(int(std::size(faults)))];
        }
        static const char* names[] = {"syncs",
                                      "syncs, reply lost",
                                      "syncs, request lost",
                                      "syncs, error 500",
                                      "syncs past the deadline",
                                      "syncs, killed before settling",
                                      "syncs, cursors forgotten"};
        const SyncTesting::SyncRun run = world.sync(at, fault, dice);
        moved = true;
        said(at, QString::fromLatin1(names[int(fault)]) +
                     (run.error ? " (" + run.error->description() + ")" : ""));
        if (fault == Fault::none || fault == Fault::forgetCursors) {
            EXPECT_EQ(run.error, std::nullopt);
            if (!run.more) {
                EXPECT_EQ(phone(at).store().pendingCount(), 0);
            }
        }
        return true;
    }

    bool release(int) {
        if (world.held == 0) return false;
        world.release();
        moved = true;
        say("held requests carried out");
        return true;
    }

    Dice dice;
    World world;
    bool merge = false;
    bool moved = false;
};

class SyncModelTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Tokens that outlive the test: a refused one would change what a seed does.
        server.run([](LocalServer::State& s) { s.tokenLifetime = 86'400; });
        // Signed in once; each seed starts them over with new libraries.
        for (int i = 0; i < 3; ++i)
            devices.push_back(std::make_unique<SyncTesting::Device>(server, email));
    }
    void TearDown() override { Clock::setSource({}); }

    LocalServer::InProcess server;
    const QString email = QStringLiteral("model@example.com");
    std::vector<std::unique_ptr<SyncTesting::Device>> devices;
};

} // namespace

TEST_P(SyncModelTest, SeedsAgreeAndKeepEveryLine) {
    for (const quint64 seed : seedsOf(GetParam())) {
        // A clock of the model's own: a second per step, so that the newest change is the one made last.
        double now = 1'700'000'000'000;
        Clock::setSource([&now] { return now; });
        SeedRun run(server, devices, SyncTesting::userId(server, email), seed);
        for (int i = 0; i < steps && !HasFailure(); ++i) {
            now += 1000;
            if (run.step()) run.checkLinesKept();
        }
        if (!HasFailure()) {
            now += 1000;
            run.quiet();
            run.checkAgreed();
        }
        Clock::setSource({});
        if (HasFailure()) {
            std::cout << "sync model: seed " << seed << " failed; VELNA_SYNC_SEED=" << seed
                      << " runs it alone. What it did:\n  " << run.story().join("\n  ").toStdString() << "\n";
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, SyncModelTest, testing::Range(0, shards));
