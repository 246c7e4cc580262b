/*
 * Checks the labels When makes for moments, spans and today's date, as whole strings in English
 * and Arabic. Tests build moments from wall-clock times in a named zone and pass the current one
 * in as an argument, or through Clock where the label asks for it itself. Zone, language and clock
 * source are shared by the whole process, so the fixture puts them back after each test, and a
 * test sets what it needs before asking for a label.
 */
#include "Ids.h"
#include "QtPrint.h"
#include "Strings.h"
#include "When.h"

#include <QDateTime>
#include <QTimeZone>
#include <ctime>
#include <limits>
#include <gtest/gtest.h>
#include <ostream>
#include <unicode/timezone.h>

namespace {

constexpr double second = 1000;
constexpr double minute = 60 * second;
constexpr double hour = 60 * minute;
constexpr double day = 24 * hour;

// Date labels under a fixed zone, language and clock.
class WhenTest : public testing::Test {
protected:
    void TearDown() override {
        useZone("UTC");
        Strings::setCurrent(Lang::en);
        Clock::setSource({});
    }

    // The zone is kept in more than one place. The C library rereads TZ on tzset(), while ICU
    // holds a default of its own that would stay on the earlier zone. adoptDefault() takes
    // ownership of the new zone, so nothing is deleted here.
    static void useZone(const char* zone) {
        qputenv("TZ", zone);
        tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }

