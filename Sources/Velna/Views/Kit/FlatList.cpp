/*
 * Sizes a list view to the sum of its rows, so that the page scrolls and the list does not.
 * Heights start in the delegate's rowHeight(), are added up by rowsHeight(), and reach the layouts
 * through heightForWidth(), which keeps recent results per width. Whatever changes them goes
 * through heightsChanged(), which drops those results before asking the layouts to measure again.
 * When outsetIn() is used, a slot widget holds the place in the layout and sets the list's
 * geometry from its own. Mouse and key events end as signals that carry a row number.
 */
#include "FlatList.h"

#include "ReadingOrder.h"
#include "RowKeys.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

// FlatDelegate

FlatDelegate::FlatDelegate(FlatList* list) : QStyledItemDelegate(list), list_(list) {}

// Needs a model: FlatList::heightForWidth() returns 0 without calling here when there is none.
int FlatDelegate::rowsHeight(int width) const {
    const QAbstractItemModel* rows = list_->model();
    int total = 0;
    for (int row = 0, count = rows->rowCount(); row < count; ++row)
        total += rowHeight(rows->index(row, 0), width);
    return total;
}

// Takes the height from the same rowHeight() that rowsHeight() adds up, so the rows the view lays
// out fill exactly the height the list asked for.
QSize FlatDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int width = list_->viewport()->width();
    return {width, rowHeight(index, width)};
}

// The slot a list drawn wider than its column leaves in the column: as tall as the list at the wider width;
// the list follows it wherever the layouts around it move it.
namespace {
class OutsetSlot : public QWidget {
public:
    OutsetSlot(FlatList* list, QWidget* host, int outset)
        : QWidget(nullptr), list(list), host(host), outset(outset) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The list becomes the host's child, not the slot's, so either can be destroyed first;
        // both are therefore held in QPointers.
        list->setParent(host);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The list is measured at the width follow() will give it: with a slot 300 wide and an
        // outset of 12, that is 324.
        return list ? list->heightForWidth(width + 2 * outset) : 0;
    }
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 200)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

    void follow() {
        if (!list) return;
        // mapTo() below requires the host to be an ancestor, so this check comes first. A slot
        // hidden along with a parent inside the host hides the list too, which would otherwise
        // stay visible because it is not the slot's child.
        if (!host || !host->isAncestorOf(this) || !isVisibleTo(host)) {
            list->hide();
            return;
        }
        const QPoint at = mapTo(host, QPoint(0, 0));
        // A slot at x 40, 300 wide, with an outset of 12 puts the list at x 28, 324 wide.
        list->setGeometry(at.x() - outset, at.y(), width() + 2 * outset, height());
        list->show();
        list->raise();
    }

protected:
    bool event(QEvent* event) override {
        react(event->type());
        return QWidget::event(event);
    }

    // An ancestor's move moves the slot as its own does.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only observes: the ancestor still gets its event. A ParentChange seen here means the
        // chain up to the host may be another one, so it is watched anew.
        react(event->type());
        return QWidget::eventFilter(watched, event);
    }

private:
    void react(QEvent::Type type) {
        switch (type) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        case QEvent::ParentChange:
            watchAncestors();
            follow();
            break;
        default:
            break;
        }
    }

    // Every widget between the slot and the host moves the slot when it moves.
    void watchAncestors() {
        // Former ancestors must stop reporting before the new chain is walked. The host itself is
        // not watched, since the list's position is relative to it.
        for (const QPointer<QWidget>& widget : watched)
            if (widget) widget->removeEventFilter(this);
        watched.clear();
        for (QWidget* up = parentWidget(); up && up != host; up = up->parentWidget()) {
            up->installEventFilter(this);
            watched << up;
        }
    }

    QPointer<FlatList> list;
    QPointer<QWidget> host;
    int outset;
    QList<QPointer<QWidget>> watched;
};
} // namespace

// FlatList

