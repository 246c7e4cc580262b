#pragma once
// How the pieces of the window come and go: a page, the toast and the overlays move in or out while they
// fade, each placed by its owner for where it stands on the way.

#include <QEasingCurve>
#include <QRect>

#include <functional>

class QWidget;

// The property that holds where a widget stands on its way in or out.
inline constexpr char presenceKey[] = "velnaPresence";

// Where a widget stands on its way in or out: 0 gone ... 1 fully there.
qreal presence(const QWidget* widget);

void setOpacity(QWidget* widget, qreal opacity);

// Moves a widget in (presence to 1) or out (to 0, then the widget is deleted), fading it and letting
// `place` put it where that presence puts it. Without a window on screen it happens at once. A widget on its
// way out lets clicks through to what it uncovers.
void present(QWidget* widget, bool in, int ms, QEasingCurve curve,
             std::function<void(QWidget*, qreal)> place);

// An ease out that overshoots its end by `overshoot` before it settles.
QEasingCurve springy(qreal overshoot);

// A rectangle given in left-to-right terms, placed for the widget's direction.
QRect visual(const QWidget* widget, const QRect& rect);
