// The page scaffold: the scrolling page, its head and the two columns.
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <numeric>

namespace {
// The size a widget asks for within its own limits (a plain widget with a fixed size has no size hint).
QSize preferredSize(const QWidget* widget) {
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
}

// The height a widget takes at a width, as layouts ask for it.
int heightAt(const QWidget* widget, int width) {
    if (widget->isHidden()) return 0;
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : preferredSize(widget).height();
}

QVBoxLayout* stack(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Places `rect` (given for left-to-right) in `widget`, mirrored for right to left.
void put(QWidget* child, const QWidget* widget, const QRect& rect) {
    child->setGeometry(QStyle::visualRect(widget->layoutDirection(), widget->rect(), rect));
}
} // namespace

// PlacingWidget

PlacingWidget::PlacingWidget(QWidget* parent) : QWidget(parent) {
    // Free to grow in height: a fixed height would hold it to one form's.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool PlacingWidget::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        place();
    }
    return QWidget::event(event);
}

void PlacingWidget::resizeEvent(QResizeEvent* event) {
    place();
    QWidget::resizeEvent(event);
}

// Page

Page::Page(QWidget* parent) : QScrollArea(parent) {
    // Tab goes to the page's controls, and keys they leave (Page Down, the arrows) scroll it.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(sideSpace, topSpace, sideSpace, bottomSpace);
    row->setSpacing(0);
    body = new QWidget(inner);
    body->setMaximumWidth(maxWidth);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column = stack(body);
    // Centred in the full width, at the top: the column takes the room up to its widest, the two sides
    // share the rest.
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(body, 1, Qt::AlignTop);
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    setWidget(inner);
    // The page card's own colour shows through (setWidget turns the widget's filling on).
    inner->setAutoFillBackground(false);
}

// PageHead

namespace {
constexpr int headSpacing = 6;
constexpr int headBottom = 34;
constexpr int rowSpacing = 10;
constexpr int flexibleMin = 20;
constexpr int narrowSpacing = 18;

QFont aboveFont() {
    return Fonts::text(13.5, QFont::Normal);
}
} // namespace

PageHead::PageHead(const std::optional<QString>& above, const QString& titleText,
                   const QList<QWidget*>& actions, QWidget* parent)
    : PlacingWidget(parent), above_(above), title(new PageTitle(titleText, 44, true, this)) {
    for (QWidget* action : actions)
        addActionWidget(action);
}

void PageHead::addActionWidget(QWidget* action) {
    action->setParent(this);
    actions << action;
    action->show();
    updateGeometry();
    place();
}

void PageHead::setAbove(const std::optional<QString>& above) {
    if (above == above_) return;
    above_ = above;
    updateGeometry();
    place();
    update();
}

int PageHead::aboveHeight() const {
    return above_ ? int(std::ceil(QFontMetricsF(aboveFont()).height())) : 0;
}

namespace {
// Hidden actions take no room.
int rowWidth(const QList<QWidget*>& actions) {
    int width = 0;
    int shown = 0;
    for (const QWidget* action : actions)
        if (!action->isHidden()) {
            width += preferredSize(action).width();
            ++shown;
        }
    return width + rowSpacing * std::max(shown - 1, 0);
}

int rowHeight(const QList<QWidget*>& actions) {
    int height = 0;
    for (const QWidget* action : actions)
        if (!action->isHidden()) height = std::max(height, preferredSize(action).height());
    return height;
}
} // namespace

int PageHead::wideWidth() const {
    // Title, spacing, a flexible space at its smallest, spacing, then the actions.
    int width = title->sizeHint().width() + rowSpacing + flexibleMin;
    if (!actions.isEmpty()) width += rowSpacing + rowWidth(actions);
    return width;
}

int PageHead::formHeight(bool wide) const {
    const int titleHeight = title->sizeHint().height();
    if (actions.isEmpty()) return titleHeight;
    if (wide) return std::max(titleHeight, rowHeight(actions));
    return titleHeight + narrowSpacing + rowHeight(actions);
}

