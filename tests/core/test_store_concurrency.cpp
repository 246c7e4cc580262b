// The store shared by two threads, and a writer killed in the middle of its work.
#include "QtPrint.h"
#include "RawDatabase.h"
#include "Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

Note makeNote(const QString& id) {
    Note note;
    note.id = id;
    note.rank = "a";
    return note;
}

Folder makeFolder(const QString& id) {
    Folder folder;
    folder.id = id;
    folder.name = id;
    folder.rank = "a";
    return folder;
}

QStringList queued(const Store& store) {
    QStringList out;
    for (const auto& entry : store.outbox(1'000'000))
        out.append(entry.kind + " " + entry.id);
    return out;
}

TEST(StoreThreads, AnotherThreadsStatementWaitsForTheOpenTransaction) {
    QTemporaryDir dir;
    Store store(dir.filePath("library.sqlite"));
    std::atomic<bool> inside = false;
    std::thread other([&] {
        while (!inside)
            std::this_thread::yield();
        store.put(makeNote("other"), std::nullopt, std::nullopt, true);
    });
    store.transaction([&] {
        store.put(makeFolder("f"), std::nullopt, true);
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        store.put(makeNote("n"), std::nullopt, std::nullopt, true);
    });
    other.join();
    EXPECT_EQ(queued(store), (QStringList{"folder f", "note n", "note other"}));
}

TEST(StoreThreads, TwoWritingThreadsLeaveEveryTransactionWhole) {
    QTemporaryDir dir;
    Store store(dir.filePath("library.sqlite"));
    constexpr int rounds = 150;
    std::thread pairs([&] {
        for (int i = 0; i < rounds; ++i)
            store.transaction([&] {
                store.put(makeFolder(QString("f%1").arg(i)), std::nullopt, true);
                store.hasPending("note", "x"); // a read inside the transaction
                store.put(makeNote(QString("f%1").arg(i)), std::nullopt, std::nullopt, true);
            });
    });
    std::thread edits([&] {
        for (int i = 0; i < rounds; ++i)
            store.edit(makeNote(QString("e%1").arg(i)), "{}");
    });
    std::thread reads([&] {
        for (int i = 0; i < rounds; ++i)
            store.hasPending("note", QString("e%1").arg(i));
    });
    pairs.join();
    edits.join();
    reads.join();

    const QStringList entries = queued(store);
    ASSERT_EQ(entries.size(), 4 * rounds);
    for (qsizetype i = 0; i < entries.size(); i += 2) {
        const QString id = entries[i].section(' ', 1);
        const QString first = entries[i].section(' ', 0, 0);
        EXPECT_TRUE(first == "folder" || first == "content") << entries[i].toStdString();
        EXPECT_EQ(entries[i + 1], "note " + id);
    }
    EXPECT_EQ(store.notes().size(), 2 * rounds);
}

TEST(StoreThreads, ASecondConnectionHoldingTheWriteLockIsWaitedFor) {
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite");
    Store store(path);
    RawDatabase other(path);
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; INSERT INTO kv(key,value) VALUES('other','1')"));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    EXPECT_TRUE(store.edit(makeNote("n"), "{}"));
    release.join();
    EXPECT_EQ(store["other"], "1");
    EXPECT_EQ(store.notes().size(), 1);
}

TEST(StoreThreads, TwoThreadsAskingForTheDeviceIdAtOnceGetOneId) {
    QTemporaryDir dir;
    Store store(dir.filePath("library.sqlite"));
    for (int round = 0; round < 200; ++round) {
        store.set("deviceId", std::nullopt); // as on a new library
        std::atomic<int> ready = 0;
        QString ids[2];
        auto ask = [&](int k) {
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            ids[k] = store.deviceId();
        };
        std::thread first(ask, 0), second(ask, 1);
        first.join();
        second.join();
        ASSERT_EQ(ids[0], ids[1]) << "round " << round;
        ASSERT_EQ(store["deviceId"], ids[0]) << "round " << round;
    }
}

