/*
 * Works out which row a key press leads to and leaves storing that row to the caller; nothing is
 * kept here. Both functions turn down a key with a modifier before looking at which key it is.
 */
#include "RowKeys.h"

#include <QKeyEvent>

#include <algorithm>

namespace {
bool plain(const QKeyEvent& event) {
    return !(event.modifiers() & ~Qt::KeypadModifier);
}
} // namespace

namespace RowKeys {

int step(const QKeyEvent& event, int current, int count, Qt::Orientation along,
         Qt::LayoutDirection direction) {
    if (count <= 0 || !plain(event)) return -1;
    const bool flipped = direction == Qt::RightToLeft;
    const bool vertical = along == Qt::Vertical;
    int next = 0;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!vertical) return -1;
        next = current + (event.key() == Qt::Key_Down ? 1 : -1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (vertical) return -1;
        next = current + ((event.key() == Qt::Key_Right) != flipped ? 1 : -1);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    default:
        return -1;
    }
    // Relies on count being at least 1, as checked at the top: std::clamp with a lower bound above
    // the upper one is undefined.
    return std::clamp(next, 0, count - 1);
}

bool activates(const QKeyEvent& event) {
    if (!plain(event)) return false;
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space;
}

} // namespace RowKeys
