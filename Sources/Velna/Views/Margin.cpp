/*
 * Builds and keeps up the side column: the header, brand and search on top, a scrolling list of
 * places, pinned notes and folders, and a foot with the trash and settings. build() makes the
 * lasting widgets once; after that, library changes are boiled down to a MarginContent, and
 * relist() runs when that differs from the last one. relist() puts the widgets back in order,
 * reusing rows where it can, and ends in applyRoute(), which lights the row of the current route.
 * Open folders, the drop target and a rename in progress are the margin's own state, read by
 * relist() along with the content. Layouts, painting and hit areas are worked out from left to
 * right and mirrored at the end.
 */
#include "Margin.h"

#include "AppState.h"
#include "FolderTree.h"
#include "Fonts.h"
#include "Ids.h"
#include "Kit.h"
#include "KitSupport.h"
#include "QueueWatch.h"
#include "RenameField.h"
#include "Symbols.h"
#include "Themed.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shortcut glyphs shown after a tooltip's text.
const QString hideShortcut = QStringLiteral("  ⌃⌘S");
const QString newNoteShortcut = QStringLiteral("  ⌘N");
const QString newFolderShortcut = QStringLiteral("  ⇧⌘N");

// The glyphs are added after the translation, so they are no part of the key.
QString tip(const QString& key, Lang lang, const QString& shortcut) {
    return Strings::text(key, lang) + shortcut;
}

// A rectangle given in left-to-right terms, placed for the widget's direction.
QRectF visual(const QWidget* widget, const QRectF& rect) {
    // For example, a rectangle at 10 and 18 wide in a widget 200 wide lands at 200 - 10 - 18 = 172
    // when the direction is right to left.
    return visualRect(widget->layoutDirection(), widget->rect(), rect);
}

// The margins of a layout given by leading and trailing side.
struct LeadingMargins {
    // Qt's contents margins are left and right, not leading and trailing, and do not swap by
    // themselves, so they are kept here and applied again when the direction changes. The brand
    // row's 18 leading and 10 trailing become 10 left and 18 right in a right-to-left layout. The
    // layout is not owned.
    QLayout* layout;
    int leading, top, trailing, bottom;

    void apply(Qt::LayoutDirection direction) const {
        if (direction == Qt::RightToLeft)
            layout->setContentsMargins(trailing, top, leading, bottom);
        else
            layout->setContentsMargins(leading, top, trailing, bottom);
    }
};

// The application mark, tinted with the accent.
class BrandMark : public QWidget {
public:
    explicit BrandMark(QWidget* parent) : QWidget(parent) { setFixedSize(21, 21); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        Brand::paint(painter, rect(), Themed::tokens(this).accent());
    }
};

// A line of text in a token colour, read when painted so a theme change shows at once.
class TokenLabel : public QLabel {
public:
    TokenLabel(const QFont& font, QColor (Tokens::*color)() const, QWidget* parent)
        : QLabel(parent), color(color) {
        // Set on the label itself and not just on the painter, so that QLabel's size hint measures
        // the font the text is painted in.
        setFont(font);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // Calls the Tokens member function that was handed in, such as &Tokens::ink, on the
        // theme's tokens of this moment.
        painter.setPen((Themed::tokens(this).*color)());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading, text());
    }

private:
    QColor (Tokens::*color)() const;
};

// The search row: looks like a field, opens the palette.
class SearchRow : public QAbstractButton {
public:
    explicit SearchRow(QWidget* parent) : QAbstractButton(parent) {
        setFixedHeight(34);
        // A click or Tab does not move the keyboard focus here.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

    QSize sizeHint() const override { return {200, 34}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a unit in on each side, so the whole of the 1-wide border falls inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(t.line(), 1));
        QColor fill = t.raised();
        fill.setAlphaF(t.theme.isDark() ? 0.6 : 0.75);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 9.5, 9.5);

        const qreal iconBox = Symbols::boxFor(13);
        qreal x = 10;
        const qreal mid = height() / 2.0;
        Symbols::paint(painter, visual(this, {x, mid - iconBox / 2, iconBox, iconBox}),
                       QStringLiteral("magnifyingglass"), t.ink3());
        x += iconBox + 8;

        // The hint's chip is measured before the text is placed, because the text ends 8 before
        // it. In a row 200 wide with a chip of 30 and an icon box of 18, the chip takes 160 to 190
        // and the text 36 to 152.
        const QSizeF chip = KeyHint::chipSize(hint);
        const QRectF chipRect(width() - 10 - chip.width(), mid - chip.height() / 2, chip.width(),
                              chip.height());
        KeyHint::paintChip(painter, visual(this, chipRect), hint, t, false);