TEST(StoreThreads, TwoConnectionsWritingAtOnceBothCommit) {
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite");
    Store first(path);
    Store second(path); // another process on the same library
    std::atomic<bool> inside = false;
    bool secondWrote = false;
    std::thread other([&] {
        while (!inside)
            std::this_thread::yield();
        secondWrote = second.put(makeNote("second"), std::nullopt, std::nullopt, true);
    });
    const bool firstWrote = first.transaction([&] {
        // A transaction that reads before it writes: had it not taken the write lock when it began, the other
        // connection's commit would leave it a stale snapshot that can no longer write.
        first.hasPending("note", "first");
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first.put(makeNote("first"), std::nullopt, std::nullopt, true);
    });
    other.join();
    EXPECT_TRUE(firstWrote);
    EXPECT_TRUE(secondWrote);
    EXPECT_EQ(queued(first), (QStringList{"note first", "note second"}));
}

TEST(StoreThreads, TheLogIsCopiedInBulkWithoutWaitingForTheStoreAndLosesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite");
    Store store(path);
    store.writeInBulk(true);
    constexpr int rounds = 60;
    std::atomic<bool> inside = false;
    std::atomic<bool> copied = false;
    std::thread bulk([&] {
        for (int i = 0; i < rounds; ++i) {
            store.transaction([&] {
                for (int k = 0; k < 20; ++k)
                    store.put(makeNote(QString("b%1-%2").arg(i).arg(k)), std::nullopt, std::nullopt, false);
                if (i == rounds / 2) {
                    // The copy goes on while this transaction holds the store.
                    inside = true;
                    while (!copied)
                        std::this_thread::yield();
                }
            });
            store.copyLog(i % 3 == 0);
        }
    });
    while (!inside)
        std::this_thread::yield();
    store.copyLog(true);
    copied = true;
    for (int i = 0; i < rounds; ++i)
        store.edit(makeNote(QString("e%1").arg(i)), "{}");
    bulk.join();
    // A copy made while writing in bulk leaves the file alone holding every row, without its log.
    store.copyLog(true);
    const QString fileAlone = dir.filePath("alone.sqlite");
    ASSERT_TRUE(QFile::copy(path, fileAlone));
    {
        RawDatabase raw(fileAlone);
        EXPECT_EQ(raw.column("SELECT count(*) FROM notes"), QString::number(21 * rounds));
    }
    store.writeInBulk(false);

    EXPECT_EQ(store.notes().size(), 21 * rounds);
    EXPECT_EQ(queued(store).size(), 2 * rounds);
    RawDatabase raw(path);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), "ok");
}

TEST(StoreThreads, ATransactionApartKeepsNoReaderWaitingAndGivesWayToALocalEdit) {
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite");
    Store store(path);
    ASSERT_TRUE(store.put(makeNote("before"), std::nullopt, std::nullopt, false));
    store.writeInBulk(true);
    std::atomic<int> phase = 0; // 1: the apart transaction holds a row; 2: the reads are done
    std::atomic<bool> readsWaited = false;
    bool sawWrite = false;
    bool sawNoLocalChange = false;
    std::thread apart([&] {
        const Store::Apart routed = store.writeApart();
        EXPECT_TRUE(routed);
        EXPECT_TRUE(store.transaction([&] {
            store.put(makeNote("apart"), std::nullopt, std::nullopt, false);
            sawNoLocalChange = store.noLocalChanges();
            phase = 1;
            // Long enough for a reader that waited for this transaction to show it; it would never end.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (phase < 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (phase < 2) readsWaited = true;
            // A write of another thread waits for the commit: it is seen, and let in.
            while (!store.wanted() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            sawWrite = store.wanted();
        }));
        store.copyLog();
    });
    while (phase < 1)
        std::this_thread::yield();
    // Reads see the library as committed, the apart row not yet, and the store is free for them.
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(store.notes().size(), 1);
    EXPECT_FALSE(store.rowText("notes", "apart").has_value());
    phase = 2;
    // A local edit meanwhile waits for the apart commit and is kept, queued.
    EXPECT_TRUE(store.put(makeNote("local"), std::nullopt, std::nullopt, true));
    apart.join();
    store.writeInBulk(false);
    EXPECT_FALSE(readsWaited);
    EXPECT_TRUE(sawWrite);
    EXPECT_TRUE(sawNoLocalChange);
    EXPECT_EQ(store.notes().size(), 3);
    EXPECT_EQ(queued(store), QStringList{"note local"});
    // Held still, nothing commits apart: the holder's reads and a slice's agree.
    store.writeInBulk(true);
    std::atomic<bool> began = false;
    std::thread later;
    {
        // Held before the writer starts: one that started first could commit before the hold.
        const Store::Held still = store.holdStill();
        later = std::thread([&] {
            const Store::Apart routed = store.writeApart();
            began = true;
            store.transaction([&] { store.put(makeNote("later"), std::nullopt, std::nullopt, false); });
        });
        while (!began)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qint64 sliced = 0;
        EXPECT_TRUE(store.sliceRows(Store::RowTable::notes, 0, 1'000'000, false,
                                    [&](qint64, QByteArrayView, quint64, QByteArrayView) { ++sliced; }));
        EXPECT_EQ(sliced, 3);
        EXPECT_EQ(store.notes().size(), 3);
    }
    later.join();
    store.writeInBulk(false);
    EXPECT_EQ(store.notes().size(), 4);
    RawDatabase raw(path);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), "ok");
}

