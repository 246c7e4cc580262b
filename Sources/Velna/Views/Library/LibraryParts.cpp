/*
 * Draws and runs three small controls of the library: a trail of folders, a row for one folder
 * that takes dropped notes, and a button that opens the sort menu. Each paints itself from the
 * theme's tokens, working out positions from left to right and passing them through visual() to
 * suit the layout's direction. None of them changes the library: crumbs go to the router, a drop
 * leaves as the dropped signal, and a chosen order is handed to AppState.
 */
#include "LibraryParts.h"

#include "AppState.h"
#include "FocusRing.h"
#include "FolderTree.h"
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"
#include "NoteLine.h"
#include "RowKeys.h"
#include "Symbols.h"
#include "Themed.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

#include <cmath>

namespace {
QString say(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}

QString folderName(const Folder& folder, Lang lang) {
    return folder.name.isEmpty() ? say("Untitled folder", lang) : folder.name;
}

// The one place where positions worked out from left to right are turned into those of the
// widget's own direction. Painting and hit testing both have to go through it, or clicks would
// miss what is drawn in a right-to-left layout.
QRectF visual(const QWidget* widget, const QRectF& rect) {
    return visualRect(widget->layoutDirection(), QRectF(widget->rect()), rect);
}

constexpr qreal crumbSpacing = 6;
constexpr qreal chevronSize = 9;

QFont crumbFont() {
    return Fonts::text(13.5, QFont::Medium);
}
} // namespace

// ---- Breadcrumb

Breadcrumb::Breadcrumb(AppState& app, QWidget* parent) : QWidget(parent), app(app) {
    // Without tracking, moves arrive only while a button is held, and the crumbs could not light
    // up under the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Breadcrumb::setPath(const QList<Folder>& folders) {
    path = folders;
    // Crumb 0 is the library itself, so the last valid index equals the number of folders. Going
    // from three folders to one moves a keyboard position of 3 back to 1.
    keyCrumb = std::min(keyCrumb, int(path.size()));
    Access::setName(this, crumbs().join(QStringLiteral(" / ")));
    updateGeometry();
    update();
}

QStringList Breadcrumb::crumbs() const {
    const Lang lang = app.lang();
    QStringList out{say("Library", lang)};
    for (const Folder& folder : path)
        out << folderName(folder, lang);
    return out;
}

// Measures the trail afresh from left to right, unmirrored; painting, hit testing and the size
// hint all share it. A chevron comes before each crumb but the first. If the first name is 50 wide
// and a chevron's box 12, the chevron stands at 56 and the second name at 74.
Breadcrumb::Layout Breadcrumb::layOut() const {
    Layout layout;
    const QFontMetricsF metrics(crumbFont());
    const qreal lineHeight = std::ceil(metrics.height());
    const qreal chevron = Symbols::boxFor(chevronSize);
    qreal x = 0;
    const QStringList names = crumbs();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0) {
            layout.chevrons << QRectF(x, (lineHeight - chevron) / 2, chevron, chevron);
            x += chevron + crumbSpacing;
        }
        const qreal width = std::ceil(metrics.horizontalAdvance(names[i]));
        layout.crumbs << QRectF(x, 0, width, lineHeight);
        x += width + crumbSpacing;
    }
    return layout;
}

QRectF Breadcrumb::crumbRect(int index) const {
    const Layout layout = layOut();
    return index >= 0 && index < layout.crumbs.size() ? visual(this, layout.crumbs[index]) : QRectF();
}

Route Breadcrumb::routeOf(int index) const {
    // Crumb 0 has no folder, so the folders sit one lower in `path` than their crumbs. An index
    // out of range leads to the top of the library.
    if (index <= 0 || index > path.size()) return Route::library();
    return Route::library(path[index - 1].id);
}

int Breadcrumb::crumbAt(const QPointF& point) const {
    const Layout layout = layOut();
    for (int i = 0; i < layout.crumbs.size(); ++i)
        if (visual(this, layout.crumbs[i]).contains(point)) return i;
    // The chevrons and the gaps belong to no crumb.
    return -1;
}

QSize Breadcrumb::sizeHint() const {
    const Layout layout = layOut();
    // Taken from the last crumb's right edge, so the spacing after it is not counted.
    const qreal width = layout.crumbs.isEmpty() ? 0 : layout.crumbs.last().right();
    return {int(std::ceil(width)), int(std::ceil(QFontMetricsF(crumbFont()).height()))};
}

