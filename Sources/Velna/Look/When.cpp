/*
 * Turns timestamps and durations in milliseconds into short labels, mostly with ICU. Each date
 * label first asks formatters() for the set of the current language, which is kept for the life of
 * the process and moved to the default time zone on every call. Relative phrases count their unit
 * on that set's calendar, which is shared and changed by each count, so two calls must not
 * overlap. An ICU object that could not be made stays null, and the labels then fall back to a
 * plain date or an empty string. Durations use no ICU.
 */
#include "When.h"

#include "FSRS.h"
#include "Ids.h"
#include "Strings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace {

// Both sides hold UTF-16 units, so the buffer is read as it is. The length is passed because ICU's
// buffer need not end in a null.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The formatters of one language, made on first use. Each call points them at the current default time
// zone, which tests and the platform may change while the program runs.
struct Formatters {
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;     // short units
    std::unique_ptr<icu::RelativeDateTimeFormatter> relativeFull; // units written out
    std::unique_ptr<icu::DateFormat> monthDay;
    std::unique_ptr<icu::DateFormat> yearMonthDay;
    std::unique_ptr<icu::DateFormat> weekdayMonthDay;
    std::unique_ptr<icu::Calendar> calendar;

    explicit Formatters(Lang lang) {
        const icu::Locale locale = lang == Lang::ar ? icu::Locale("ar") : icu::Locale("en_US");
        UErrorCode status = U_ZERO_ERROR;
        relative = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_SHORT,
                                                                    UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) relative.reset();
        // ICU calls do nothing when handed a status that already failed, so it is cleared between
        // the objects: one that cannot be made does not take the next ones with it.
        status = U_ZERO_ERROR;
        relativeFull = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_LONG,
                                                                        UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) relativeFull.reset();
        monthDay = skeleton("MMMd", locale);
        yearMonthDay = skeleton("yMMMd", locale);
        weekdayMonthDay = skeleton("EEEEMMMMd", locale);
        status = U_ZERO_ERROR;
        // Whole-unit differences are counted on the Gregorian calendar.
        calendar.reset(icu::Calendar::createInstance(icu::Locale("en_US"), status));
        if (U_FAILURE(status)) calendar.reset();
    }

    static std::unique_ptr<icu::DateFormat> skeleton(const char* pattern, const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateFormat> format(
            icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(pattern), locale, status));
        if (U_FAILURE(status)) return nullptr;
        return format;
    }

    // ICU copies the zone in these calls, so one object serves all formats and the calendar and
    // may go at the end of the function.
    void followDefaultZone() {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        for (icu::DateFormat* format : {monthDay.get(), yearMonthDay.get(), weekdayMonthDay.get()})
            if (format) format->setTimeZone(*zone);
        if (calendar) calendar->setTimeZone(*zone);
    }
};

Formatters& formatters() {
    static std::array<std::unique_ptr<Formatters>, 2> made;
    const Lang lang = Strings::current();
    auto& slot = made[lang == Lang::ar ? 1 : 0];
    if (!slot) slot = std::make_unique<Formatters>(lang);
    slot->followDefaultZone();
    return *slot;
}

QString format(icu::DateFormat* format, double ms) {
    if (!format) return {};
    icu::UnicodeString text;
    format->format(ms, text);
    return fromIcu(text);
}

// The largest whole calendar unit between the two moments, as a signed count (negative for the past),
// the way a relative phrase names it: "2 days ago", "yesterday".
struct Offset {
    double count = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
};

// The calendar is left at a changed time, so callers set it again before reading it. A difference
// is positive when now lies after the date, hence the minus sign. Units are cut, not rounded: a
// date 2 days and 3 hours back gives no year, month or week, then 2 days, and returns -2 days; one
// 90 minutes ahead returns +1 hour. Less than a second, or an ICU failure, gives 0 seconds.
Offset largestUnit(icu::Calendar& calendar, double date, double now) {
    static constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> units{{
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    }};
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(date, status);
    // Walking from the date on to now peels off whole units, largest first.
    for (const auto& [field, unit] : units) {
        const int32_t difference = calendar.fieldDifference(now, field, status);
        if (U_FAILURE(status)) break;
        if (difference != 0) return {-double(difference), unit};
    }
    return {};
}

} // namespace

