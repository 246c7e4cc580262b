/*
 * Draws the margin's navigation rows and section headings by hand and turns clicks, chevron
 * presses and arrow keys into callbacks. A row's whole appearance is one Look value: setLook
 * compares, stores and repaints, and the smaller setters go through it. Geometry is worked out
 * left to right and mirrored last by visual(), so what is painted and where the chevron can be
 * clicked agree in both directions. The hover fade drives the background wash and also decides
 * whether the chevron takes the icon's place.
 */
#include "MarginRows.h"

#include "Access.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"
#include "Symbols.h"
#include "Themed.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A rectangle given in left-to-right terms, placed for the widget's direction.
QRectF visual(const QWidget* widget, const QRectF& rect) {
    return visualRect(widget->layoutDirection(), widget->rect(), rect);
}

// Digits on an accent fill: near-black in the dark theme, white in the light one.
QColor badgeText(const Tokens& t) {
    return t.theme.isDark() ? QColor(0x11, 0x11, 0x11) : QColor(Qt::white);
}

// At depth 0 these put the title at 9 + 18 + 9 = 36 from the leading edge; each level of depth
// adds indentStep, so 50 at depth 1.
constexpr qreal rowRadius = 10;
constexpr qreal iconSlot = 18;
constexpr qreal rowSpacing = 9;
constexpr qreal rowPadding = 9;

} // namespace

// ---- PlaceRow

