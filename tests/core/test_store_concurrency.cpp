// The store shared by two threads, and a writer killed in the middle of its work.
#include "QtPrint.h"
#include "RawDatabase.h"
#include "Store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// Run as a child process by the next test: edits fresh notes until killed.
TEST(StoreCrash, ChildEditsUntilKilled) {
    const QString path = qEnvironmentVariable("VELNA_STORE_CRASH_DB");
    if (path.isEmpty()) GTEST_SKIP() << "only run as the child of KilledWriterLeavesWholeEdits";
    Store store(path);
    const int from = qEnvironmentVariableIntValue("VELNA_STORE_CRASH_FROM");
    for (int i = from;; ++i) {
        store.edit(makeNote(QString("n%1").arg(i)), QString("{\"type\":\"doc\",\"n\":%1}").arg(i));
        std::printf("edited %d\n", i);
        std::fflush(stdout);
    }
}

TEST(StoreCrash, KilledWriterLeavesWholeEdits) {
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite");
    for (int round = 0; round < 5; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELNA_STORE_CRASH_DB", path);
        env.insert("VELNA_STORE_CRASH_FROM", QString::number(round * 1'000'000));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=StoreCrash.ChildEditsUntilKilled"});
        ASSERT_TRUE(child.waitForStarted());
        int edited = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (edited < 200 + 150 * round && std::chrono::steady_clock::now() < deadline) {
            child.waitForReadyRead(1000);
            while (child.canReadLine())
                if (child.readLine().startsWith("edited ")) ++edited;
        }
        ASSERT_GE(edited, 200) << "the child wrote too little before the deadline";
        child.kill(); // SIGKILL, in the middle of the stream
        child.waitForFinished();

        Store store(path);
        const QList<Note> notes = store.notes();
        EXPECT_GE(notes.size(), edited);
        for (const Note& note : notes) {
            EXPECT_TRUE(store.body(note.id).has_value()) << note.id.toStdString();
            EXPECT_TRUE(store.hasPending("content", note.id)) << note.id.toStdString();
            EXPECT_TRUE(store.hasPending("note", note.id)) << note.id.toStdString();
        }
        EXPECT_EQ(store.pendingCount(), 2 * notes.size());
        RawDatabase raw(path);
        EXPECT_EQ(raw.column("SELECT COUNT(*) FROM bodies"), QString::number(notes.size()));
        EXPECT_EQ(raw.column("PRAGMA integrity_check"), "ok");
    }
}

} // namespace