void Breadcrumb::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    const Layout layout = layOut();
    const QStringList names = crumbs();
    QPainter painter(this);
    painter.setFont(crumbFont());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Mirroring only moves a chevron's box, so the symbol itself has to be chosen by direction to
    // keep pointing at the next crumb.
    for (const QRectF& chevron : layout.chevrons)
        Symbols::paint(painter, visual(this, chevron),
                       rtl ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"), t.ink3());
    for (int i = 0; i < layout.crumbs.size(); ++i) {
        painter.setPen(i == hovered ? t.ink2() : t.ink3());
        const QRectF at = visual(this, layout.crumbs[i]);
        // One more than the measured width, which leaves a margin against a name that just fits
        // being cut.
        paintTextLine(painter, at.adjusted(0, 0, 1, 0), names[i], layoutDirection());
        if (i == keyCrumb && FocusRing::shows(this)) FocusRing::paint(painter, at, 5, t);
    }
}

void Breadcrumb::pressAccessibleRow(int row) {
    if (row >= 0 && row < accessibleRowCount()) app.router().go(routeOf(row));
}

void Breadcrumb::keyPressEvent(QKeyEvent* event) {
    if (RowKeys::activates(*event)) {
        event->accept();
        // Keys take the same way as a press through accessibility, so both obey the same range
        // check.
        pressAccessibleRow(keyCrumb);
        return;
    }
    const int crumb =
        RowKeys::step(*event, keyCrumb, accessibleRowCount(), Qt::Horizontal, layoutDirection());
    // A negative step means the key does not move along the trail, and it is left to the default
    // handling.
    if (crumb < 0) return QWidget::keyPressEvent(event);
    event->accept();
    keyCrumb = crumb;
    Access::rowFocused(this, crumb);
    update();
}

void Breadcrumb::mouseMoveEvent(QMouseEvent* event) {
    const int at = crumbAt(event->position());
    if (at != hovered) {
        hovered = at;
        setCursor(at >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void Breadcrumb::mouseReleaseEvent(QMouseEvent* event) {
    const int at = crumbAt(event->position());
    if (event->button() == Qt::LeftButton && at >= 0) app.router().go(routeOf(at));
}

void Breadcrumb::leaveEvent(QEvent*) {
    hovered = -1;
    update();
}

// ---- FolderLine

namespace {
constexpr qreal rowPadding = 10;
constexpr qreal rowSpacing = 12;
constexpr qreal rowRadius = 9;
} // namespace

FolderLine::FolderLine(const Folder& folder, qsizetype count, QWidget* parent)
    : QAbstractButton(parent), folder_(folder), count(count), hoverFade(new HoverFade(this, 120)) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    setAccessibleName(folderName(folder, Strings::current()));
}

// Lets a standing row take a new count without being rebuilt. The row's size does not depend on
// the count, so a repaint is enough.
void FolderLine::setNoteCount(qsizetype value) {
    if (value == count) return;
    count = value;
    update();
}

QSize FolderLine::sizeHint() const {
    return {200, height};
}

void FolderLine::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    const Lang lang = Strings::current();
    QPainter painter(this);
    const QRectF row(rect());
    Wash::paint(painter, row, rowRadius, Wash::fill(t, dropping ? 1 : 0, hoverFade->value()));
    const qreal mid = row.center().y();
    qreal x = rowPadding;
    const qreal box = Symbols::boxFor(14);
    Symbols::paint(painter, visual(this, {x, mid - box / 2, box, box}), QStringLiteral("folder"), t.accent());
    x += box + rowSpacing;

    const QString figure = QString::number(count);
    const QFont countFont = Fonts::figures(12.5);
    const qreal countWidth = std::ceil(QFontMetricsF(countFont).horizontalAdvance(figure));
    // The count is placed from the trailing edge first, because the name and the leader share what
    // it leaves over.
    const qreal right = width() - rowPadding;
    painter.setFont(countFont);
    painter.setPen(t.ink3());
    paintTextLine(painter, visual(this, {right - countWidth, 0, countWidth + 1, row.height()}), figure,
                  layoutDirection());

    const QString name = folderName(folder_, lang);
    const QFont nameFont = Fonts::text(15.5, QFont::Medium);
    const qreal leaderEnd = right - countWidth - rowSpacing;
    // The name gives way so that the leader keeps at least 16 on a row wide enough. At a width of
    // 400 with a count 14 wide and a symbol box of 18, the name starts at 40 and leaderEnd is 364,
    // so the name gets at most 296. The leader then runs from 348 to 364. On a very narrow row the
    // name's width stops at 0 instead of going negative.
    const qreal nameWidth = std::min<qreal>(std::ceil(QFontMetricsF(nameFont).horizontalAdvance(name)),
                                            std::max<qreal>(0, leaderEnd - x - rowSpacing - 16));
    painter.setFont(nameFont);
    painter.setPen(t.ink());
    paintTextLine(painter, visual(this, {x, 0, nameWidth + 1, row.height()}), name, layoutDirection());

    NoteLine::paintLeader(painter, row, x + nameWidth + rowSpacing, leaderEnd, mid, t.lineStrong(),
                          layoutDirection());
    if (FocusRing::shows(this)) FocusRing::paint(painter, row, rowRadius, t);
}

void FolderLine::setDropping(bool on) {
    if (on == dropping) return;
    dropping = on;
    update();
}

void FolderLine::dragEnterEvent(QDragEnterEvent* event) {
    // While hovering, any text is enough to be taken; whether it holds note ids is settled only in
    // dropEvent().
    if (!event->mimeData()->hasText()) return event->ignore();
    event->acceptProposedAction();
    setDropping(true);
}

void FolderLine::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

void FolderLine::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    setDropping(false);
}

