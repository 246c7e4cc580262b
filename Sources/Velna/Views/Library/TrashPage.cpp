/*
 * Shows the trashed notes as rows of one height, and puts them back or purges them, with a second
 * press asked for by the purge buttons. The page reads the trash again whenever the library or the
 * app reports a change and hands the notes to the list's model, from which the delegate paints the
 * rows. The id in `hovered` ties list and delegate together: the list stands its two real buttons
 * on that row, and the delegate measures the same buttons to leave room for them. Pointer and
 * keyboard focus both go through hover(), so disarming, button texts and button places follow in
 * one order.
 */
#include "TrashPage.h"

#include "Access.h"
#include "AppState.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "Ids.h"
#include "KitSupport.h"
#include "NoteLine.h"
#include "NoteMenu.h"
#include "Outset.h"
#include "ReadingOrder.h"
#include "RowKeys.h"
#include "TextBlock.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
QString say(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}

// `padding` and `gap` are used by placeButtons() and by the delegate's paint() alike; the buttons
// meet the space left for them because both count with the same numbers.
constexpr int padding = 10;
constexpr int gap = 12;
constexpr qreal radius = 9;
constexpr int listMaxWidth = 720;
} // namespace

// ---- ArmedButton

ArmedButton::ArmedButton(const QString& text, bool compact, QWidget* parent)
    : QuietButton(text, compact, parent) {}

// Changes the colour alone. The owner sets the text that goes with the state, and must lay the
// button out again if the new text has another width.
void ArmedButton::setArmed(bool on) {
    if (on == armed) return;
    armed = on;
    update();
}

QColor ArmedButton::red(const Tokens& tokens) {
    return tokens.theme.isDark() ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

// Starts from the quiet button's look for its present state and replaces the label colour alone,
// so the rest of that look is kept while armed.
ButtonLook ArmedButton::currentLook() const {
    ButtonLook look = QuietButton::currentLook();
    if (armed) look.label = red(kitTokens(this));
    return look;
}

// ---- TrashLine

qint64 TrashLine::daysLeft(std::optional<double> deletedAt, double now) {
    const double deleted = deletedAt ? *deletedAt : nowMs();
    // The time left divided by the milliseconds of a day. A note deleted a day and a half before
    // `now` has 28.5 days left and shows 29; one deleted 31 days before gives -1, which the clamp
    // below turns into 0.
    const double days = std::ceil((deleted - now + double(keptMs)) / 86'400'000.0);
    // Has to come before the conversion: turning NaN or an infinity into an integer is undefined
    // in C++, and a clamp does not catch NaN.
    if (!std::isfinite(days)) return 0;
    return qint64(std::clamp(days, 0.0, 9999.0));
}

QString TrashLine::daysLeftText(qint64 days, Lang lang) {
    return Strings::counted(days, QStringLiteral("1 day left"), QStringLiteral("%d days left"), lang);
}

// ---- TrashList

TrashList::TrashList(AppState& app, QWidget* parent)
    : QListView(parent), app(app), model_(new NoteListModel(this)),
      putBack(new QuietButton({}, true, viewport())), remove(new ArmedButton({}, true, viewport())) {
    setModel(model_);
    setItemDelegate(new TrashLineDelegate(this));
    setUpRowList(*this);
    setFocusPolicy(Qt::TabFocus);
    putBack->hide();
    remove->hide();
    connect(putBack, &QAbstractButton::clicked, this, [this] {
        if (hovered) this->app.library().restoreNote(*hovered);
    });
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (!hovered) return;
        // The first press arms and stops here. "Delete for good?" is wider than "Delete", so the
        // text is set first and both buttons are then placed again by their new sizes.
        if (!remove->isArmed()) {
            remove->setArmed(true);
            retranslate();
            placeButtons();
            return;
        }
        // Only while the note is still in the trash.
        this->app.library().purgeNote(*hovered);
    });
    retranslate();
}

const QList<Note>& TrashList::notes() const {
    return model_->notes();
}

// Rows share one height, so five notes make 5 * 42 = 210.
int TrashList::contentHeight() const {
    return model_->rowCount() * TrashLine::height;
}

bool TrashList::isArmed() const {
    return remove->isArmed();
}

void TrashList::setNotes(const QList<Note>& notes) {
    model_->setNotes(notes);
    // The list is as tall as its rows, so it has nothing to scroll itself. placeButtons() counts
    // on that: it takes a row's top as row times height, with no scroll offset.
    setFixedHeight(contentHeight());
    // The row under the pointer keeps its buttons when its note is still listed.
    if (hovered && model_->rowOf(*hovered) < 0) hover(std::nullopt);
    // Runs even when the hovered row stays, because the page also calls setNotes() after a
    // language change, and because that row may now stand at another position.
    retranslate();
    placeButtons();
    viewport()->update();
}

