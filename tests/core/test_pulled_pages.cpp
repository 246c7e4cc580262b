// Pulled pages handed to their storing thread, with work to run once the pages before it are stored.
#include "SyncPullPages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <mutex>
#include <random>

namespace {

struct Seen {
    std::mutex mutex;
    std::vector<int> log; // page n as n, job k as -1 - k, in the order they were stored or run
    void add(int entry) {
        std::lock_guard guard(mutex);
        log.push_back(entry);
    }
};

PulledPages::Page page(int n) {
    PulledPages::Page made;
    made.pulled.cursor = QString::number(n);
    return made;
}

} // namespace

TEST(PulledPages, AJobRunsAfterThePagesAddedBeforeItAndJobsKeepTheirOrder) {
    // A seeded mix of pages and jobs, the store taking a random number of each batch's pages (as its hold
    // cap does) and the adder sometimes waiting for all; with `failAt`, that page is refused.
    struct Case {
        unsigned seed;
        int failAt; // -1: none
    };
    for (const Case c : {Case{1, -1}, Case{2, -1}, Case{3, -1}, Case{4, 37}, Case{5, 0}, Case{6, 90}}) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(c.seed);
        Seen seen;
        std::vector<std::vector<int>> pagesBefore; // per job, the pages added before it
        int pagesAdded = 0;
        bool threw = false;
        {
            std::mt19937 storeRandom(c.seed * 7);
            PulledPages* feeding = nullptr;
            PulledPages pages([&](std::vector<PulledPages::Page>& batch) {
                // Sometimes the batch grows while stored, as a transaction of its own connection does.
                for (unsigned grow = storeRandom() % 4; grow > 0; --grow)
                    if (feeding->more(batch, std::chrono::milliseconds(storeRandom() % 3)) ==
                        PulledPages::Next::none)
                        break;
                const size_t keep = 1 + storeRandom() % batch.size();
                for (size_t i = 0; i < keep; ++i) {
                    const int n = batch[i].pulled.cursor->toInt();
                    if (n == c.failAt) return false;
                    seen.add(n);
                }
                batch.erase(batch.begin(), batch.begin() + qsizetype(keep));
                return true;
            });
            feeding = &pages;
            try {
                for (int step = 0; step < 200; ++step) {
                    const unsigned what = random() % 10;
                    if (what < 6) {
                        pages.add(page(pagesAdded++));
                    } else if (what < 9) {
                        const int k = int(pagesBefore.size());
                        std::vector<int> before;
                        for (int n = 0; n < pagesAdded; ++n)
                            before.push_back(n);
                        pagesBefore.push_back(before);
                        pages.then([&seen, k] { seen.add(-1 - k); });
                    } else {
                        pages.finish();
                    }
                }
                pages.finish();
            } catch (const Store::StoreError&) {
                threw = true;
            }
        }
        EXPECT_EQ(threw, c.failAt >= 0 && c.failAt < pagesAdded);
        std::vector<int> at(size_t(pagesAdded), -1);
        int nextPage = 0;
        int nextJob = 0;
        for (size_t i = 0; i < seen.log.size(); ++i) {
            const int entry = seen.log[i];
            if (entry >= 0) {
                EXPECT_EQ(entry, nextPage++) << "pages are stored once each, in order";
                at[size_t(entry)] = int(i);
                continue;
            }
            const int job = -1 - entry;
            EXPECT_EQ(job, nextJob++) << "jobs run in order";
            for (const int n : pagesBefore[size_t(job)])
                EXPECT_GE(at[size_t(n)], 0) << "job " << job << " ran before page " << n;
        }
        if (!threw) {
            EXPECT_EQ(nextJob, int(pagesBefore.size())) << "every job ran";
            EXPECT_EQ(std::count_if(at.begin(), at.end(), [](int i) { return i >= 0; }), pagesAdded);
        } else {
            EXPECT_EQ(std::count_if(at.begin(), at.end(), [](int i) { return i >= 0; }), c.failAt);
        }
    }
}
