#pragma once
// Network errors in GoogleTest: readable failure messages, and the error a piece of work ends with.

#include "NetError.h"

#include <optional>
#include <ostream>

inline void PrintTo(const NetError& error, std::ostream* out) {
    *out << error.description().toStdString();
}

// The NetError `work` throws; nothing when it ends normally.
template <typename Work> std::optional<NetError> failure(Work work) {
    try {
        work();
    } catch (const NetError& error) {
        return error;
    }
    return std::nullopt;
}
