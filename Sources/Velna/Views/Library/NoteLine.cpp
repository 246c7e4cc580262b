/*
 * Draws one-line note rows and runs the list that shows them. The model holds either a complete
 * list of notes or a source it reads further as rows are asked for; the view sizes itself to its
 * row count, and the delegate turns each row the view paints into a Look and draws it. Selection
 * is kept as a note id, so it survives a new list and is turned back into a row through the model.
 * Mouse presses, releases and drags are handled in the view itself and share the pressed row, the
 * press point and the drag flag.
 */
#include "NoteLine.h"

#include "AppState.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "Ids.h"
#include "Kit.h"
#include "KitSupport.h"
#include "NoteMenu.h"
#include "ReadingOrder.h"
#include "RowKeys.h"
#include "Symbols.h"
#include "When.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal spacing = 12;
constexpr qreal pinSize = 10;
constexpr qreal leaderMin = 16;

QFont titleFont() {
    return Fonts::text(15.5, QFont::Medium);
}
QFont trailingFont() {
    return Fonts::text(12.5);
}
} // namespace

// ---- NoteLine

NoteLine::Look NoteLine::lookOf(const Note& note, bool selected, const std::optional<QString>& trailing,
                                double now) {
    // Hover is left at 0 here; the delegate sets it afterwards. A trailing text that is given but
    // empty stays empty, since only a missing one falls back to the edit time.
    Look look;
    look.untitled = note.title.isEmpty();
    look.title = look.untitled ? Strings::text(QStringLiteral("Untitled"), Strings::current()) : note.title;
    look.pinned = note.pinned;
    look.trailing = trailing ? *trailing : When::ago(note.updatedAt, now);
    look.selected = selected;
    return look;
}

void NoteLine::paint(QPainter& painter, const QRectF& rect, const Look& look, const Tokens& t,
                     Qt::LayoutDirection direction) {
    Wash::paint(painter, rect, radius, Wash::fill(t, look.selected ? 1 : 0, look.hover));
    // Everything below is worked out left to right; this maps each rectangle to its place in the
    // row for the actual direction just before drawing.
    const auto visual = [&](const QRectF& r) { return visualRect(direction, rect, r); };
    const qreal mid = rect.center().y();
    qreal x = rect.left() + padding;
    const qreal right = rect.right() - padding;

    if (look.pinned) {
        const qreal box = Symbols::boxFor(pinSize);
        Symbols::paint(painter, visual({x, mid - box / 2, box, box}), QStringLiteral("pin.fill"), t.accent());
        // Only a pinned note moves the start of the title, so unpinned titles begin right at the
        // padding.
        x += box + spacing;
    }

    const QFontMetricsF trailingMetrics(trailingFont());
    const QFontMetricsF titleMetrics(titleFont());
    // The time keeps its width (up to half the row); the title takes the rest, short of the leader's least.
    const qreal roomBoth = std::max<qreal>(0, right - x - 2 * spacing - leaderMin);
    // In a row 400 wide without a pin, x is 10 and right is 390, so both texts share 380 - 24 - 16
    // = 340. The time may take up to 170; if it needs 60, the title gets at most 280. A title that
    // fills this ends at 290, and the leader runs from 302 to 318, its least length of 16. In a
    // row too narrow for the gaps, the room is 0 rather than negative.
    const qreal trailingWidth =
        std::min<qreal>(std::ceil(trailingMetrics.horizontalAdvance(look.trailing)), roomBoth / 2);
    const qreal titleWidth =
        std::min<qreal>(std::ceil(titleMetrics.horizontalAdvance(look.title)), roomBoth - trailingWidth);

    painter.setFont(titleFont());
    painter.setPen(look.untitled ? t.ink3() : t.ink());
    paintTextLine(painter, visual({x, rect.top(), titleWidth + 1, rect.height()}), look.title, direction);

    const qreal trailingLeft = right - trailingWidth;
    painter.setFont(trailingFont());
    painter.setPen(t.ink3());
    paintTextLine(painter, visual({trailingLeft, rect.top(), trailingWidth + 1, rect.height()}),
                  look.trailing, direction);

    paintLeader(painter, rect, x + titleWidth + spacing, trailingLeft - spacing, mid, t.lineStrong(),
                direction);
}

