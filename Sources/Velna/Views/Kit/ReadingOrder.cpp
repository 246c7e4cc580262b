#include "ReadingOrder.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

namespace {

// Kept on both widgets of readAt(): on the place, the widget read there; on that widget, its place.
class ReadAt : public QObject {
public:
    ReadAt(QWidget* owner, QWidget* other, bool isPlace) : QObject(owner), other(other), isPlace(isPlace) {}
    QPointer<QWidget> other;
    const bool isPlace;
};

// The other widget of `widget`'s readAt(), on the given side, while it lives.
QWidget* readAtOther(const QWidget* widget, bool isPlace) {
    for (QObject* child : widget->children())
        if (const auto* mark = dynamic_cast<const ReadAt*>(child); mark && mark->isPlace == isPlace)
            return mark->other;
    return nullptr;
}

// Two widgets whose spans overlap by no more than this stand one above the other.
constexpr int overlapAllowed = 2;
// Room kept around what is scrolled into view.
constexpr int viewMargin = 8;

bool above(const QRect& a, const QRect& b) {
    return a.top() + a.height() <= b.top() + overlapAllowed;
}

// Whether `a` is read before its sibling `b`.
bool before(const QWidget* a, const QWidget* b, bool rightToLeft) {
    const QRect ra = a->geometry();
    const QRect rb = b->geometry();
    if (above(ra, rb)) return true;
    if (above(rb, ra)) return false;
    return rightToLeft ? ra.right() > rb.right() : ra.left() < rb.left();
}

// The children of `parent`, in reading order. Sorted by insertion: the order is not strict for widgets that
// overlap in odd ways, and insertion gives an answer for any.
QList<QWidget*> children(const QWidget* parent) {
    const bool rightToLeft = parent->layoutDirection() == Qt::RightToLeft;
    QList<QWidget*> kids;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow()) continue;
        qsizetype at = kids.size();
        for (qsizetype i = 0; i < kids.size(); ++i)
            if (before(widget, kids[i], rightToLeft)) {
                at = i;
                break;
            }
        kids.insert(at, widget);
    }
    return kids;
}

// Every widget inside `parent`, shown or not (the focus may be on one being hidden), in reading order.
void flatten(const QWidget* parent, QList<QWidget*>& into) {
    for (QWidget* child : children(parent)) {
        if (readAtOther(child, false)) continue; // read at its place
        into.append(child);
        flatten(child, into);
        if (QWidget* shown = readAtOther(child, true)) {
            into.append(shown);
            flatten(shown, into);
        }
    }
}

bool isStop(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && !widget->focusProxy() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

} // namespace

namespace ReadingOrder {

QList<QWidget*> of(QWidget* root) {
    QList<QWidget*> all;
    flatten(root, all);
    QList<QWidget*> stops;
    for (QWidget* widget : std::as_const(all))
        if (isStop(widget)) stops.append(widget);
    return stops;
}

bool step(QWidget* root, bool forward) {
    QList<QWidget*> all;
    flatten(root, all);
    const qsizetype count = all.size();
    if (count == 0) return false;
    // Where the focus is: its widget, or the nearest of its ancestors inside the root.
    qsizetype from = -1;
    for (QWidget* up = QApplication::focusWidget(); up && up != root && from < 0; up = up->parentWidget())
        from = all.indexOf(up);
    if (from < 0) from = forward ? -1 : count;
    for (qsizetype k = 1; k <= count; ++k) {
        const qsizetype at = ((from + (forward ? k : -k)) % count + count) % count;
        QWidget* widget = all[at];
        if (!isStop(widget)) continue;
        widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        keepInView(widget);
        return true;
    }
    return false;
}

void readAt(QWidget* shown, QWidget* place) {
    new ReadAt(place, shown, true);
    new ReadAt(shown, place, false);
}

void keepInView(QWidget* widget, const QRect& rect) {
    const QRect area = rect.isEmpty() ? widget->rect() : rect;
    for (QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        auto* scroller = qobject_cast<QScrollArea*>(up);
        if (!scroller || !scroller->widget() || !scroller->widget()->isAncestorOf(widget)) continue;
        const QPoint centre = widget->mapTo(scroller->widget(), area.center());
        scroller->ensureVisible(centre.x(), centre.y(), area.width() / 2 + viewMargin,
                                area.height() / 2 + viewMargin);
    }
}

} // namespace ReadingOrder
