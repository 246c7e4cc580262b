#pragma once
// One call of a backend function by the features beyond sync (sharing, publishing, version history,
// notebooks): its arguments as ordered pairs, and what came back.

#include "Backend.h"
#include "JSON.h"
#include "NetError.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace BackendCall {

// Sent in this order; a key given twice is sent once, in its first place, with its last value.
using Args = QList<JSONObject::Pair>;

struct Result {
    JSON value;               // the function's value, when there is no error
    std::exception_ptr error; // what the call ended with instead; in practice a NetError

    bool ok() const { return !error; }
    // The error when it is a NetError.
    std::optional<NetError> netError() const;
};

using Done = std::function<void(const Result& result)>;

// The arguments object of the pairs.
JSON arguments(const Args& args);

// Blocking: calls the function ("query" or "mutation") and returns its value; errors pass through unchanged.
JSON send(Backend& backend, const QString& kind, const QString& name, const Args& args);

} // namespace BackendCall