// The one way the buttons move from row to row or go away. The same id again returns at once, so
// moving the pointer within a row keeps an armed Delete armed.
void TrashList::hover(const std::optional<QString>& id) {
    if (id == hovered) return;
    hovered = id;
    // Leaving a row disarms its Delete.
    remove->setArmed(false);
    // The order matters: the text depends on the armed state just cleared, and the places depend
    // on the width of the text.
    retranslate();
    placeButtons();
    viewport()->update();
}

void TrashList::retranslate() {
    const Lang lang = app.lang();
    putBack->setText(say("Put Back", lang));
    remove->setText(remove->isArmed() ? say("Delete for good?", lang) : say("Delete", lang));
    putBack->updateGeometry();
    remove->updateGeometry();
}

void TrashList::placeButtons() {
    // -1 both when no row is hovered and when the hovered note is not in the model; either way the
    // buttons are hidden.
    const int row = hovered ? model_->rowOf(*hovered) : -1;
    if (row < 0) {
        putBack->hide();
        remove->hide();
        return;
    }
    const QSize removeSize = remove->sizeHint();
    const QSize backSize = putBack->sizeHint();
    const int top = row * TrashLine::height;
    const int right = viewport()->width() - padding;
    // Worked out from left to right and mirrored below. In a viewport 720 wide with Delete 60 and
    // Put Back 80 wide, Delete starts at 710 - 60 = 650 and Put Back at 650 - 12 - 80 = 558.
    const QRect removeAt(right - removeSize.width(), top + (TrashLine::height - removeSize.height()) / 2,
                         removeSize.width(), removeSize.height());
    const QRect backAt(removeAt.left() - gap - backSize.width(),
                       top + (TrashLine::height - backSize.height()) / 2, backSize.width(),
                       backSize.height());
    const QRect within = viewport()->rect();
    remove->setGeometry(QStyle::visualRect(layoutDirection(), within, removeAt));
    putBack->setGeometry(QStyle::visualRect(layoutDirection(), within, backAt));
    putBack->show();
    remove->show();
    putBack->raise();
    remove->raise();
}

void TrashList::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A point below or beside the rows has no valid index and clears the hover.
    hover(index.isValid() ? std::optional<QString>(model_->note(index.row()).id) : std::nullopt);
    event->accept();
}

// QListView's own handler is not called here, so a press neither makes a row current nor starts a
// selection.
void TrashList::mousePressEvent(QMouseEvent* event) {
    // A single click does nothing.
    event->accept();
}

void TrashList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void TrashList::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid())
        app.router().go(Route::note(model_->note(index.row()).id));
}

void TrashList::leaveEvent(QEvent* event) {
    // The buttons are children of the viewport, so moving the pointer from the row onto one of
    // them does not leave the list and does not hide them.
    hover(std::nullopt);
    QListView::leaveEvent(event);
}

void TrashList::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    event->accept();
    if (index.isValid()) NoteMenu::exec(app, model_->note(index.row()), event->globalPos(), this);
}

void TrashList::keyPressEvent(QKeyEvent* event) {
    // Without a current row the key goes to QListView, as do the keys that activate nothing, the
    // arrows among them.
    if (RowKeys::activates(*event) && currentIndex().isValid()) {
        event->accept();
        app.router().go(Route::note(model_->note(currentIndex().row()).id));
        return;
    }
    QListView::keyPressEvent(event);
}

void TrashList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // A current row that changes while the focus is elsewhere, on one of the row's buttons for
    // instance, does not move the hover.
    if (!hasFocus() || !current.isValid()) return;
    hover(model_->note(current.row()).id);
    ReadingOrder::keepInView(this, visualRect(current));
}

void TrashList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Brings the buttons back to the row the keyboard was last on, if there is one.
    if (currentIndex().isValid()) hover(model_->note(currentIndex().row()).id);
}

void TrashList::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // Tab on to the row's own buttons keeps them; going anywhere else puts them away, unless the pointer
    // holds them.
    if (!isAncestorOf(QApplication::focusWidget()) && !viewport()->underMouse()) hover(std::nullopt);
}

void TrashList::wheelEvent(QWheelEvent* event) {
    // Ignored, so that the wheel goes on to the parent widgets and can scroll the page instead of
    // this list.
    event->ignore();
}

void TrashList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    placeButtons();
}

void TrashList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // The buttons are placed by hand, not by a layout, so a change of direction has to mirror them
    // here.
    if (event->type() == QEvent::LayoutDirectionChange) placeButtons();
}

// ---- TrashLineDelegate

TrashLineDelegate::TrashLineDelegate(TrashList* list) : QStyledItemDelegate(list), list(list) {}

QSize TrashLineDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The height must be the one placeButtons() and contentHeight() count with; the width is a
    // nominal figure.
    return {100, TrashLine::height};
}

void TrashLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const Note& note = list->model_->note(index.row());
    const Tokens t = kitTokens(list);
    const Lang lang = list->app.lang();
    const Qt::LayoutDirection direction = list->layoutDirection();
    const QRectF rect = option.rect;
    // Everything below is worked out from left to right and passes through this, or hands
    // `direction` on, for right-to-left languages.
    const auto visual = [&](const QRectF& r) { return visualRect(direction, rect, r); };
    const bool hovered = list->hovered == note.id;

    painter->save();
    Wash::paint(*painter, rect, radius, Wash::fill(t, 0, hovered ? 1 : 0));
    const qreal mid = rect.center().y();
    const qreal left = rect.left() + padding;
    qreal right = rect.right() - padding;
    if (hovered) {
        // The buttons stand at the end of the row.
        right -= list->putBack->sizeHint().width() + gap + list->remove->sizeHint().width();
    } else {
        const QString days = TrashLine::daysLeftText(TrashLine::daysLeft(note.deletedAt, nowMs()), lang);
        const QFont font = Fonts::figures(12.5);
        const qreal width = std::ceil(QFontMetricsF(font).horizontalAdvance(days));
        painter->setFont(font);
        painter->setPen(t.ink3());
        paintTextLine(*painter, visual({right - width, rect.top(), width + 1, rect.height()}), days,
                      direction);
        right -= width;
    }
    right -= gap;

    const QFont titleFont = Fonts::text(15.5, QFont::Medium);
    const QString title = note.title.isEmpty() ? say("Untitled", lang) : note.title;
    // Holds a long title back so that at least 16 of leader remain. With `left` 10 and `right` 628
    // the title gets at most 628 - 10 - 12 - 16 = 590; a very narrow row gives 0 and not a
    // negative width.
    const qreal titleWidth = std::min<qreal>(std::ceil(QFontMetricsF(titleFont).horizontalAdvance(title)),
                                             std::max<qreal>(0, right - left - gap - 16));
    painter->setFont(titleFont);
    painter->setPen(t.ink2());
    paintTextLine(*painter, visual({left, rect.top(), titleWidth + 1, rect.height()}), title, direction);

    NoteLine::paintLeader(*painter, rect, left + titleWidth + gap, right, mid, t.lineStrong(), direction);
    FocusRing::paintRow(*painter, option, rect, radius, t);
    painter->restore();
}

// ---- TrashPage

TrashPage::TrashPage(AppState& app, QWidget* parent)
    : Page(parent), app(app), empty(new ArmedButton), keep(new QuietButton),
      note(new TextBlock({}, {Fonts::text(15)}, &Tokens::ink3)), list_(new TrashList(app)),
      nothing(new TextBlock({}, {Fonts::text(15)}, &Tokens::ink2)) {
    setObjectName(QStringLiteral("page"));
    head = new PageHead(std::nullopt, QString(), {empty, keep});
    content()->addWidget(head);
    content()->addWidget(note);
    content()->addSpacing(26);
    listRoom = new Outset(list_, widget());
    listRoom->setMaximumWidth(listMaxWidth - 2 * listRoom->bleed());
    content()->addWidget(listRoom, 0, Qt::AlignLeading);
    content()->addWidget(nothing);
    content()->addStretch(1);

    connect(empty, &QAbstractButton::clicked, this, [this] {
        if (!armedIds) {
            QStringList ids;
            for (const Note& n : list_->notes())
                ids << n.id;
            // The ids are copied now, so a note that reaches the trash between the two presses is
            // not purged by the second.
            armedIds = ids;
            refresh();
            return;
        }
        const QStringList ids = *armedIds;
        // Cleared before the purge: a refresh set off by the library's change then already finds
        // the page out of its confirming state.
        armedIds.reset();
        this->app.library().purgeDeleted(ids);
        refresh();
    });
    connect(keep, &QAbstractButton::clicked, this, [this] {
        armedIds.reset();
        refresh();
    });

    // Each visit purges what is overdue, once.
    app.library().sweepTrash();
    // Comes after the sweep, so the first list is already without the overdue notes, and before
    // the connections, which serve later changes.
    refresh();
    connect(&app.library(), &Library::versionChanged, this, &TrashPage::refresh);
    connect(&app, &AppState::changed, this, &TrashPage::refresh);
}

// Sets the whole page from the library, the language and `armedIds`, whatever changed, so it can
// be called at any time and repeatedly.
void TrashPage::refresh() {
    const Lang lang = app.lang();
    const QList<Note> trashed = app.library().notes(Place::trash(), QString(), NoteSort::edited);
    head->titleView()->setText(say("Recently deleted", lang));
    Access::setName(list_, head->titleView()->text());
    const bool any = !trashed.isEmpty();
    empty->setVisible(any);
    keep->setVisible(any && armedIds);
    empty->setArmed(armedIds.has_value());
    empty->setText(armedIds ? say("Delete all for good", lang) : say("Empty", lang));
    keep->setText(say("Keep them", lang));
    empty->updateGeometry();
    keep->updateGeometry();
    head->updateGeometry();
    note->setText(say("Notes wait here for 30 days, then they are gone for good.", lang));
    list_->setNotes(trashed);
    listRoom->setVisible(any);
    // Must follow setNotes(), since contentHeight() counts the rows the model holds by then.
    listRoom->setRoomHeight(list_->contentHeight());
    nothing->setVisible(!any);
    nothing->setText(say("Nothing here. Deleted notes show up here until their 30 days are up.", lang));
}
