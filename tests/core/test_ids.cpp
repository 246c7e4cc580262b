/*
 * Checks that newId gives a thousand distinct lowercase 8-4-4-4-12 hex ids, and that nowMs rounds
 * whatever the replaceable clock source returns.
 */
#include "Ids.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(Ids, NewIdIsALowercaseUuid) {
    static const QRegularExpression shape("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = newId();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000);
}

TEST(Ids, NowMsIsWholeAndFollowsTheClockSource) {
    const double now = nowMs();
    EXPECT_EQ(now, std::floor(now));
    EXPECT_GT(now, 1.7e12);

    Clock::setSource([] { return 1234.5; });
    EXPECT_EQ(nowMs(), 1235.0); // halves away from zero
    Clock::setSource([] { return -2.5; });
    EXPECT_EQ(nowMs(), -3.0);
    // The source outlives this test, so without this reset later calls would keep reading -2.5.
    Clock::setSource({});
    EXPECT_GE(nowMs(), now);
}