void NoteLine::paintLeader(QPainter& painter, const QRectF& row, qreal from, qreal to, qreal y,
                           const QColor& color, Qt::LayoutDirection direction) {
    constexpr int stripLength = 4096;
    constexpr qreal stripHeight = 4;
    // Both ends are in left-to-right terms. A leader longer than the strip stops at the strip's
    // length, and one with no room is not drawn at all.
    const qreal length = std::min<qreal>(to - from, stripLength);
    if (length <= 0) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Dots from the left end, and the same mirrored (dots from the right end), per colour and pixel ratio.
    struct Strips {
        QPixmap fromLeft, fromRight;
    };
    // Kept for the life of the process, so a row costs one pixmap copy instead of a dotted line.
    // The ratio is part of the key because a strip made for one pixel density would be scaled on
    // another; it is stored in hundredths, so 1.5 becomes 150.
    static QHash<QPair<QRgb, int>, Strips> made;
    const QPair<QRgb, int> key{color.rgba(), qRound(ratio * 100)};
    auto found = made.find(key);
    if (found == made.end()) {
        // The image is sized in device pixels, but with its ratio set the painter below works in
        // logical ones, so the line is drawn from 0 to 4096 at any ratio.
        QImage strip(QSize(stripLength, int(stripHeight)) * ratio, QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(ratio);
        strip.fill(Qt::transparent);
        {
            QPainter dots(&strip);
            dots.setRenderHint(QPainter::Antialiasing);
            dots.setPen(Leader::pen(color));
            dots.drawLine(QPointF(0, stripHeight / 2), QPointF(stripLength, stripHeight / 2));
        }
        QImage mirrored = strip.mirrored(true, false);
        mirrored.setDevicePixelRatio(ratio);
        found = made.insert(key, {QPixmap::fromImage(strip), QPixmap::fromImage(mirrored)});
    }
    // The target is in logical pixels and the source in device pixels. For a length of 100 at
    // ratio 2, left to right copies 200 pixels from 0. Right to left copies 200 pixels from (4096
    // - 100) * 2 = 7992, the right end of the mirrored strip, so that the dots start at the row's
    // leading end there too.
    const QRectF target = visualRect(direction, row, {from, y - stripHeight / 2, length, stripHeight});
    if (direction == Qt::RightToLeft)
        painter.drawPixmap(target, found->fromRight,
                           QRectF((stripLength - length) * ratio, 0, length * ratio, stripHeight * ratio));
    else
        painter.drawPixmap(target, found->fromLeft, QRectF(0, 0, length * ratio, stripHeight * ratio));
}

// The title is cut at 360 logical pixels and gets 8 on every side, so the picture is at most about
// 376 wide. The pixmap itself is larger by the pixel ratio, which callers must divide out when
// they measure it.
QPixmap NoteLine::dragPicture(const QString& title, const Tokens& t, qreal ratio) {
    const QFont font = Fonts::text(14, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(title, Qt::ElideRight, 360);
    const QSizeF size(std::ceil(metrics.horizontalAdvance(shown)) + 16, std::ceil(metrics.height()) + 16);
    QPixmap picture((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.raised());
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    painter.setFont(font);
    painter.setPen(t.ink());
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, shown);
    return picture;
}

void setUpRowList(QListView& list) {
    // Equal heights let the view lay out a long list without asking for each row's size. With the
    // scroll bars off and a fixed vertical policy, the list's owner has to give it the height of
    // all its rows.
    list.setUniformItemSizes(true);
    list.setSelectionMode(QAbstractItemView::NoSelection);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setFrameShape(QFrame::NoFrame);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setMouseTracking(true);
    list.setAutoFillBackground(false);
    list.viewport()->setAutoFillBackground(false);
    list.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::optional<qsizetype> steppedRow(qsizetype count, std::optional<qsizetype> selected, int step) {
    if (count <= 0) return std::nullopt;
    // With 5 rows, down from row 4 gives 5, which is clamped back to 4, so the selection stops at
    // the ends instead of wrapping. With nothing selected, a step of 1 gives row 0 and a step of
    // -1 gives 5 - 1 = 4. A selected row outside the list counts as none.
    qsizetype target = 0;
    if (selected && *selected >= 0 && *selected < count)
        target = *selected + step;
    else
        target = step > 0 ? step - 1 : count + step;
    return std::clamp<qsizetype>(target, 0, count - 1);
}

// ---- NoteListModel

void NoteListModel::setNotes(const QList<Note>& notes) {
    // The library hands out the same list until it changes.
    if (!source && notes.constData() == notes_.constData() && notes.size() == notes_.size()) return;
    // The unchanged test above can compare addresses because notes_ shares the list's storage:
    // while it is held, the storage can't be reused for other notes, and a change to the other
    // copy moves that copy to new storage. A list that had a source is always reset.
    beginResetModel();
    source = {};
    notes_ = notes;
    count_ = notes.size();
    rows.clear();
    rowsReady = false;
    endResetModel();
}

void NoteListModel::setSource(qsizetype count, Source from) {
    beginResetModel();
    // No note is read here. The source is called later, from const methods, so whatever it
    // captures must stay valid until the next setNotes or setSource. Unlike setNotes, this resets
    // the list on every call; a negative count becomes 0.
    source = std::move(from);
    notes_.clear();
    count_ = std::max<qsizetype>(count, 0);
    rows.clear();
    rowsReady = false;
    endResetModel();
}

void NoteListModel::readTo(qsizetype count) const {
    // Without a source the notes are already complete. Reading sends no model signals, as the row
    // count comes from count_ and doesn't change with how much has been read.
    if (!source || notes_.size() >= count || notes_.size() >= count_) return;
    // Twice as far each time, so that scrolling down a long list reads it a few times, not once a row.
    constexpr qsizetype firstRead = 64;
    // In a list of 1000, asking for row 0 reads 64 notes, row 64 then reads 128 and row 128 reads
    // 256. A jump to row 700 reads 701 at once, and no read asks for more than count_.
    const qsizetype wanted = std::min(count_, std::max({count, 2 * notes_.size(), firstRead}));
    // The source is asked from the start again and its answer replaces what was read, so the id
    // index has to be made anew.
    notes_ = source(wanted);
    rowsReady = false;
}

const QList<Note>& NoteListModel::notes() const {
    readTo(count_);
    return notes_;
}

const Note& NoteListModel::note(int row) const {
    // The reference returned points into notes_, so it holds only until a further read or a new
    // list replaces them. Asking again for a row that has been read leaves it valid.
    readTo(qsizetype(row) + 1);
    // A source that gave fewer notes than it was said to hold shows blank rows until the list is set again.
    static const Note none;
    return row >= 0 && row < notes_.size() ? notes_[row] : none;
}

int NoteListModel::rowOf(const QString& id) const {
    // Made when first asked, not on every change of a list nobody looks into.
    const auto look = [&] {
        if (!rowsReady) {
            rows.clear();
            rows.reserve(notes_.size());
            for (int i = 0; i < notes_.size(); ++i)
                rows.insert(notes_[i].id, i);
            rowsReady = true;
        }
        return rows.value(id, -1);
    };
    const int row = look();
    if (row >= 0 || notes_.size() >= count_) return row;
    // Not among the notes read so far: the rest of the list is read to find it.
    readTo(count_);
    return look();
}

int NoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(count_);
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    // Asking for a row's data may read the source on to that row, whereas rowCount never reads it.
    if (!index.isValid() || index.row() >= count_) return {};
    const Note& note = this->note(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return note.title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), Strings::current())
                                    : note.title;
    case Qt::UserRole:
        return note.id;
    default:
        return {};
    }
}