    // Milliseconds of a wall-clock time in the given zone.
    static double at(const char* local, const char* zone = "America/New_York") {
        QDateTime time = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
        // The text has no offset, so it is first read as local time; setTimeZone() keeps the clock
        // reading and changes the zone. 10:00 on June 12 in New York thus becomes 14:00 UTC.
        time.setTimeZone(QTimeZone(zone));
        return double(time.toMSecsSinceEpoch());
    }
};

struct AgoCase {
    double before; // ms before now; negative is the future
    const char* english;
    const char* arabic;
};

TEST_F(WhenTest, AgoFollowsElapsedTime) {
    useZone("America/New_York");
    const double now = at("2024-06-12T10:00:00");
    // Rows sit on both sides of each change: 59 seconds is still "now" and 60 is a minute; a
    // second short of 7 days counts 6 days, and 7 full days turn into a date. A future moment
    // reads "now" however far off. The 366 days span a leap day and land on the same date in 2023.
    const AgoCase cases[] = {
        {0, "now", "الآن"},
        {59 * second, "now", "الآن"},
        {-5 * second, "now", "الآن"},
        {-3 * day, "now", "الآن"},
        {60 * second, "1 min. ago", "قبل دقيقة واحدة"},
        {2 * hour, "2 hr. ago", "قبل ساعتين"},
        {day, "yesterday", "أمس"},
        {3 * day, "3 days ago", "قبل ٣ أيام"},
        {7 * day - second, "6 days ago", "قبل ٦ أيام"},
        {7 * day, "Jun 5", "٥ يونيو"},
        {8 * day, "Jun 4", "٤ يونيو"},
        {366 * day, "Jun 12, 2023", "١٢ يونيو ٢٠٢٣"},
    };
    for (const AgoCase& c : cases) {
        Strings::setCurrent(Lang::en);
        EXPECT_EQ(When::ago(now - c.before, now), QString::fromUtf8(c.english)) << c.before;
        Strings::setCurrent(Lang::ar);
        EXPECT_EQ(When::ago(now - c.before, now), QString::fromUtf8(c.arabic)) << c.before;
    }
}

TEST_F(WhenTest, AgoShowsTheYearOfAnotherLocalYear) {
    // 6 a.m. UTC on New Year's Day is still the old year's evening in New York.
    const double now = at("2024-01-01T01:00:00");
    // This is 01:00 UTC on the 25th, so one moment gets two dates. It lies 7 days and 5 hours
    // back, past the range told in days.
    const double then = at("2023-12-24T20:00:00");
    useZone("America/New_York");
    EXPECT_EQ(When::ago(then, now), "Dec 24, 2023");
    // Just 16 days apart, yet the year is shown: the calendar year decides, not the time elapsed.
    EXPECT_EQ(When::ago(at("2023-12-20T12:00:00"), at("2024-01-05T12:00:00")), "Dec 20, 2023");
    useZone("UTC");
    EXPECT_EQ(When::ago(then, now), "Dec 25, 2023");
}

TEST_F(WhenTest, RelativeTellsAMomentInItsLargestUnit) {
    useZone("America/New_York");
    const double now = at("2024-06-12T10:00:00");
    // Units are cut down, not rounded: 20 days are 2.86 weeks and read as 2.
    const struct {
        double after; // ms after now; negative is the past
        const char* full;
        const char* shortUnits;
    } cases[] = {
        {10 * minute, "in 10 minutes", "in 10 min."},
        {3 * hour, "in 3 hours", "in 3 hr."},
        {day, "in 1 day", "in 1 day"},
        {20 * day, "in 2 weeks", "in 2 wk."},
        {40 * day, "in 1 month", "in 1 mo."},
        {-2 * day, "2 days ago", "2 days ago"},
        {1e300, "in 200 years", "in 200 yr."}, // far beyond: told as the farthest reach
    };
    for (const auto& c : cases) {
        EXPECT_EQ(When::relative(now + c.after, now), QString::fromUtf8(c.full)) << c.after;
        EXPECT_EQ(When::relative(now + c.after, now, true), QString::fromUtf8(c.shortUnits)) << c.after;
    }
    // Infinity meets the same limit as 1e300, and a NaN counts as no distance at all.
    EXPECT_EQ(When::relative(std::numeric_limits<double>::infinity(), now), "in 200 years");
    EXPECT_EQ(When::relative(std::numeric_limits<double>::quiet_NaN(), now), "in 0 seconds");
    Strings::setCurrent(Lang::ar);
    EXPECT_EQ(When::relative(now + 3 * hour, now), QString::fromUtf8("خلال ٣ ساعات"));
}

TEST_F(WhenTest, IntervalRoundsStepByStep) {
    // Each step rounds the result of the one before: 59 min 30 s becomes 60 minutes and so 1h, and
    // 1410 minutes are 23.5 hours, then 24, then 1d. Months count as 30 days and years as 365, so
    // 45 days give 1.5 and read 2mo, while 547 days stay just under 1.5 years. Zero and negative
    // spans are held at 1m.
    const struct {
        double ms;
        const char* english;
    } cases[] = {
        {0, "1m"},
        {-90 * minute, "1m"},
        {59 * minute + 29 * second, "59m"},
        {59 * minute + 30 * second, "1h"},
        {89 * minute, "1h"},
        {90 * minute, "2h"},
        {1410 * minute, "1d"},
        {29 * day, "29d"},
        {30 * day, "1mo"},
        {44 * day, "1mo"},
        {45 * day, "2mo"},
        {364 * day, "12mo"},
        {365 * day, "1y"},
        {547 * day, "1y"},
        {548 * day, "2y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(When::interval(c.ms), QString::fromUtf8(c.english)) << c.ms;

    // Intervals keep Western digits in Arabic, unlike the labels of ago() and relative().
    Strings::setCurrent(Lang::ar);
    EXPECT_EQ(When::interval(0), "1 د");
    EXPECT_EQ(When::interval(2 * hour), "2 س");
    EXPECT_EQ(When::interval(3 * day), "3 ي");
    EXPECT_EQ(When::interval(45 * day), "2 ش");
    EXPECT_EQ(When::interval(365 * day), "1 سنة");
}

TEST_F(WhenTest, TodayWritesOutTheLocalDate) {
    useZone("America/New_York");
    Clock::setSource([] { return at("2024-06-12T10:00:00"); });
    EXPECT_EQ(When::today(), "Wednesday, June 12");
    Strings::setCurrent(Lang::ar);
    EXPECT_EQ(When::today(), "الأربعاء، ١٢ يونيو");
    // Two in the morning in UTC is the evening before in New York.
    Strings::setCurrent(Lang::en);
    Clock::setSource([] { return at("2024-06-12T02:00:00", "UTC"); });
    EXPECT_EQ(When::today(), "Tuesday, June 11");
}

} // namespace