FlatList::FlatList(QWidget* parent) : QListView(parent) {
    // No frame and no scroll bars keep the viewport as wide as the list, which heightForWidth()
    // relies on.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette look = palette();
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlatList::setModel(QAbstractItemModel* rowsModel) {
    // Dropping the old connections first keeps a replaced model from resetting the heights, and
    // the same model from being connected twice.
    for (const QMetaObject::Connection& connection : modelWatch)
        disconnect(connection);
    modelWatch.clear();
    QListView::setModel(rowsModel);
    if (rowsModel) {
        const auto changed = [this] { heightsChanged(); };
        modelWatch = {connect(rowsModel, &QAbstractItemModel::modelReset, this, changed),
                      connect(rowsModel, &QAbstractItemModel::rowsInserted, this, changed),
                      connect(rowsModel, &QAbstractItemModel::rowsRemoved, this, changed),
                      connect(rowsModel, &QAbstractItemModel::layoutChanged, this, changed),
                      connect(rowsModel, &QAbstractItemModel::dataChanged, this, changed)};
    }
    heightsChanged();
}

void FlatList::setRowDelegate(FlatDelegate* delegate) {
    // Both pointers must name the same delegate: this one answers for the total height, the view's
    // own for painting and row sizes. setItemDelegate() takes no ownership.
    rows = delegate;
    setItemDelegate(delegate);
    heightsChanged();
}

void FlatList::heightsChanged() {
    // Cleared before anyone is told, so that a layout or slot asking in response gets fresh
    // heights.
    measured.clear();
    updateGeometry();
    if (slot_) slot_->updateGeometry();
    Q_EMIT heightChanged();
}

void FlatList::rowsResized() {
    // The view keeps the row positions it worked out earlier, and without a model signal it would
    // not redo them.
    scheduleDelayedItemsLayout();
    heightsChanged();
}

int FlatList::heightForWidth(int width) const {
    if (!rows || !model()) return 0;
    for (const auto& [at, height] : measured)
        if (at == width) return height;
    // The rows are laid out inside the viewport, which is as wide as the list.
    const int total = rows->rowsHeight(width);
    // A layout asks at a few widths in turn (its columns' widths, a size hint): each is kept.
    if (measured.size() == measuredKept) measured.removeFirst();
    // Six widths are kept at most; a seventh pushes out the one measured first.
    measured.append({width, total});
    return total;
}

QSize FlatList::sizeHint() const {
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize FlatList::minimumSizeHint() const {
    return {0, 0};
}

QWidget* FlatList::outsetIn(QWidget* host, int outset) {
    auto* made = new OutsetSlot(this, host, outset);
    slot_ = made;
    ReadingOrder::readAt(this, made);
    connect(this, &FlatList::heightChanged, made, [made] { made->updateGeometry(); });
    return made;
}

// A width already measured announces nothing. This stops the circle in which a layout asks for a
// height, resizes the list, and is asked to lay out again.
void FlatList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The rows' heights follow the width; the list's own height is set from outside.
    if (std::none_of(measured.cbegin(), measured.cend(),
                     [this](const auto& m) { return m.first == width(); }))
        heightsChanged();
}

void FlatList::setRowWidget(int row, QWidget* widget) {
    // Both ways of showing nothing become the same pair, so (3, null) and (-1, widget) compare
    // equal below; in the second case the widget passed is not taken over.
    if (row < 0 || !widget) {
        row = -1;
        widget = nullptr;
    }
    if (row == widgetRow && widget == widget_) return;
    if (widget_ && widget_ != widget) widget_->hide();
    widgetRow = row;
    widget_ = widget;
    if (widget) widget->setParent(viewport());
    rowsResized();
    placeRowWidget();
}

// The list does not make the row this tall by itself: the row's height comes from the delegate's
// rowHeight(), which can ask here.
int FlatList::rowWidgetHeight(int width) const {
    if (!widget_) return 0;
    return widget_->hasHeightForWidth() ? widget_->heightForWidth(width) : widget_->sizeHint().height();
}

void FlatList::updateGeometries() {
    QListView::updateGeometries();
    placeRowWidget();
}

void FlatList::placeRowWidget() {
    if (!widget_) return;
    // When the model shrinks below the row, the widget is only hidden; its row number stays, so it
    // shows again once that row exists.
    if (!model() || widgetRow >= model()->rowCount()) {
        widget_->hide();
        return;
    }
    const QRect row = visualRect(model()->index(widgetRow, 0));
    widget_->setGeometry(row.left(), row.top(), row.width(), rowWidgetHeight(row.width()));
    widget_->show();
}

void FlatList::setHovered(int row) {
    if (row == hovered) return;
    const int before = hovered;
    hovered = row;
    if (!model()) return;
    // Only the row left and the row entered are repainted. The old number can lie past the end
    // after rows were removed, hence the range check.
    for (int changed : {before, row})
        if (changed >= 0 && changed < model()->rowCount())
            viewport()->update(visualRect(model()->index(changed, 0)));
}

void FlatList::mouseMoveEvent(QMouseEvent* event) {
    // Off the rows indexAt() gives an invalid index, whose row is -1, and so clears the hover.
    setHovered(indexAt(event->position().toPoint()).row());
    QListView::mouseMoveEvent(event);
}

void FlatList::leaveEvent(QEvent* event) {
    setHovered(-1);
    QListView::leaveEvent(event);
}

void FlatList::mousePressEvent(QMouseEvent* event) {
    // The base class is not called, so a press does not move the keyboard's row. Other buttons
    // store -1, which no click can match.
    pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    event->accept();
}

void FlatList::mouseReleaseEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    // Pressing row 3 and releasing on row 4 is no click. Without the test for row >= 0, pressing
    // and releasing off the rows would match as -1 and -1.
    const bool click = event->button() == Qt::LeftButton && row >= 0 && row == pressed;
    pressed = -1;
    event->accept();
    if (click) Q_EMIT rowClicked(row);
}

void FlatList::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click is a click of its own.
    mousePressEvent(event);
}

void FlatList::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard, the menu is the keyboard's row's, below it.
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid();
    const int row = keyboard ? currentIndex().row() : indexAt(event->pos()).row();
    if (row < 0) return;
    event->accept();
    const QRect at = visualRect(model()->index(row, 0));
    Q_EMIT rowMenu(row, keyboard ? viewport()->mapToGlobal(at.bottomLeft()) : event->globalPos());
}

void FlatList::keyPressEvent(QKeyEvent* event) {
    if (RowKeys::activates(*event) && currentIndex().isValid()) {
        event->accept();
        Q_EMIT rowClicked(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void FlatList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // The list has no scrolling of its own to follow the keyboard. Without the focus, a current
    // row set by code leaves the page where it is.
    if (hasFocus() && current.isValid()) ReadingOrder::keepInView(this, visualRect(current));
}
