#pragma once
// Short date labels in the current interface language (Strings::current()): dates use the locale "ar" for
// Arabic and "en_US" otherwise, in the process's default time zone. Main thread only.

#include <QString>

namespace When {
// How long before `now` the moment `ms` was (both in ms since 1970): "now" under a minute or in the future,
// a relative phrase under seven days ("5 min. ago", "yesterday"), else the month and day, with the year
// when it is not the year of `now`.
QString ago(double ms, double now);

// A duration in ms as one count and unit: "10m", "4d", "3mo"; Arabic "3 ي".
QString interval(double ms);

// Today's date with the weekday and month written out ("Tuesday, March 4").
QString today();
} // namespace When