Qt::ItemFlags NoteListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows aren't selectable for Qt: the view keeps its own selected id.
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QStringList NoteListModel::mimeTypes() const {
    return {QStringLiteral("text/plain")};
}

QMimeData* NoteListModel::mimeData(const QModelIndexList& indexes) const {
    QStringList ids;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < count_) ids << note(index.row()).id;
    // The caller takes ownership of the data. Ids are joined without a final line break, so a
    // single row gives just its id.
    auto* data = new QMimeData;
    data->setText(ids.join(QLatin1Char('\n')));
    return data;
}

// ---- NoteListView

NoteListView::NoteListView(AppState& app, Clicks clicks, QWidget* parent)
    : QListView(parent), app(app), clicks(clicks), model_(this) {
    // The model is a member of the view and the delegate its child, so both live as long as the
    // list.
    setModel(&model_);
    setItemDelegate(new NoteLineDelegate(this));
    setUpRowList(*this);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // A click into the selecting list takes the keyboard there, without its ring.
    setFocusPolicy(clicks == Clicks::select ? Qt::StrongFocus : Qt::TabFocus);
    FocusRing::trackClicks(this);
}

void NoteListView::setNotes(const QList<Note>& notes) {
    model_.setNotes(notes);
    // Setting the notes may reset the model, which clears the view's current index; the selected
    // id is still known and puts it back.
    followSelection();
    // A shorter list may have ended above the row that was hovered.
    if (hovered >= model_.rowCount()) hovered = -1;
    setFixedHeight(contentHeight());
    viewport()->update();
}