// Run as a child process by the next test: edits fresh notes until killed, telling each edit once the store
// has taken it.
TEST(StoreCrash, ChildEditsUntilKilled) {
    const QString path = qEnvironmentVariable("VELNA_STORE_CRASH_DB");
    if (path.isEmpty()) GTEST_SKIP() << "only run as the child of KilledWriterLeavesWholeEdits";
    Store store(path);
    const int from = qEnvironmentVariableIntValue("VELNA_STORE_CRASH_FROM");
    for (int i = from;; ++i) {
        const bool taken =
            store.edit(makeNote(QString("n%1").arg(i)), QString("{\"type\":\"doc\",\"n\":%1}").arg(i));
        std::printf("%s %d\n", taken ? "edited" : "refused", i);
        std::fflush(stdout);
    }
}

// What the library held once a killed writer was gone.
struct AfterKill {
    int edited = 0;  // edits the writer told were taken
    int refused = 0; // edits the store refused the writer
    int lost = 0;    // told taken, yet missing in part or whole
    int half = 0;    // records found in part: a note without its body or its queued changes, or the reverse
    bool intact = true; // SQLite's integrity check passed
};

// Starts a writer on the library at path, kills it (SIGKILL) once it has told `edits` edits, opens the
// library again as the program does and looks at what is there.
AfterKill killWriter(const QString& path, int from, int edits) {
    AfterKill after;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELNA_STORE_CRASH_DB", path);
    env.insert("VELNA_STORE_CRASH_FROM", QString::number(from));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StoreCrash.ChildEditsUntilKilled"});
    if (!child.waitForStarted()) return after;
    QStringList told;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (after.edited < edits && std::chrono::steady_clock::now() < deadline) {
        child.waitForReadyRead(1000);
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("edited ")) {
                ++after.edited;
                told << "n" + QString::fromLatin1(line.mid(7));
            } else if (line.startsWith("refused ")) {
                ++after.refused;
            }
        }
    }
    child.kill(); // SIGKILL, in the middle of the stream
    child.waitForFinished();

    Store store(path);
    for (const QString& id : told)
        if (!store.note(id) || !store.body(id)) ++after.lost;
    RawDatabase raw(path);
    const QString halves = raw.column(
        "SELECT (SELECT COUNT(*) FROM notes n WHERE NOT EXISTS (SELECT 1 FROM bodies b WHERE b.noteId = "
        "n.id) OR NOT EXISTS (SELECT 1 FROM outbox o WHERE o.kind = 'content' AND o.id = n.id) OR NOT "
        "EXISTS (SELECT 1 FROM outbox o WHERE o.kind = 'note' AND o.id = n.id)) + "
        "(SELECT COUNT(*) FROM bodies b WHERE NOT EXISTS (SELECT 1 FROM notes n WHERE n.id = b.noteId) "
        "OR b.json != '{\"type\":\"doc\",\"n\":' || substr(b.noteId, 2) || '}') + "
        "(SELECT COUNT(*) FROM outbox o WHERE NOT EXISTS (SELECT 1 FROM notes n WHERE n.id = o.id)) + "
        "abs((SELECT COUNT(*) FROM outbox) - 2 * (SELECT COUNT(*) FROM notes))");
    bool read = false;
    after.half = halves.toInt(&read);
    if (!read) after.half = -1;
    after.intact = raw.column("PRAGMA integrity_check") == "ok";
    return after;
}

