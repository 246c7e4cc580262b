/*
 * Gives each test its own SQLite file with a Store on it and a Library on that store, then offers
 * ways to see what a write left behind: the kinds in the outbox, the hook count, and whether the
 * library's lists equal what the store reads back. To look at one write alone, call settle before
 * it and queued after it.
 */
#pragma once
// A library on a real database in a temporary folder, with the clock fixed and the after-write hook counted.

#include "Ids.h"
#include "Library.h"
#include "QtPrint.h"
#include "Store.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// What a list holds, told by one field.
template <typename Record> QStringList listed(const QList<Record>& records, QString Record::*field) {
    QStringList out;
    for (const Record& r : records)
        out.append(r.*field);
    return out;
}
inline QStringList ids(const QList<Note>& notes) {
    return listed(notes, &Note::id);
}
inline QStringList ids(const QList<Flashcard>& cards) {
    return listed(cards, &Flashcard::id);
}
inline QStringList titles(const QList<Note>& notes) {
    return listed(notes, &Note::title);
}
inline QStringList fronts(const QList<Flashcard>& cards) {
    return listed(cards, &Flashcard::front);
}

class LibraryFixture : public ::testing::Test {
protected:
    // 2023-11-14 22:13:20 UTC.
    static constexpr double start = 1'700'000'000'000;

    void SetUp() override {
        // A failed assertion leaves SetUp at once, so store and library stay null and GoogleTest
        // skips the test body.
        ASSERT_TRUE(dir.isValid());
        // The source reads the member on every call, so a test moves time by assigning clock. It
        // is set before the store and library exist, so they too start on the fixed time.
        Clock::setSource([this] { return clock; });
        store = std::make_shared<Store>(dir.filePath(QStringLiteral("library.sqlite")));
        library = std::make_unique<Library>(store);
        library->setAfterWrite([this] { ++hooks; });
    }

    // The source captures this fixture and would outlive it if it were not cleared.
    void TearDown() override { Clock::setSource({}); }

    // The kinds of the queued outbox entries, oldest first.
    QStringList queued() const {
        QStringList kinds;
        for (const auto& entry : store->outbox(10'000))
            kinds.append(entry.kind);
        return kinds;
    }

    // Empties the outbox so that the next write's entries stand alone.
    void settle() {
        QList<qint64> seqs;
        for (const auto& entry : store->outbox(10'000))
            seqs.append(entry.seq);
        store->sent(seqs);
    }

    void expectMirrorsMatchStore() const {
        EXPECT_TRUE(library->folders() == store->folders());
        // The lists are compared in order, so the same notes in another order also fail. The
        // message is built only on failure and shows the first six characters of each id on both
        // sides.
        EXPECT_TRUE(library->notes() == store->notes()) << [&] {
            std::string out;
            for (const Note& n : library->notes())
                out += " " + n.id.left(6).toStdString();
            out += " | store:";
            for (const Note& n : store->notes())
                out += " " + n.id.left(6).toStdString();
            return out;
        }();
        EXPECT_TRUE(library->decks() == store->decks());
        EXPECT_TRUE(library->cards() == store->cards());
        EXPECT_TRUE(library->reviews() == store->reviews());
    }

    // A document of one paragraph per line.
    static JSON doc(const QStringList& lines) {
        JSONArray blocks;
        for (const QString& line : lines) {
            JSONObject paragraph{{QStringLiteral("type"), QStringLiteral("paragraph")}};
            // An empty line becomes a paragraph with no content key, not one holding an empty text
            // node.
            if (!line.isEmpty()) {
                JSONObject text{{QStringLiteral("type"), QStringLiteral("text")},
                                {QStringLiteral("text"), line}};
                paragraph.set(QStringLiteral("content"), JSON(JSONArray{JSON(text)}));
            }
            blocks.append(JSON(paragraph));
        }
        return JSON(
            JSONObject{{QStringLiteral("type"), QStringLiteral("doc")}, {QStringLiteral("content"), blocks}});
    }

    // Members are destroyed in reverse order, so the library and the fixture's hold on the store
    // go before the folder is removed.
    QTemporaryDir dir;
    double clock = start;
    std::shared_ptr<Store> store;
    std::unique_ptr<Library> library;
    int hooks = 0;
};
