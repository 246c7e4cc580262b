#pragma once
// Record ids and the clock. Every timestamp is a whole number of milliseconds since 1970, as a double.

#include <QString>
#include <functional>

// A new lowercase UUID: 36 characters, groups of 8-4-4-4-12 hexadecimal digits.
QString newId();

// The current wall-clock time in milliseconds since 1970, rounded half away from zero.
double nowMs();

namespace Clock {
// Replaces the source of nowMs() (tests fix the time with it); an empty function restores the system clock.
void setSource(std::function<double()> source);
} // namespace Clock
