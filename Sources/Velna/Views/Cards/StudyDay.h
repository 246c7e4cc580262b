#pragma once
// The study day of the flashcard pages: it ends at the start of the local day holding a moment plus 24 hours.

#include <QDateTime>

namespace StudyDay {
// Milliseconds since 1970 of the end of the local day that holds `now`.
inline double endOf(double now) {
    return double(QDateTime::fromMSecsSinceEpoch(qint64(now)).date().startOfDay().toMSecsSinceEpoch()) +
           86'400'000.0;
}
} // namespace StudyDay
