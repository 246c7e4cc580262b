#pragma once
// The ring a control paints while it has the keyboard: two pixels of the accent just inside its outline, with
// a hairline of the on-accent colour inside that, so it shows on the page and on an accent fill alike. Every
// control of the window draws it through here.

#include "Theme.h"

#include <QRectF>

class QAbstractItemView;
class QPainter;
class QStyleOptionViewItem;
class QWidget;

namespace FocusRing {

inline constexpr qreal width = 2;

// Whether `widget` shows its ring now: it has the focus, and did not take it from a click (a list clicked
// into keeps its look; reached with Tab, it shows where the keyboard is).
bool shows(const QWidget* widget);

// The ring inside `rect`, whose corners are rounded by `radius`.
void paint(QPainter& painter, const QRectF& rect, qreal radius, const Tokens& tokens);

// The ring of a list's row, painted by its delegate when the row holds the keyboard of a list that shows it.
void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& row, qreal radius,
              const Tokens& tokens);

// Tells `widget` apart when a click gives it the focus, so that it shows no ring then (for widgets that take
// the focus from clicks as well as from Tab).
void trackClicks(QWidget* widget);

} // namespace FocusRing
