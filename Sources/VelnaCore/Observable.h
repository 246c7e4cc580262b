#pragma once
// The one rule of every observable property: store the value, and tell observers only when it changed.

namespace Observable {
// Stores `value` in `field`; true when it differs from what was there, which is when to notify.
template <typename T> bool set(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}
} // namespace Observable