int PageHead::heightForWidth(int width) const {
    const int aboveRoom = above_ ? aboveHeight() + headSpacing : 0;
    return aboveRoom + formHeight(width >= wideWidth()) + headBottom;
}

QSize PageHead::sizeHint() const {
    const int width = wideWidth();
    return QSize(width, heightForWidth(width));
}

QSize PageHead::minimumSizeHint() const {
    // The height is that of the lowest form; the real one comes from heightForWidth, so a narrow minimum
    // does not make every page taller than its content.
    const int width = std::max(title->minimumSizeHint().width(), rowWidth(actions));
    return QSize(width, heightForWidth(wideWidth()));
}

void PageHead::place() {
    wide = width() >= wideWidth();
    const int top = above_ ? aboveHeight() + headSpacing : 0;
    const QSize titleSize = title->sizeHint();
    const int rowH = rowHeight(actions);
    int actionsLeft = 0;
    int actionsTop = 0;
    if (wide) {
        const int formH = formHeight(true);
        put(title, this,
            QRect(0, top + (formH - titleSize.height()) / 2, titleSize.width(), titleSize.height()));
        actionsLeft = width() - rowWidth(actions);
        actionsTop = top + (formH - rowH) / 2;
    } else {
        put(title, this, QRect(0, top, std::min(titleSize.width(), width()), titleSize.height()));
        actionsTop = top + titleSize.height() + narrowSpacing;
    }
    for (QWidget* action : actions) {
        if (action->isHidden()) continue;
        const QSize size = preferredSize(action);
        put(action, this,
            QRect(actionsLeft, actionsTop + (rowH - size.height()) / 2, size.width(), size.height()));
        actionsLeft += size.width() + rowSpacing;
    }
}

void PageHead::paintEvent(QPaintEvent*) {
    if (!above_) return;
    QPainter painter(this);
    painter.setFont(aboveFont());
    painter.setPen(kitTokens(this).ink3());
    const QRect line(0, 0, width(), aboveHeight());
    const QString shown = painter.fontMetrics().elidedText(*above_, Qt::ElideRight, width());
    painter.drawText(
        line, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter)), shown);
}

// Columns

Columns::Columns(QWidget* parent)
    : PlacingWidget(parent), mainWidget(new QWidget(this)), marginWidget(new QWidget(this)),
      mainLayout(stack(mainWidget)), marginLayout(stack(marginWidget)) {}

int Columns::wideWidth() const {
    return std::max(mainMinWidth, mainWidget->sizeHint().width()) + spacing + sideWidth;
}

int Columns::heightForWidth(int width) const {
    if (width >= wideWidth())
        return std::max(heightAt(mainWidget, width - spacing - sideWidth), heightAt(marginWidget, sideWidth));
    return heightAt(mainWidget, width) + stackedSpacing +
           heightAt(marginWidget, std::min(width, stackedSideMaxWidth));
}

QSize Columns::sizeHint() const {
    const int width = wideWidth();
    return QSize(width, heightForWidth(width));
}

QSize Columns::minimumSizeHint() const {
    // As for PageHead: the lowest form's height, the real one from heightForWidth.
    const int width = std::max(mainWidget->minimumSizeHint().width(),
                               std::min(marginWidget->minimumSizeHint().width(), stackedSideMaxWidth));
    return QSize(std::max(width, 0), heightForWidth(wideWidth()));
}

void Columns::place() {
    wide = width() >= wideWidth();
    if (wide) {
        const int mainWidth = width() - spacing - sideWidth;
        put(mainWidget, this, QRect(0, 0, mainWidth, heightAt(mainWidget, mainWidth)));
        put(marginWidget, this, QRect(mainWidth + spacing, 0, sideWidth, heightAt(marginWidget, sideWidth)));
    } else {
        const int mainHeight = heightAt(mainWidget, width());
        const int sideWidthNow = std::min(width(), stackedSideMaxWidth);
        put(mainWidget, this, QRect(0, 0, width(), mainHeight));
        put(marginWidget, this,
            QRect(0, mainHeight + stackedSpacing, sideWidthNow, heightAt(marginWidget, sideWidthNow)));
    }
}