void NoteListView::setSource(qsizetype count, NoteListModel::Source source) {
    model_.setSource(count, std::move(source));
    followSelection();
    if (hovered >= model_.rowCount()) hovered = -1;
    setFixedHeight(contentHeight());
    viewport()->update();
}

int NoteListView::contentHeight() const {
    return model_.rowCount() * NoteLine::height;
}

void NoteListView::setSelectedId(const std::optional<QString>& id) {
    // Setting the same id again does nothing, so selectedChanged is sent only for a real change.
    if (id == selected) return;
    // Only the two rows change.
    for (const std::optional<QString>& row : {selected, id})
        if (row) viewport()->update(rowRect(*row));
    // Must be set before followSelection, which reads it. The id is kept even when no row of this
    // list has it.
    selected = id;
    followSelection();
    Q_EMIT selectedChanged();
}

void NoteListView::followSelection() {
    if (clicks != Clicks::select || !selected) return;
    const int row = model_.rowOf(*selected);
    if (row >= 0 && currentIndex().row() != row)
        selectionModel()->setCurrentIndex(model_.index(row), QItemSelectionModel::NoUpdate);
}

void NoteListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Without the focus check, a selection set by the program would scroll the page while the user
    // works elsewhere.
    if (hasFocus() && current.isValid()) ReadingOrder::keepInView(this, visualRect(current));
}

QRect NoteListView::rowRect(const QString& id) const {
    const int row = model_.rowOf(id);
    return row < 0 ? QRect() : QRect(0, row * NoteLine::height, width(), NoteLine::height);
}

void NoteListView::setHovered(int row) {
    if (row == hovered) return;
    const int old = hovered;
    hovered = row;
    // The row left and the row entered are both repainted; -1 stands for no row on either side.
    for (int r : {old, row})
        if (r >= 0) viewport()->update(QRect(0, r * NoteLine::height, width(), NoteLine::height));
}

void NoteListView::click(int row) {
    // The id is copied, since a slot or a later read may replace the model's notes.
    const QString id = model_.note(row).id;
    if (clicks == Clicks::open || selected == id) {
        Q_EMIT openRequested(id);
        return;
    }
    setSelectedId(id);
    // Comes after the selection, so if the list had no focus yet, the row change doesn't scroll
    // the page under the pointer.
    setFocus(Qt::MouseFocusReason);
}

void NoteListView::keyPressEvent(QKeyEvent* event) {
    if (clicks == Clicks::open && RowKeys::activates(*event) && currentIndex().isValid()) {
        event->accept();
        Q_EMIT openRequested(model_.note(currentIndex().row()).id);
        return;
    }
    // In the opening kind the remaining keys, arrows included, get Qt's usual handling. The code
    // below is for the selecting kind with at least one row.
    if (clicks != Clicks::select || model_.rowCount() == 0) return QListView::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        // A selected note that isn't in this list gives -1 and counts as no selection, so Down
        // starts at the first row and Up at the last.
        const int row = selected ? model_.rowOf(*selected) : -1;
        const auto target =
            steppedRow(model_.rowCount(), row >= 0 ? std::optional<qsizetype>(row) : std::nullopt,
                       event->key() == Qt::Key_Down ? 1 : -1);
        if (target) setSelectedId(model_.note(int(*target)).id);
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected) Q_EMIT openRequested(*selected);
        event->accept();
        return;
    default:
        // Passes the key on to the parent widgets.
        event->ignore();
    }
}

void NoteListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base class isn't called, so Qt's own press and drag handling stays out. Nothing opens on
    // the press; the row is only remembered for the release or a drag.
    pressedRow = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    pressedAt = event->position().toPoint();
    dragging = false;
    event->accept();
}

void NoteListView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    setHovered(index.isValid() ? index.row() : -1);
    if (pressedRow >= 0 && (event->buttons() & Qt::LeftButton) && !dragging &&
        (event->position().toPoint() - pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        dragging = true;
        // Returns only when the drag has ended. The pressed row is cleared after it because
        // startDrag reads it; the drag flag stays set until the next press, so a late release
        // isn't taken for a click.
        startDrag(Qt::MoveAction | Qt::CopyAction);
        pressedRow = -1;
    }
    event->accept();
}

void NoteListView::mouseReleaseEvent(QMouseEvent* event) {
    const int row = pressedRow;
    pressedRow = -1;
    event->accept();
    if (row < 0 || dragging || event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // Letting go over another row or outside the rows cancels the click.
    if (index.isValid() && index.row() == row) click(row);
}

void NoteListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    event->accept();
    // The second press arrives as this event, and its release still follows. With no pressed row,
    // that release doesn't click a second time.
    pressedRow = -1;
    if (event->button() == Qt::LeftButton && index.isValid())
        Q_EMIT openRequested(model_.note(index.row()).id);
}

void NoteListView::leaveEvent(QEvent* event) {
    setHovered(-1);
    QListView::leaveEvent(event);
}

void NoteListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    event->accept();
    if (!index.isValid()) return;
    NoteMenu::exec(app, model_.note(index.row()), event->globalPos(), this);
}

void NoteListView::startDrag(Qt::DropActions actions) {
    // The row where the press began is dragged, even if the pointer has already moved on to
    // another.
    const int row = pressedRow >= 0 ? pressedRow : indexAt(pressedAt).row();
    if (row < 0) return;
    const Note& note = model_.note(row);
    auto* drag = new QDrag(this);
    drag->setMimeData(model_.mimeData({model_.index(row)}));
    const QString title =
        note.title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), app.lang()) : note.title;
    const QPixmap picture = NoteLine::dragPicture(title, kitTokens(this), devicePixelRatioF());
    drag->setPixmap(picture);
    // The picture's height is in device pixels and the hot spot in logical ones: 68 high at ratio
    // 2 puts the pointer at 17.
    drag->setHotSpot(QPoint(12, int(picture.height() / picture.devicePixelRatio() / 2)));
    // Even after a move no row is taken out here; the list changes only when its notes are set
    // again.
    drag->exec(actions, Qt::MoveAction);
}

void NoteListView::wheelEvent(QWheelEvent* event) {
    // All rows are shown: the page around the list scrolls.
    event->ignore();
}

// ---- NoteLineDelegate

NoteLineDelegate::NoteLineDelegate(NoteListView* list) : QStyledItemDelegate(list), list(list) {}

void NoteLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Painting is what usually reads a source further, as only rows that need drawing are asked
    // for.
    const Note& note = list->model_.note(index.row());
    const std::optional<QString> trailing = list->trailing ? list->trailing(note) : std::nullopt;
    NoteLine::Look look = NoteLine::lookOf(note, list->selected == note.id, trailing, nowMs());
    look.hover = list->hovered == index.row() ? 1 : 0;
    // The row's painting changes font and pen, which must not carry over to the next row.
    painter->save();
    NoteLine::paint(*painter, option.rect, look, kitTokens(list), list->layoutDirection());
    FocusRing::paintRow(*painter, option, option.rect, NoteLine::radius, kitTokens(list));
    painter->restore();
}

QSize NoteLineDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The height must stay the one that contentHeight, rowRect and setHovered multiply by, or
    // repaints and the list's height would miss the rows.
    return {100, NoteLine::height};
}
