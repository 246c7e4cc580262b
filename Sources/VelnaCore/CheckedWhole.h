#pragma once
// The one way a number from outside (a JSON reply, a manifest) becomes an integer: the fraction is dropped
// (toward zero), and infinity, NaN and anything outside the caller's range give nothing instead of a cast.

#include "JSON.h"

#include <QtGlobal>

#include <limits>
#include <optional>

std::optional<qint64> checkedWhole(double x, qint64 min = std::numeric_limits<qint64>::min(),
                                   qint64 max = std::numeric_limits<qint64>::max());

// The same for a JSON value: nothing when it is absent or not a number.
std::optional<qint64> checkedWhole(const JSON* value, qint64 min = std::numeric_limits<qint64>::min(),
                                   qint64 max = std::numeric_limits<qint64>::max());
