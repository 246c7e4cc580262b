#pragma once
// Rank strings: fractional keys that order siblings without renumbering them.

#include <QString>
#include <optional>

namespace Rank {
inline constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr int base = 62;

// A key after lower and before upper; an absent bound is open.
QString between(const std::optional<QString>& lower, const std::optional<QString>& upper);
} // namespace Rank
