// The gram index against reading every text: over random blocks of random texts (several scripts, so that
// characters take one to four bytes) and random queries, its candidates hold every text that holds the query,
// and for a query of three bytes or fewer no other.
#include "GramIndex.h"
#include "LibrarySearch.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace {
using GramIndex::Block;
using GramIndex::Places;

const QStringList pieces{"a", "b", "ab", "ba", "abc",  "z",  " ", "é",
                         "ü", "ج", "مد", "ة",  "日本", "語", "😀", "𝐀"};

QByteArray randomText(QRandomGenerator& random, int most) {
    QString text;
    for (int n = random.bounded(most + 1); n > 0; --n)
        text += pieces[random.bounded(int(pieces.size()))];
    return text.toUtf8();
}

// A query mostly cut from one of the texts (so that many match), sometimes made up.
QByteArray randomQuery(QRandomGenerator& random,
                       const std::vector<std::pair<QByteArray, QByteArray>>& texts) {
    if (texts.empty() || random.bounded(4) == 0) return randomText(random, 3);
    const auto& [title, body] = texts[size_t(random.bounded(int(texts.size())))];
    const QString from = QString::fromUtf8(random.bounded(2) ? title : body);
    if (from.isEmpty()) return {};
    const int at = random.bounded(int(from.size()));
    return from.mid(at, 1 + random.bounded(5)).toUtf8();
}

void checkSeed(quint32 seed) {
    QRandomGenerator random(seed);
    // Full blocks sometimes, to reach the lists that turn into bits.
    const int count = random.bounded(4) == 0 ? GramIndex::blockSize : random.bounded(60);
    std::vector<std::pair<QByteArray, QByteArray>> texts;
    Block::Builder builder;
    for (int k = 0; k < count; ++k) {
        texts.emplace_back(randomText(random, 4), randomText(random, 30));
        builder.add({texts.back().first, texts.back().second});
    }
    ASSERT_EQ(builder.size(), count);
    const Block block = builder.finish();
    ASSERT_EQ(block.size(), count);
    for (int q = 0; q < 60; ++q) {
        const QByteArray query = randomQuery(random, texts);
        const Places candidates = block.candidates(query);
        for (int place = 0; place < GramIndex::blockSize; ++place) {
            const bool holds = place < count && (LibrarySearch::contains(texts[size_t(place)].first, query) ||
                                                 LibrarySearch::contains(texts[size_t(place)].second, query));
            if (holds)
                ASSERT_TRUE(candidates.test(place)) << "seed " << seed << " query " << query.constData();
            if (!holds && (GramIndex::exact(query) || place >= count))
                ASSERT_FALSE(candidates.test(place)) << "seed " << seed << " query " << query.constData();
        }
    }
}
} // namespace

TEST(GramIndex, CandidatesAreEveryTextThatHoldsTheQueryAndForShortQueriesNoOther) {
    for (quint32 seed = 1; seed <= 200; ++seed) {
        checkSeed(seed);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(GramIndex, GramsDoNotSpanTheTextsParts) {
    Block::Builder builder;
    builder.add({"ab", "cd"});
    builder.add({"abcd"});
    const Block block = builder.finish();
    EXPECT_EQ(block.candidates("bc").count(), 1);
    EXPECT_TRUE(block.candidates("bc").test(1));
    EXPECT_EQ(block.candidates("abc").count(), 1);
    EXPECT_EQ(block.candidates("cd").count(), 2);
    EXPECT_EQ(block.candidates("").count(), 2);
}