        painter.setFont(Fonts::text(14));
        painter.setPen(t.ink3());
        const QRectF textRect(x, 0, chipRect.left() - 8 - x, height());
        painter.drawText(visual(this, textRect), Qt::AlignVCenter | Qt::AlignLeading, text());
    }

private:
    const QString hint = QStringLiteral("⌘K");
};

PlaceRow::Look lookOf(const QString& icon) {
    PlaceRow::Look look;
    look.icon = icon;
    return look;
}

QColor badgeText(const Tokens& t) {
    return t.theme.isDark() ? QColor(0x11, 0x11, 0x11) : QColor(Qt::white);
}

} // namespace

// ---- MarginContent

MarginContent MarginContent::of(const Library& library, double now) {
    // Gathers what the list shows into one value that can be compared with the last one. It
    // depends on `now` as well as on the library, since cards fall due as time passes.
    MarginContent content;
    // Goes through the notes in the order of NoteSort::edited and stops at pinLimit, so further
    // pinned notes are left out.
    for (const Note& note : library.notes(Place::all(), QString(), NoteSort::edited)) {
        if (!note.pinned) continue;
        content.pinned.append({note.id, note.title});
        if (content.pinned.size() == pinLimit) break;
    }
    content.due = library.queue(std::nullopt, now).size();
    content.trashed = library.notes(Place::trash(), QString(), NoteSort::edited).size();
    content.tree = library.folderTree();
    // Counts the live notes directly in each folder; those in its subfolders count for the
    // subfolders. A folder without notes gets no entry, which folderLook() reads as 0.
    for (const Note& note : library.notes())
        if (note.isLive() && note.folderId) ++content.noteCount[*note.folderId];
    const QList<Folder> live = library.liveFolders();
    content.anyFolder = !live.isEmpty();
    // The folders that have at least one live child. They are the ones folderLook() gives a
    // chevron.
    for (const Folder& folder : live)
        if (folder.parentId) content.parents.insert(*folder.parentId);
    return content;
}

// ---- PlaceRow

namespace {
// Shared by paintEvent() and disclosureRect(), and the indent by the rename field in relist(). At
// depth 2 the icon slot starts at 2 * 14 + 9 = 37 and the title at 37 + 18 + 9 = 64.
constexpr qreal rowRadius = 10;
constexpr qreal iconSlot = 18;
constexpr qreal rowSpacing = 9;
constexpr qreal rowPadding = 9;
constexpr qreal indentStep = 14;
} // namespace

