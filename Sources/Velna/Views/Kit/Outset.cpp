/*
 * Holds an empty room in a layout while the content, a child of the host, is laid over it. Events
 * of the room itself and, through event filters, of the ancestors below the host go to react(),
 * which has follow() copy the room's place and visibility to the content.
 */
#include "Outset.h"

#include "ReadingOrder.h"

#include <QEvent>

Outset::Outset(QWidget* content, QWidget* host, int bleed, QWidget* parent)
    : QWidget(parent), content_(content), host(host), bleed_(bleed) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content->setParent(host);
    content->hide();
    ReadingOrder::readAt(content, this);
}

Outset::~Outset() {
    for (const QPointer<QWidget>& widget : watched)
        if (widget) widget->removeEventFilter(this);
    // The content is the host's child, not this widget's, so it must be deleted here; the pointer
    // is null if it is already gone.
    delete content_.data();
}

void Outset::setRoomHeight(int height) {
    setFixedHeight(height);
    follow();
}

QSize Outset::sizeHint() const {
    // Without a maximum it asks for no width, so that a column sized by its content's wishes (two columns
    // side by side) is not widened by it.
    return {maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : 0, height()};
}

void Outset::watchAncestors() {
    for (const QPointer<QWidget>& widget : watched)
        if (widget) widget->removeEventFilter(this);
    watched.clear();
    // Stops short of the host: when the host moves, its child content moves with it.
    for (QWidget* widget = parentWidget(); widget && widget != host; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        watched.append(widget);
    }
}

void Outset::react(const QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // The old chain of ancestors no longer holds, so it is rebuilt before following.
        watchAncestors();
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        follow();
        break;
    default:
        break;
    }
}

bool Outset::event(QEvent* event) {
    react(event);
    return QWidget::event(event);
}

bool Outset::eventFilter(QObject*, QEvent* event) {
    react(event);
    return false;
}

void Outset::follow() {
    if (!content_ || !host) return;
    // mapTo() below needs the host to be an ancestor.
    if (!host->isAncestorOf(this)) {
        content_->hide();
        return;
    }
    const QPoint at = mapTo(host, QPoint(0, 0));
    // With a bleed of 10, a room at x = 40 and 300 wide gives content at x = 30, 320 wide.
    content_->setGeometry(at.x() - bleed_, at.y(), width() + 2 * bleed_, height());
    const bool shown = isVisibleTo(host);
    if (shown != content_->isVisibleTo(host)) content_->setVisible(shown);
    if (shown) content_->raise();
}