namespace When {

QString ago(double ms, double now) {
    const double elapsed = (now - ms) / 1000;
    // Written as a negated comparison so that a NaN time also ends here instead of reaching the
    // calendar.
    if (!(elapsed >= 60)) return Strings::text(QStringLiteral("now"), Strings::current());
    Formatters& f = formatters();
    // 604800 seconds are seven days. A moment 30 hours back counts as -1 day and reads
    // "yesterday", while 20 hours back normally stays in hours even when midnight lies between. If
    // ICU fails, the date below is used.
    if (elapsed < 604800 && f.relative && f.calendar) {
        const Offset offset = largestUnit(*f.calendar, ms, now);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text;
        f.relative->format(offset.count, offset.unit, text, status);
        if (U_SUCCESS(status)) return fromIcu(text);
    }
    // Stays false without a calendar or after a failure, so that a doubtful date carries its year.
    // Both years are read in the default zone, the one the date is printed in.
    bool sameYear = false;
    if (f.calendar) {
        UErrorCode status = U_ZERO_ERROR;
        f.calendar->setTime(ms, status);
        const int32_t then = f.calendar->get(UCAL_EXTENDED_YEAR, status);
        f.calendar->setTime(now, status);
        sameYear = U_SUCCESS(status) && f.calendar->get(UCAL_EXTENDED_YEAR, status) == then;
    }
    return format(sameYear ? f.monthDay.get() : f.yearMonthDay.get(), ms);
}

QString relative(double ms, double now, bool shortUnits) {
    // Times synced from elsewhere may lie anywhere; the calendar counts within a few centuries.
    constexpr double reach = 200 * 365.25 * 86'400'000.0;
    // NaN would pass through the clamp unchanged, so it is told as the present moment; infinities
    // are cut to the reach.
    if (std::isnan(ms)) ms = now;
    ms = std::clamp(ms, now - reach, now + reach);
    Formatters& f = formatters();
    icu::RelativeDateTimeFormatter* formatter = shortUnits ? f.relative.get() : f.relativeFull.get();
    if (!formatter || !f.calendar) return {};
    const Offset offset = largestUnit(*f.calendar, ms, now);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    // Unlike the format() call in ago(), this keeps the number: -1 day gives "1 day ago", not
    // "yesterday".
    formatter->formatNumeric(offset.count, offset.unit, text, status);
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

// The Arabic suffixes carry their own leading space, the Latin ones touch the number. The digits
// are 0 to 9 in both languages, as QString::number ignores the locale.
QString interval(double ms) {
    const FSRS::IntervalParts parts = FSRS::intervalParts(ms);
    const bool arabic = Strings::current() == Lang::ar;
    QString suffix;
    switch (parts.unit) {
    case FSRS::Unit::minute:
        suffix = arabic ? QStringLiteral(" د") : QStringLiteral("m");
        break;
    case FSRS::Unit::hour:
        suffix = arabic ? QStringLiteral(" س") : QStringLiteral("h");
        break;
    case FSRS::Unit::day:
        suffix = arabic ? QStringLiteral(" ي") : QStringLiteral("d");
        break;
    case FSRS::Unit::month:
        suffix = arabic ? QStringLiteral(" ش") : QStringLiteral("mo");
        break;
    case FSRS::Unit::year:
        suffix = arabic ? QStringLiteral(" سنة") : QStringLiteral("y");
        break;
    }
    return QString::number(parts.count) + suffix;
}

QString today() {
    return format(formatters().weekdayMonthDay.get(), nowMs());
}

} // namespace When
