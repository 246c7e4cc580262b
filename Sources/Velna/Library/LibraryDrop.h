#pragma once
// Releasing thousands of kept records means releasing every text of each, in cold memory. The main thread
// hands that to a worker: text counts are atomic, and what the mirrors still share stays theirs.

#include "LibraryPool.h"

#include <memory>
#include <utility>

template <typename Value> void dropLater(Value&& value) {
    if (value.isEmpty()) return;
    auto dropped = std::make_shared<std::decay_t<Value>>(std::forward<Value>(value));
    startOnPool([dropped]() mutable { dropped.reset(); });
}