void FolderLine::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight has to be cleared here, and before
    // the early return.
    setDropping(false);
    const QStringList ids = FolderTree::droppedIds(event->mimeData()->text());
    if (ids.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    // Comes last, when the event is already answered: the receiver may move notes and so have the
    // page rebuild its rows, this one included.
    Q_EMIT dropped(ids);
}

// ---- SortMenu

namespace {
QFont sortFont() {
    return Fonts::text(13.5, QFont::Medium);
}
constexpr qreal sortSpacing = 5;
constexpr qreal sortChevron = 9;
} // namespace

SortMenu::SortMenu(AppState& app, QWidget* parent) : QAbstractButton(parent), app(app) {
    setFocusPolicy(Qt::TabFocus);
    Access::setRole(this, QAccessible::ButtonMenu);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SortMenu::open);
}

QString SortMenu::name(NoteSort sort, Lang lang) {
    switch (sort) {
    case NoteSort::edited:
        return say("Last edited", lang);
    case NoteSort::title:
        return say("Title", lang);
    case NoteSort::yours:
        return say("Your order", lang);
    }
    // Reached only by a value outside the cases above.
    return {};
}

void SortMenu::fill(QMenu& menu) {
    // The handler holds the state weakly and does nothing if it is gone by the time an item is
    // chosen. The menu is the connection's context, so the handler also goes with the menu.
    QPointer<AppState> state(&app);
    for (NoteSort sort : allNoteSorts) {
        QAction* item = menu.addAction(name(sort, app.lang()));
        item->setCheckable(true);
        item->setChecked(sort == app.sort());
        connect(item, &QAction::triggered, &menu, [state, sort] {
            if (state) state->setSort(sort);
        });
    }
}

void SortMenu::open() {
    QMenu menu(this);
    menu.setPalette(Themed::paletteFor(kitTokens(this)));
    fill(menu);
    // Opens at the button's lower leading corner. For a button 120 wide and 20 tall that is (0,
    // 20) from left to right and (120, 20) from right to left.
    menu.exec(mapToGlobal(QStyle::visualRect(layoutDirection(), rect(), QRect(0, height(), 0, 0)).topLeft()));
}

QSize SortMenu::sizeHint() const {
    const QFontMetricsF metrics(sortFont());
    // The same parts in the same order as paintEvent() draws them: name, gap, chevron. A change to
    // one has to be made in the other.
    const qreal width =
        metrics.horizontalAdvance(name(app.sort(), app.lang())) + sortSpacing + Symbols::boxFor(sortChevron);
    return {int(std::ceil(width)), int(std::ceil(metrics.height()))};
}

void SortMenu::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    QPainter painter(this);
    // Set before anything is drawn, so the name and the chevron dim together while the button is
    // pressed.
    if (isDown()) painter.setOpacity(0.7);
    const QString shown = name(app.sort(), app.lang());
    const QFontMetricsF metrics(sortFont());
    const qreal textWidth = std::ceil(metrics.horizontalAdvance(shown));
    painter.setFont(sortFont());
    painter.setPen(t.ink2());
    paintTextLine(painter, visual(this, {0, 0, textWidth + 1, qreal(height())}), shown, layoutDirection());
    const qreal box = Symbols::boxFor(sortChevron);
    Symbols::paint(painter, visual(this, {textWidth + sortSpacing, (height() - box) / 2, box, box}),
                   QStringLiteral("chevron.down"), t.ink3());
    if (FocusRing::shows(this)) FocusRing::paint(painter, rect(), 5, t);
}