PlaceRow::PlaceRow(Look look, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)), hoverFade(new HoverFade(this, 120)) {
    // Tab reaches the row, but a click does not take the keyboard focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(look_.title);
    // The same two heights are repeated in setLook, sizeHint and minimumSizeHint; change them
    // together.
    setFixedHeight(look_.small ? 30 : 34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Calling an empty std::function throws, so a row without an action gets no connection at all.
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void PlaceRow::setLook(const Look& look) {
    // An unchanged look costs no repaint, so callers may set it as often as they like.
    if (look == look_) return;
    look_ = look;
    Access::setName(this, look_.title);
    setFixedHeight(look_.small ? 30 : 34);
    update();
}

void PlaceRow::setActive(bool active) {
    Look next = look_;
    next.active = active;
    setLook(next);
}

void PlaceRow::setDropping(bool dropping) {
    Look next = look_;
    next.dropping = dropping;
    setLook(next);
}

// The chevron wins over any icon. Otherwise an active "folder" becomes "folder.fill" if that
// symbol exists, while a quiet row keeps its plain icon even when active.
QString PlaceRow::shownSymbol() const {
    if (chevronShown()) return QStringLiteral("chevron.right");
    const QString filled = look_.icon + QStringLiteral(".fill");
    if (look_.active && !look_.quiet && Symbols::has(filled)) return filled;
    return look_.icon;
}

// Matches the icon slot that paintEvent draws. At depth 2 in a 34-high row, leading is 2 * 14 + 9
// = 37 and mid is 17, giving an 18 by 18 square at (37, 8) before mirroring.
QRect PlaceRow::disclosureRect() const {
    const qreal leading = look_.depth * indentStep + rowPadding;
    const qreal mid = height() / 2.0;
    return visual(this, {leading, mid - iconSlot / 2, iconSlot, iconSlot}).toAlignedRect();
}

QSize PlaceRow::sizeHint() const {
    return {200, look_.small ? 30 : 34};
}

QSize PlaceRow::minimumSizeHint() const {
    return {60, look_.small ? 30 : 34};
}

bool PlaceRow::isHovered() const {
    return hoverFade->isOn();
}

void PlaceRow::mousePressEvent(QMouseEvent* event) {
    // The base class never sees this press, so the button does not go down and the row's own
    // action does not run on release.
    if (event->button() == Qt::LeftButton && chevronShown() && disclosureRect().contains(event->pos())) {
        pressingChevron = true;
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PlaceRow::mouseReleaseEvent(QMouseEvent* event) {
    if (pressingChevron) {
        // Cleared before the callback runs. The flag, not the hover state, decides whose release
        // this is, so a press begun on the chevron never turns into a row click; letting go
        // outside the chevron does nothing.
        pressingChevron = false;
        event->accept();
        if (disclosureRect().contains(event->pos()) && onDisclose) onDisclose();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void PlaceRow::keyPressEvent(QKeyEvent* event) {
    // Forward means towards the reading end, so the two arrows swap roles in a right-to-left
    // layout.
    const bool forward = event->key() == (isRightToLeft() ? Qt::Key_Left : Qt::Key_Right);
    const bool backward = event->key() == (isRightToLeft() ? Qt::Key_Right : Qt::Key_Left);
    if (look_.disclosure && event->modifiers() == Qt::NoModifier && (forward || backward)) {
        event->accept();
        // onDisclose only toggles, so it is called just when the state would change: forward on a
        // closed row (false != true) opens it, forward on an open one does nothing. The key is
        // accepted either way, which keeps QAbstractButton from using the arrow to move the focus.
        if (*look_.disclosure != forward && onDisclose) onDisclose();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PlaceRow::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    const bool dark = t.theme.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();

    // Background: drop target, else the lit row on its raised card, else the hover wash.
    if (look_.dropping) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.accentSoft());
        painter.drawRoundedRect(box, rowRadius, rowRadius);
    } else if (look_.active) {
        painter.setPen(Qt::NoPen);
        // The shadow's alpha: 0.4 * 255 = 102 in the dark theme, 0.07 * 255 rounded to 18 in the
        // light one.
        painter.setBrush(QColor(0, 0, 0, qRound((dark ? 0.4 : 0.07) * 255)));
        painter.drawRoundedRect(box.adjusted(0.5, 1, -0.5, 0.5), rowRadius, rowRadius);
        painter.setBrush(t.raised());
        // The card ends one pixel higher than the row, leaving a strip of the shadow painted
        // before it showing along the bottom.
        painter.drawRoundedRect(box.adjusted(0, 0, 0, -1), rowRadius, rowRadius);
    } else if (hoverFade->value() > 0) {
        Wash::paint(painter, box, rowRadius, Wash::fill(t, 0, hoverFade->value()));
    }
    if (look_.dropping) {
        painter.setPen(QPen(t.accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen so the stroke stays inside the widget, with the radius reduced
        // as much to keep the corners parallel to the fill.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), rowRadius - 0.75, rowRadius - 0.75);
    }

    const qreal mid = height() / 2.0;
    qreal x = look_.depth * indentStep + rowPadding;

    // The icon slot: the chevron while hovered with children, else the icon.
    if (chevronShown()) {
        const qreal side = Symbols::boxFor(10);
        const QRectF slot = visual(this, {x, mid - iconSlot / 2, iconSlot, iconSlot});
        painter.save();
        // The origin moves to the slot's centre so that the chevron turns in place: down when
        // open, towards the reading end when closed.
        painter.translate(slot.center());
        painter.rotate(*look_.disclosure ? 90 : (isRightToLeft() ? 180 : 0));
        Symbols::paint(painter, {-side / 2, -side / 2, side, side}, QStringLiteral("chevron.right"),
                       t.ink3());
        painter.restore();
    } else {
        const qreal side = Symbols::boxFor(look_.small ? 12.5 : 14);
        const QColor color = (look_.active || look_.quiet) ? t.accent() : t.ink3();
        Symbols::paint(painter, visual(this, {x + (iconSlot - side) / 2, mid - side / 2, side, side}),
                       shownSymbol(), color, layoutDirection());
    }
    x += iconSlot + rowSpacing;

    // The count at the trailing end.
    qreal trailing = width() - rowPadding;
    if (look_.count && *look_.count >= 1) {
        const QString digits = QString::number(*look_.count);
        QFont font = Fonts::figures(12, look_.quietCount ? QFont::Normal : QFont::DemiBold);
        painter.setFont(font);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(digits);
        if (look_.quietCount) {
            const QRectF at(trailing - textWidth, 0, textWidth, height());
            painter.setPen(t.ink3());
            painter.drawText(visual(this, at), Qt::AlignCenter, digits);
            trailing = at.left();
        } else {
            // The badge is at least 20 wide: digits 7 wide give max(20, 19) = 20, digits 15 wide
            // give 27.
            const qreal w = std::max<qreal>(20, textWidth + 12);
            const QRectF capsule(trailing - w, mid - 9, w, 18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.accent());
            painter.drawRoundedRect(visual(this, capsule), 9, 9);
            painter.setPen(badgeText(t));
            painter.drawText(visual(this, capsule), Qt::AlignCenter, digits);
            trailing = capsule.left();
        }
        trailing -= 4;
    }

    // The title, on one line.
    const QFont font = Fonts::text(look_.small ? 13.5 : 14.5, look_.active ? QFont::Medium : QFont::Normal);
    painter.setFont(font);
    painter.setPen(look_.active ? t.ink() : (look_.quiet ? t.ink3() : t.ink2()));
    // Clamped because deep indentation or a wide count in a narrow row could make the width
    // negative.
    const QRectF titleRect(x, 0, std::max<qreal>(0, trailing - x), height());
    paintTextLine(painter, visual(this, titleRect), look_.title, layoutDirection());
    if (FocusRing::shows(this)) FocusRing::paint(painter, box, rowRadius, t);
}

// ---- GroupHead

GroupHead::GroupHead(const QString& title, QWidget* tool, QWidget* parent) : QWidget(parent), title_(title) {
    // 26 for the heading, 16 above it and 2 below.
    setFixedHeight(44);
    // The tool sits 2 in from the trailing edge; the title (painted) 10 in from the leading edge.
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(2, 16, 2, 2);
    row->addStretch(1);
    // Adding the tool to the layout makes this heading its parent, so it is deleted with it.
    if (tool) row->addWidget(tool, 0, Qt::AlignVCenter);
}

void GroupHead::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    update();
}

void GroupHead::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(Fonts::text(12.5, QFont::Medium));
    painter.setPen(Themed::tokens(this).ink3());
    // Starts 10 in and ends 2 short of the trailing edge, since 10 + (width - 12) = width - 2.
    const QRectF line(10, 16, width() - 12, 26);
    painter.drawText(visual(this, line), Qt::AlignVCenter | Qt::AlignLeading, title_);
}
