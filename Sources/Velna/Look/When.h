#pragma once
// Short date labels in the current interface language (Strings::current()): dates use the locale "ar" for
// Arabic and "en_US" otherwise, in the process's default time zone. Main thread only.

#include <QString>

namespace When {
// How long before `now` the moment `ms` was (both in ms since 1970): "now" under a minute or in the future,
// a relative phrase under seven days ("5 min. ago", "yesterday"), else the month and day, with the year
// when it is not the year of `now`.
QString ago(double ms, double now);

// The moment `ms` told relative to `now` in whole units of the largest calendar unit between them, with the
// units written out ("in 3 hours", "2 days ago") or short ("in 3 hr."). Any time is accepted: one beyond a
// few centuries away is told as that far.
QString relative(double ms, double now, bool shortUnits = false);

// A duration in ms as one count and unit: "10m", "4d", "3mo"; Arabic "3 ي".
QString interval(double ms);

// Today's date with the weekday and month written out ("Tuesday, March 4").
QString today();
} // namespace When