// A writer killed over and over, each time in the middle of its edits, on one library: every edit it was told
// was taken is there whole, none is there in part, and the file stays sound. VELNA_KILLS sets how many kills
// (scripts/kill-test runs a thousand); every hundred kills start on a fresh library, so that each look stays
// short.
TEST(StoreCrash, KilledWriterLeavesWholeEdits) {
    const int kills =
        qEnvironmentVariableIsSet("VELNA_KILLS") ? qEnvironmentVariableIntValue("VELNA_KILLS") : 5;
    constexpr int killsPerLibrary = 100;
    std::unique_ptr<QTemporaryDir> dir;
    AfterKill total;
    int failedChecks = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0; round < kills; ++round) {
        if (round % killsPerLibrary == 0) dir = std::make_unique<QTemporaryDir>();
        SCOPED_TRACE(round);
        // From 200 to 499 edits: the kill lands at a different point of the stream each time.
        const AfterKill after =
            killWriter(dir->filePath("library.sqlite"), round * 1'000'000, 200 + (round * 7919) % 300);
        ASSERT_GE(after.edited, 200) << "the writer wrote too little before the deadline";
        EXPECT_EQ(after.refused, 0);
        EXPECT_EQ(after.lost, 0);
        EXPECT_EQ(after.half, 0);
        EXPECT_TRUE(after.intact);
        total.edited += after.edited;
        total.refused += after.refused;
        total.lost += after.lost;
        total.half += after.half;
        if (!after.intact) ++failedChecks;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("Kills: %d; edits told taken: %d; refused: %d; lost writes: %d; half writes: %d; failed "
                "integrity checks: %d; time: %.1f s\n",
                kills, total.edited, total.refused, total.lost, total.half, failedChecks, seconds);
}

} // namespace

TEST(StoreThreads, APausedBulkResumesWithItsConnectionOrEndsOnItsOwnOnceItsTimeIsUp) {
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite");
    // A note written on a thread of its own, as a pull's pages are; whether it went apart.
    const auto putOnThread = [](Store& store, const QString& id) {
        bool wentApart = false;
        std::thread([&] {
            const Store::Apart apart = store.writeApart();
            wentApart = bool(apart);
            EXPECT_TRUE(
                store.transaction([&] { store.put(makeNote(id), std::nullopt, std::nullopt, false); }));
        }).join();
        return wentApart;
    };
    const auto notesInFileAlone = [&] {
        const QString alone = dir.filePath("alone.sqlite");
        QFile::remove(alone);
        EXPECT_TRUE(QFile::copy(path, alone));
        return RawDatabase(alone).column("SELECT count(*) FROM notes");
    };
    QElapsedTimer closing;
    {
        Store store(path);
        store.writeInBulk(true);
        EXPECT_TRUE(putOnThread(store, "a"));
        store.pauseBulk(std::chrono::seconds(30));
        // Paused, nothing goes apart; turned on again, it goes on as it was.
        EXPECT_FALSE(putOnThread(store, "b"));
        store.writeInBulk(true);
        EXPECT_TRUE(putOnThread(store, "c"));
        // Once the time is up it ends as writeInBulk(false) would: the log is copied into the file.
        store.pauseBulk(std::chrono::milliseconds(20));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (notesInFileAlone() != "3" && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(notesInFileAlone(), "3");
        EXPECT_FALSE(putOnThread(store, "d"));
        // On again after it ended, and closed while paused: the store does not wait out the pause.
        store.writeInBulk(true);
        EXPECT_TRUE(putOnThread(store, "e"));
        store.pauseBulk(std::chrono::seconds(30));
        closing.start();
    }
    EXPECT_LT(closing.elapsed(), 5000);
    RawDatabase raw(path);
    EXPECT_EQ(raw.column("SELECT count(*) FROM notes"), "5");
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), "ok");
}
