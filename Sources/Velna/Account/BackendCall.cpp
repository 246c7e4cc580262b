/*
 * Turns ordered argument pairs into one blocking backend call, and reads a stored failure back by
 * rethrowing it, so that anything but a NetError comes out as nothing.
 */
#include "BackendCall.h"

namespace BackendCall {

std::optional<NetError> Result::netError() const {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const NetError& netError) {
        return netError;
    } catch (...) {
        return std::nullopt;
    }
}

JSON arguments(const Args& args) {
    return JSON(JSONObject(args));
}

JSON send(Backend& backend, const QString& kind, const QString& name, const Args& args) {
    return backend.call(kind, name, arguments(args));
}

} // namespace BackendCall
