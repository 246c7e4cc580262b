#pragma once
// The keys of a control that holds several rows itself (the outline, the version list, the parts of a
// breadcrumb): the arrows along the rows, Home and End, and the keys that activate the row the keyboard is
// on. Keys with a modifier are left to the window.

#include <Qt>

class QKeyEvent;

namespace RowKeys {

// The row `event` moves the keyboard to from `current` among `count` rows (held at the ends), or -1 when it
// is not such a key or there are no rows. Along a row of items the arrow towards the reading end goes on.
int step(const QKeyEvent& event, int current, int count, Qt::Orientation along = Qt::Vertical,
         Qt::LayoutDirection direction = Qt::LeftToRight);

// Return, Enter or Space.
bool activates(const QKeyEvent& event);

} // namespace RowKeys