PlaceRow::PlaceRow(Look look, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)), hoverFade(new HoverFade(this, 120)) {
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(look_.small ? 30 : 34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty function is allowed and leaves the row without an action; calling one would throw.
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

// Changes of look pass through here, so an equal look costs no repaint and the height follows
// `small`.
void PlaceRow::setLook(const Look& look) {
    if (look == look_) return;
    look_ = look;
    setFixedHeight(look_.small ? 30 : 34);
    update();
}

// Works on a copy, because setLook() compares the new look with the one in place; changing look_
// directly would make the two equal and skip the repaint.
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

QString PlaceRow::shownSymbol() const {
    if (chevronShown()) return QStringLiteral("chevron.right");
    const QString filled = look_.icon + QStringLiteral(".fill");
    // The filled form is used for the lit row, and just where Symbols has one; a quiet row keeps
    // its outline even when active.
    if (look_.active && !look_.quiet && Symbols::has(filled)) return filled;
    return look_.icon;
}

QRect PlaceRow::disclosureRect() const {
    // Has to give the slot in which paintEvent() draws the chevron. At depth 1 in a row 34 high
    // that is 23 to 41 across and 8 to 26 down, before mirroring.
    const qreal leading = look_.depth * indentStep + rowPadding;
    const qreal mid = height() / 2.0;
    return visual(this, {leading, mid - iconSlot / 2, iconSlot, iconSlot}).toAlignedRect();
}

QSize PlaceRow::sizeHint() const {
    return {200, look_.small ? 30 : 34};
}

QSize PlaceRow::minimumSizeHint() const {
    // Narrower than the size hint: the title is elided when the room runs short.
    return {60, look_.small ? 30 : 34};
}

bool PlaceRow::isHovered() const {
    return hoverFade->isOn();
}

void PlaceRow::mousePressEvent(QMouseEvent* event) {
    // A press on the chevron is kept from QAbstractButton, so no click follows and the row does
    // not open its folder as well.
    if (event->button() == Qt::LeftButton && chevronShown() && disclosureRect().contains(event->pos())) {
        pressingChevron = true;
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PlaceRow::mouseReleaseEvent(QMouseEvent* event) {
    if (pressingChevron) {
        pressingChevron = false;
        event->accept();
        // Releasing outside the slot cancels, as with a button. The flag is cleared first and
        // nothing of the row is touched after the callback, because onDisclose() relists the
        // margin and may hide this row and mark it for deletion.
        if (disclosureRect().contains(event->pos()) && onDisclose) onDisclose();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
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
        // A faint shadow drawn first and a little lower than the card, so a thin edge of it shows
        // below. The alpha is 0.4 * 255 = 102 on dark themes and 0.07 * 255, rounded to 18, on
        // light ones.
        painter.setBrush(QColor(0, 0, 0, qRound((dark ? 0.4 : 0.07) * 255)));
        painter.drawRoundedRect(box.adjusted(0.5, 1, -0.5, 0.5), rowRadius, rowRadius);
        painter.setBrush(t.raised());
        painter.drawRoundedRect(box.adjusted(0, 0, 0, -1), rowRadius, rowRadius);
    } else if (hoverFade->value() > 0) {
        Wash::paint(painter, box, rowRadius, Wash::fill(t, 0, hoverFade->value()));
    }
    if (look_.dropping) {
        painter.setPen(QPen(t.accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The outline is 1.5 wide and drawn 0.75 in, which keeps all of it inside the row; the
        // radius shrinks by as much to stay parallel to the fill.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), rowRadius - 0.75, rowRadius - 0.75);
    }

    const qreal mid = height() / 2.0;
    qreal x = look_.depth * indentStep + rowPadding;

    // The icon slot: the chevron while hovered with children, else the icon.
    if (chevronShown()) {
        const qreal side = Symbols::boxFor(10);
        const QRectF slot = visual(this, {x, mid - iconSlot / 2, iconSlot, iconSlot});
        painter.save();
        painter.translate(slot.center());
        // The symbol points right. Open turns it down in both directions; closed, it is turned
        // round in a right-to-left layout to point the way the text runs. The turn is about the
        // slot's centre, which is why the symbol is painted around the origin.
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
    // No count and a count of 0 both draw nothing and leave the title the whole width.
    if (look_.count && *look_.count >= 1) {
        const QString digits = QString::number(*look_.count);
        QFont font = Fonts::text(12, look_.quietCount ? QFont::Normal : QFont::DemiBold);
        painter.setFont(font);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(digits);
        if (look_.quietCount) {
            const QRectF at(trailing - textWidth, 0, textWidth, height());
            painter.setPen(t.ink3());
            painter.drawText(visual(this, at), Qt::AlignCenter, digits);
            trailing = at.left();
        } else {
            // At least 20 wide, so a single digit keeps a round badge: text 7 wide would give 19
            // and gets 20, while text 21 wide gives 33.
            const qreal w = std::max<qreal>(20, textWidth + 12);
            const QRectF capsule(trailing - w, mid - 9, w, 18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.accent());
            painter.drawRoundedRect(visual(this, capsule), 9, 9);
            painter.setPen(badgeText(t));
            painter.drawText(visual(this, capsule), Qt::AlignCenter, digits);
            trailing = capsule.left();
        }
        // Space between the count and the title. In a row 200 wide at depth 0, a badge of 20 moves
        // the end from 191 to 171 and this to 167; the title starts at 36 and gets 131.
        trailing -= 4;
    }

    // The title, on one line.
    const QFont font = Fonts::text(look_.small ? 13.5 : 14.5, look_.active ? QFont::Medium : QFont::Normal);
    painter.setFont(font);
    painter.setPen(look_.active ? t.ink() : (look_.quiet ? t.ink3() : t.ink2()));
    // A deep indent in a narrow row can leave less than nothing for the title, and the width is
    // then held at 0.
    const QRectF titleRect(x, 0, std::max<qreal>(0, trailing - x), height());
    const QString shown = QFontMetricsF(font).elidedText(look_.title, Qt::ElideRight, titleRect.width());
    painter.drawText(visual(this, titleRect), Qt::AlignVCenter | Qt::AlignLeading, shown);
}

// ---- GroupHead

GroupHead::GroupHead(const QString& title, QWidget* tool, QWidget* parent) : QWidget(parent), title_(title) {
    // 26 for the heading, 16 above it and 2 below.
    setFixedHeight(44);
    // The tool sits 2 in from the trailing edge; the title (painted) 10 in from the leading edge.
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    // The same on both sides, so these margins need no LeadingMargins to mirror them.
    row->setContentsMargins(2, 16, 2, 2);
    row->addStretch(1);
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
    // The same 26-high band the layout leaves for the tool, so title and tool share a middle line.
    const QRectF line(10, 16, width() - 12, 26);
    painter.drawText(visual(this, line), Qt::AlignVCenter | Qt::AlignLeading, title_);
}

// ---- Margin

struct Margin::Fixed {
    // The widgets build() makes once and the other methods change. The pointers own nothing: the
    // widgets belong to their Qt parents and go with the margin.
    IconButton* hide = nullptr;
    IconButton* newNote = nullptr;
    QLabel* brandName = nullptr;
    SearchRow* search = nullptr;
    QScrollArea* scroll = nullptr;
    QVBoxLayout* list = nullptr;
    PlaceRow* home = nullptr;
    PlaceRow* library = nullptr;
    PlaceRow* cards = nullptr;
    GroupHead* pinnedHead = nullptr;
    GroupHead* foldersHead = nullptr;
    IconButton* newFolder = nullptr;
    PlaceRow* firstFolder = nullptr;
    PlaceRow* trash = nullptr;
    PlaceRow* settings = nullptr;
    QWidget* account = nullptr; // where the account row goes
    // Entries added by build() for applyMargins(), which goes through them again at each change of
    // direction.
    QList<LeadingMargins> margins;
};

Margin::Margin(AppState& app, QWidget* parent) : QWidget(parent), app(app), fixed(std::make_unique<Fixed>()) {
    setObjectName(QStringLiteral("margin"));
    setFixedWidth(width);
    // The route and language are taken before anything is built, because retranslate() relists and
    // relist() lights the row for `shownRoute`.
    shownRoute = app.router().route();
    shownLang = app.lang();
    build();
    retranslate();
    // Comes last, since it fills rows that build() has made.
    refreshContent();

    connect(&app.library(), &Library::versionChanged, this, [this] { refreshContent(); });
    dueWatch = new QueueWatch(app.library(), this);
    // Passing time changes how many cards are due but not the library's version, so the version
    // check has to be skipped here.
    connect(dueWatch, &QueueWatch::passed, this, [this] { refreshContent(true); });
    connect(&app.router(), &Router::changed, this, [this] {
        // The router may report a change that leaves the route as it was; the rows are then left
        // alone.
        if (this->app.router().route() == shownRoute) return;
        shownRoute = this->app.router().route();
        applyRoute();
    });
    connect(&app, &AppState::changed, this, [this] {
        // AppState reports more than the language through this one signal, and setting the texts
        // again relists the whole margin.
        if (this->app.lang() == shownLang) return;
        shownLang = this->app.lang();
        retranslate();
    });
}

// Defined here and not in the header, because the unique_ptr needs the complete Fixed to delete
// it.
Margin::~Margin() = default;

// Called once, from the constructor. It sets no texts, which come from retranslate(), and it
// records margins instead of setting them, so that one call at the end applies them for the
// direction in force.
void Margin::build() {
    Fixed& f = *fixed;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the hide button at the trailing end.
    auto* header = new QWidget(this);
    header->setFixedHeight(44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setSpacing(2);
    f.margins.append({headerRow, 10, 0, 10, 0});
    headerRow->addStretch(1);
    f.hide = new IconButton(QStringLiteral("sidebar.leading"), 30, header);
    connect(f.hide, &QAbstractButton::clicked, this, [this] { this->app.toggleMargin(); });
    headerRow->addWidget(f.hide);
    column->addWidget(header);

    // Brand: the mark, the name and the new-note button.
    auto* brand = new QWidget(this);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setSpacing(9);
    f.margins.append({brandRow, 18, 0, 10, 14});
    brandRow->addWidget(new BrandMark(brand));
    f.brandName = new TokenLabel(Fonts::display(23, 600), &Tokens::ink, brand);
    brandRow->addWidget(f.brandName);
    brandRow->addStretch(1);
    f.newNote = new IconButton(QStringLiteral("square.and.pencil"), 30, brand);
    connect(f.newNote, &QAbstractButton::clicked, this,
            [this] { this->app.newNote(std::nullopt, QString()); });
    brandRow->addWidget(f.newNote);
    column->addWidget(brand);

    // Search.
    auto* search = new QWidget(this);
    auto* searchRow = new QHBoxLayout(search);
    f.margins.append({searchRow, 12, 0, 12, 12});
    f.search = new SearchRow(search);
    connect(f.search, &QAbstractButton::clicked, this, [this] { this->app.setPaletteOpen(true); });
    searchRow->addWidget(f.search);
    column->addWidget(search);

    // The scrolling list.
    f.scroll = new QScrollArea(this);
    f.scroll->setFrameShape(QFrame::NoFrame);
    f.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both bars off the list still scrolls by wheel and from code, as startRename() does.
    f.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the list as wide as the viewport, so rows elide their titles instead of scrolling
    // sideways.
    f.scroll->setWidgetResizable(true);
    // Neither the viewport nor the list fills its background, so the colour painted by
    // Margin::paintEvent() shows through.
    f.scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(f.scroll);
    list->setAutoFillBackground(false);
    f.list = new QVBoxLayout(list);
    f.list->setSpacing(2);
    f.margins.append({f.list, 12, 0, 12, 12});
    f.scroll->setWidget(list);
    column->addWidget(f.scroll, 1);

    // The row actions below hold this reference, so the router must outlive the rows.
    Router& router = app.router();
    f.home = new PlaceRow(
        lookOf(QStringLiteral("house")), [&router] { router.go(Route::home()); }, list);
    f.library = new PlaceRow(
        lookOf(QStringLiteral("books.vertical")), [&router] { router.go(Route::library()); }, list);
    f.cards = new PlaceRow(
        lookOf(QStringLiteral("rectangle.stack")), [&router] { router.go(Route::cards()); }, list);
    f.pinnedHead = new GroupHead(QString(), nullptr, list);
    // Made without a parent; the layout of the heading it is handed to adopts it.
    f.newFolder = new IconButton(QStringLiteral("plus"), 24);
    connect(f.newFolder, &QAbstractButton::clicked, this, [this] { startFolder(std::nullopt); });
    f.foldersHead = new GroupHead(QString(), f.newFolder, list);
    PlaceRow::Look invitation = lookOf(QStringLiteral("plus.circle"));
    // Quiet gives the accent colour to the icon and the fainter ink to the title, which sets the
    // invitation apart from real places.
    invitation.quiet = true;
    f.firstFolder = new PlaceRow(
        invitation, [this] { startFolder(std::nullopt); }, list);

    // The foot.
    auto* foot = new QWidget(this);
    auto* footColumn = new QVBoxLayout(foot);
    footColumn->setSpacing(2);
    f.margins.append({footColumn, 12, 0, 12, 12});
    PlaceRow::Look trashLook = lookOf(QStringLiteral("trash"));
    // Shows the number as plain faint digits and not in the accent badge that the due cards get.
    trashLook.quietCount = true;
    f.trash = new PlaceRow(
        trashLook, [&router] { router.toggle(Route::trash()); }, foot);
    f.settings = new PlaceRow(
        lookOf(QStringLiteral("slider.horizontal.3")), [&router] { router.toggle(Route::settings()); }, foot);
    footColumn->addWidget(f.trash);
    footColumn->addWidget(f.settings);
    // 6 above the account row, the column's own spacing before it included.
    footColumn->addSpacing(6 - footColumn->spacing());
    // The account row is made by the account views; until then its place stays empty.
    f.account = new QWidget(foot);
    f.account->setObjectName(QStringLiteral("accountSlot"));
    footColumn->addWidget(f.account);
    column->addWidget(foot);

    // Needs every margin above recorded first.
    applyMargins();
}

void Margin::applyMargins() {
    for (const LeadingMargins& m : fixed->margins)
        m.apply(layoutDirection());
}

void Margin::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange) return;
    applyMargins();
    relist(); // the rename field's indent
}

void Margin::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Themed::tokens(this).bg());
}

void Margin::retranslate() {
    Fixed& f = *fixed;
    const Lang lang = app.lang();
    // Reads the language once for the whole pass, so all the texts set here agree.
    const auto text = [lang](const char* key) { return Strings::text(QString::fromUtf8(key), lang); };
    f.hide->setToolTip(tip(QStringLiteral("Hide the margin"), lang, hideShortcut));
    f.newNote->setToolTip(tip(QStringLiteral("New note"), lang, newNoteShortcut));
    f.newFolder->setToolTip(tip(QStringLiteral("New folder"), lang, newFolderShortcut));
    f.brandName->setText(text("Velna"));
    f.search->setText(text("Search"));
    f.pinnedHead->setTitle(text("Pinned"));
    f.foldersHead->setTitle(text("Folders"));
    // Changes the title on a copy of the present look, so the count, the lit state and the rest
    // survive a change of language.
    const auto retitle = [](PlaceRow* row, const QString& title) {
        PlaceRow::Look look = row->look();
        look.title = title;
        row->setLook(look);
    };
    retitle(f.home, text("Home"));
    retitle(f.library, text("Library"));
    retitle(f.cards, text("Flashcards"));
    retitle(f.firstFolder, text("Make your first folder"));
    retitle(f.trash, text("Recently deleted"));
    retitle(f.settings, text("Settings"));
    relist();
}

// Two checks keep the list from being laid out for nothing. The version tells whether the library
// changed at all, and `anyway` skips that one; the comparison of contents tells whether the change
// shows here. An edit that leaves the pins, counts and folders as they were ends at the second.
void Margin::refreshContent(bool anyway) {
    const qint64 version = app.library().version();
    if (version == contentVersion && !anyway) return;
    contentVersion = version;
    MarginContent next = MarginContent::of(app.library(), nowMs());
    if (next == content_) return;
    content_ = std::move(next);
    relist();
}

QList<FolderTreeItem> Margin::visibleFolders() const {
    return FolderTree::visible(content_.tree, open_);
}

// Builds the whole look afresh from the content and the margin's own state, so a reused row keeps
// nothing from before.
PlaceRow::Look Margin::folderLook(const FolderTreeItem& item) const {
    const Folder& folder = item.folder;
    PlaceRow::Look look = lookOf(QStringLiteral("folder"));
    look.title =
        folder.name.isEmpty() ? Strings::text(QStringLiteral("Untitled folder"), app.lang()) : folder.name;
    // A folder missing from the hash gives 0, which the row does not paint.
    look.count = content_.noteCount.value(folder.id);
    look.quietCount = true;
    look.active = shownRoute == Route::library(folder.id);
    look.depth = item.depth;
    // Three cases in one optional: no value means no children and no chevron, true an open folder,
    // false a closed one.
    if (content_.parents.contains(folder.id)) look.disclosure = open_.contains(folder.id);
    look.dropping = dropTarget_ == folder.id;
    return look;
}

FolderRow* Margin::makeFolderRow(const QString& folderId) {
    Router& router = app.router();
    // The callbacks hold the folder's id and not its tree item, which is replaced with the
    // content. The row gets its parent and look from relist().
    auto* row = new FolderRow(folderId, {}, [&router, folderId] { router.go(Route::library(folderId)); });
    row->onDisclose = [this, folderId] { toggleOpen(folderId); };
    connect(row, &FolderRow::dragEntered, this, [this, folderId] { setDropTarget(folderId); });
    connect(row, &FolderRow::dragLeft, this, [this, folderId] {
        // When a drag goes from row A to row B, B's entering may be reported before A's leaving.
        // Clearing just its own target keeps A from putting out B's highlight.
        if (dropTarget_ == folderId) setDropTarget(std::nullopt);
    });
    connect(row, &FolderRow::dropped, this,
            [this, folderId](const QStringList& ids) { dropped(folderId, ids); });
    connect(row, &FolderRow::menuRequested, this,
            [this, folderId](const QPoint& at) { showFolderMenu(folderId, at); });
    return row;
}

// Lays the list out again from content_, open_ and the rename state. Widgets are matched to what
// is to be shown, pinned rows by position and folder rows by id, and only the surplus is removed.
// It can be called repeatedly, also from within a row's own click.
void Margin::relist() {
    Fixed& f = *fixed;
    QWidget* list = f.scroll->widget();
    const Lang lang = app.lang();

    // Take every item out; the widgets stay and are put back in order below.
    while (QLayoutItem* item = f.list->takeAt(0))
        delete item;
    const auto place = [&](QWidget* widget) {
        f.list->addWidget(widget);
        widget->show();
    };
    const auto drop = [](QWidget* widget) {
        widget->hide();
        widget->deleteLater(); // it may be the row whose click or drop brought us here
    };

    place(f.home);
    place(f.library);
    place(f.cards);
    PlaceRow::Look cardsLook = f.cards->look();
    // A 0 is passed on as it is, since the row paints counts from 1 up.
    cardsLook.count = content_.due;
    f.cards->setLook(cardsLook);

    // Pinned notes, reusing rows by position.
    const auto pinnedTitle = [lang](const MarginContent::Pin& pin) {
        return pin.title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), lang) : pin.title;
    };
    // Trims from the end, so the rows that stay keep the positions their actions were made for.
    while (pinnedRows.size() > content_.pinned.size())
        drop(pinnedRows.takeLast());
    // Taking a widget out of the layout does not hide it, so a heading that is not put back has to
    // be hidden here.
    f.pinnedHead->setVisible(!content_.pinned.isEmpty());
    if (!content_.pinned.isEmpty()) place(f.pinnedHead);
    for (qsizetype i = 0; i < content_.pinned.size(); ++i) {
        const MarginContent::Pin& pin = content_.pinned[i];
        // New rows are made one at a time, when the index reaches the end of the list. With two
        // rows and four pins, i = 2 and i = 3 each add one.
        if (i == pinnedRows.size()) {
            PlaceRow::Look look = lookOf(QStringLiteral("pin"));
            look.small = true;
            // A row stands for whichever note is listed at its position.
            pinnedRows.append(new PlaceRow(
                look,
                [this, i] {
                    // The note is looked up at the click and not when the row is made, so the row
                    // follows the pins as they move; an index past the end does nothing.
                    if (i < content_.pinned.size()) app.router().go(Route::note(content_.pinned[i].id));
                },
                list));
        }
        PlaceRow* row = pinnedRows[i];
        PlaceRow::Look look = row->look();
        look.title = pinnedTitle(pin);
        row->setLook(look);
        place(row);
    }

    place(f.foldersHead);
    // Left out during a rename too, so it does not stand beside the field.
    const bool invite = !content_.anyFolder && !renaming_;
    f.firstFolder->setVisible(invite);
    if (invite) place(f.firstFolder);

    // Folder rows by id; the rename field takes the place of its folder's row.
    QHash<QString, FolderRow*> kept;
    bool renameShown = false;
    for (const FolderTreeItem& item : visibleFolders()) {
        const QString& id = item.folder.id;
        // The field's folder skips the row code below, so a row it had stays in folderRows, is
        // dropped with the leftovers, and is made anew when the rename is over.
        if (renaming_ == id && renameField_) {
            if (!renameSlot) renameSlot = new QWidget(list);
            renameSlot->setFixedHeight(renameField_->sizeHint().height());
            renameField_->setParent(renameSlot);
            // Indents the field like the rows: a folder at depth 2 puts it 28 in from the leading
            // edge.
            const int indent = item.depth * int(indentStep);
            auto* slotRow = qobject_cast<QHBoxLayout*>(renameSlot->layout());
            if (!slotRow) {
                slotRow = new QHBoxLayout(renameSlot);
                slotRow->setSpacing(0);
            }
            // relist() can run several times during one rename; the field is added to the slot's
            // layout once.
            if (slotRow->indexOf(renameField_) < 0) slotRow->addWidget(renameField_);
            LeadingMargins{slotRow, indent, 0, 0, 0}.apply(layoutDirection());
            place(renameSlot);
            // Qt hides a widget when it is given a new parent, and startRename() hid this one as
            // well.
            renameField_->show();
            renameShown = true;
            continue;
        }
        // Taking the row out marks it as used. What is left in folderRows after the loop belongs
        // to folders that are gone, lie within a closed folder, or are being renamed.
        FolderRow* row = folderRows.take(id);
        if (!row) row = makeFolderRow(id);
        row->setParent(list);
        row->setLook(folderLook(item));
        kept.insert(id, row);
        place(row);
    }
    for (FolderRow* row : std::as_const(folderRows))
        drop(row);
    folderRows = kept;
    if (renameSlot && !renameShown) renameSlot->hide();
    // Takes up the spare height so that the rows stay at the top. It is a layout item like the
    // others, and is deleted and added again at each pass.
    f.list->addStretch(1);

    // The foot.
    PlaceRow::Look trashLook = f.trash->look();
    trashLook.count = content_.trashed > 0 ? std::optional<qint64>(content_.trashed) : std::nullopt;
    f.trash->setLook(trashLook);

    // Rows just made, and pinned rows that now stand for another note, still need their lit state.
    applyRoute();
}

// Sets nothing but the lit state, so moving between places does not need a relist.
void Margin::applyRoute() {
    Fixed& f = *fixed;
    const Route& route = shownRoute;
    using K = Route::Kind;
    f.home->setActive(route.kind() == K::home);
    // Compared with the library route that names no folder; a folder's route lights the folder's
    // own row below.
    f.library->setActive(route == Route::library());
    // Decks and reviews have no row of their own and light the flashcards.
    f.cards->setActive(route.kind() == K::cards || route.kind() == K::deck || route.kind() == K::review);
    for (qsizetype i = 0; i < pinnedRows.size() && i < content_.pinned.size(); ++i)
        pinnedRows[i]->setActive(route == Route::note(content_.pinned[i].id));
    for (auto it = folderRows.cbegin(); it != folderRows.cend(); ++it)
        it.value()->setActive(route == Route::library(it.key()));
    f.trash->setActive(route.kind() == K::trash);
    f.settings->setActive(route.kind() == K::settings);
}

// The rows in the order they are shown. Headings, the rename slot and the stretch are not
// PlaceRows and fall out at the cast; the foot's rows are in another layout and are added at the
// end.
QList<PlaceRow*> Margin::rows() const {
    QList<PlaceRow*> shown;
    for (int i = 0; i < fixed->list->count(); ++i)
        if (auto* row = qobject_cast<PlaceRow*>(fixed->list->itemAt(i)->widget())) shown.append(row);
    shown.append(fixed->trash);
    shown.append(fixed->settings);
    return shown;
}

// Null for a folder that has no row at present, such as one within a closed folder or one being
// renamed.
FolderRow* Margin::folderRow(const QString& folderId) const {
    return folderRows.value(folderId);
}

void Margin::toggleOpen(const QString& folderId) {
    // QSet::remove() tells whether the id was there, so one call closes an open folder, and a
    // failed removal means it was closed and opens it.
    if (!open_.remove(folderId)) open_.insert(folderId);
    relist();
}

void Margin::setDropTarget(const std::optional<QString>& target) {
    if (target == dropTarget_) return;
    dropTarget_ = target;
    // Changes the rows in place without a relist, so the row under the drag stays the same widget.
    // At most one id matches, which puts out the old target as the new one lights.
    for (auto it = folderRows.cbegin(); it != folderRows.cend(); ++it)
        it.value()->setDropping(dropTarget_ == it.key());
}

void Margin::dropped(const QString& folderId, const QStringList& ids) {
    FolderTree::moveNotes(app.library(), ids, folderId);
}

// The folder is created first under a default name and then renamed, so Escape leaves it in place
// as "New folder", in the language shown. If the library makes none, nothing changes.
void Margin::startFolder(const std::optional<QString>& parent) {
    const std::optional<Folder> folder =
        app.library().newFolder(Strings::text(QStringLiteral("New folder"), app.lang()), parent);
    if (!folder) return;
    // A closed parent would hide the new folder from the list, and the rename field would then
    // have no place to stand.
    if (parent) open_.insert(*parent);
    startRename(folder->id);
}

void Margin::startRename(const QString& folderId) {
    // Asking again for the folder already being renamed keeps the field and what has been typed in
    // it.
    if (renaming_ == folderId && renameField_) return;
    // A rename in progress elsewhere ends as a focus loss would end it: with its text kept.
    if (renaming_) finishRename(*renaming_, true);
    const std::optional<Folder> folder = app.library().folder(folderId);
    draft_ = folder ? folder->name : QString();
    renaming_ = folderId;
    auto* field = new RenameField(draft_, this);
    field->hide(); // until its folder's place in the list takes it
    field->setObjectName(QStringLiteral("renameField"));
    connect(field, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        // Keeps the draft outside the field, so that finishRename() has the text after it lets go
        // of the widget. A field that is no longer the current one cannot overwrite it.
        if (field == renameField_) draft_ = text;
    });
    connect(field, &RenameField::done, this,
            [this, folderId](bool commit) { finishRename(folderId, commit); });
    // Set before relist(), which looks for the field here to put it in its folder's place.
    renameField_ = field;
    relist();
    // Once laid out, the list scrolls to the field.
    QTimer::singleShot(0, this, [this, field] {
        // The rename may be over, or another begun, by the time this runs. The captured pointer is
        // just compared, and the scrolling uses the slot.
        if (field == renameField_ && renameSlot) fixed->scroll->ensureWidgetVisible(renameSlot, 0, 12);
    });
}

void Margin::finishRename(const QString& folderId, bool commit) {
    // Late reports (the focus loss after Return or Escape removed the field) find the rename over.
    if (renaming_ != folderId) return;
    renaming_.reset();
    RenameField* field = renameField_;
    renameField_ = nullptr;
    if (field) {
        field->hide();
        // Not deleted at once, because this call may come from the field's own `done` signal.
        field->deleteLater();
    }
    // Without a commit the library is not called and the folder keeps its stored name. An empty
    // draft is saved as "New folder", so a rename cannot leave a folder without a name.
    if (commit) {
        const QString name =
            draft_.isEmpty() ? Strings::text(QStringLiteral("New folder"), app.lang()) : draft_;
        app.library().renameFolder(folderId, name);
    }
    // With the field gone, this gives the folder its row back.
    relist();
}

void Margin::showFolderMenu(const QString& folderId, const QPoint& globalPos) {
    const Lang lang = app.lang();
    QMenu menu(this);
    QAction* newNote = menu.addAction(Strings::text(QStringLiteral("New Note Here"), lang));
    QAction* newFolder = menu.addAction(Strings::text(QStringLiteral("New Folder Inside"), lang));
    menu.addSeparator();
    QAction* rename = menu.addAction(Strings::text(QStringLiteral("Rename"), lang));
    QAction* remove = menu.addAction(Strings::text(QStringLiteral("Delete Folder"), lang));
    QPointer<Margin> alive(this);
    // exec() runs its own event loop until the menu closes, so the app can change meanwhile; it
    // returns null when the menu is dismissed without a choice.
    QAction* chosen = menu.exec(globalPos);
    if (!alive || !chosen) return;
    if (chosen == newNote) {
        // The route changes only if the library made the note.
        if (const std::optional<Note> note = app.library().newNote(folderId, QString()))
            app.router().go(Route::note(note->id));
    } else if (chosen == newFolder) {
        startFolder(folderId);
    } else if (chosen == rename) {
        startRename(folderId);
    } else if (chosen == remove) {
        // When the folder could not be trashed the route stays as it is; otherwise the router is
        // told to leave the folder's page for the library.
        if (app.library().trash(folderId) != SaveOutcome::failed)
            app.router().leave(Route::library(folderId), Route::library());
    }
}
