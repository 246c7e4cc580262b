#pragma once
// The order Tab walks a window in: the order it is read in, whenever and in whatever order its parts were
// made. A widget comes before its children; siblings go from top to bottom and, side by side, from the
// leading edge (the right one in Arabic). The roots of what Tab walks (the window's content, a popover, the
// palette) hand Tab and Shift+Tab here from focusNextPrevChild().

#include <QList>
#include <QRect>
#include <QWidget>

namespace ReadingOrder {

// The widgets inside `root` that Tab stops at, in reading order: shown, enabled, taking the focus from Tab.
QList<QWidget*> of(QWidget* root);

// Moves the focus from the focus widget to the next (or, backwards, the previous) stop inside `root`, round
// from the last to the first; the one it reaches is brought into view. False when `root` has no stop.
bool step(QWidget* root, bool forward);

// Reads `shown` (and what is inside it) where `place` stands rather than where it lies among its own
// siblings: for a widget drawn over room kept for it in a column it is not a child of.
void readAt(QWidget* shown, QWidget* place);

// Scrolls every scroll area around `widget` so that `rect` (in the widget's coordinates; all of it when
// empty) is in view.
void keepInView(QWidget* widget, const QRect& rect = {});

} // namespace ReadingOrder

// A window of its own (a popover, a sheet, the menu-bar panel) whose Tab follows the reading order.
class ReadingWindow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    bool focusNextPrevChild(bool next) override { return ReadingOrder::step(this, next); }
};
