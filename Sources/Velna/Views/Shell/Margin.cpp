/*
 * Builds the sidebar once and afterwards only refills it. Changes of the library or the passing of
 * time go through refreshContent(), which works out a new MarginContent and calls relist() if it
 * differs from the last one; a language change goes through retranslate(), which also relists.
 * relist() puts the list's widgets back in order and ends in applyRoute(), which a change of route
 * calls directly. The widgets that stay for good are held in Fixed, while pinned rows and folder
 * rows come and go with the content.
 */
#include "Margin.h"

#include "Access.h"
#include "AccountRow.h"
#include "AppState.h"
#include "FocusRing.h"
#include "FolderTree.h"
#include "Fonts.h"
#include "Ids.h"
#include "KeyText.h"
#include "Kit.h"
#include "KitSupport.h"
#include "QueueWatch.h"
#include "RenameField.h"
#include "Shortcuts.h"
#include "Symbols.h"
#include "Themed.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A rectangle given in left-to-right terms, placed for the widget's direction.
QRectF visual(const QWidget* widget, const QRectF& rect) {
    return visualRect(widget->layoutDirection(), widget->rect(), rect);
}

// The margins of a layout given by leading and trailing side.
struct LeadingMargins {
    // Not owned: the layout belongs to its widget, and this only points at it.
    QLayout* layout;
    int leading, top, trailing, bottom;

    // Contents margins are left and right whatever the direction, so the sides are swapped by
    // hand. The brand row's 18 leading and 10 trailing become left 18, right 10 in English and
    // left 10, right 18 in Arabic.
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
        setFont(font);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // `color` is a pointer to a member function of Tokens, called here on the tokens of the
        // moment; a stored QColor would keep the old theme's shade.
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
        // Reached with Tab only, so a click on the row does not take the focus from where it was.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
    }

    QSize sizeHint() const override { return {200, 34}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn half a pixel in, so the one-pixel outline falls on whole pixels and is not cut off
        // at the widget's edge.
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

        // The chip is measured before the text is placed, because the text gets what is left
        // between icon and chip. In a row 228 wide with a chip 30 wide, the chip starts at 188 and
        // the text ends at 180. Positions are worked out left to right and turned by visual() only
        // when painting.
        const QSizeF chip = KeyHint::chipSize(hint);
        const QRectF chipRect(width() - 10 - chip.width(), mid - chip.height() / 2, chip.width(),
                              chip.height());
        KeyHint::paintChip(painter, visual(this, chipRect), hint, t, false);

        painter.setFont(Fonts::text(14));
        painter.setPen(t.ink3());
        const QRectF textRect(x, 0, chipRect.left() - 8 - x, height());
        painter.drawText(visual(this, textRect), Qt::AlignVCenter | Qt::AlignLeading, text());
        if (FocusRing::shows(this)) FocusRing::paint(painter, rect(), 10, t);
    }

private:
    const QString hint = KeyText::of(Shortcuts::find());
};

} // namespace

// ---- MarginContent

MarginContent MarginContent::of(const Library& library, double now) {
    MarginContent content;
    // Pinned notes lead the list: the first pinLimit of it hold every one shown.
    for (const Note& note : library.notes(Place::all(), QString(), NoteSort::edited, pinLimit))
        if (note.pinned) content.pinned.append({note.id, note.title});
    content.due = library.dueCount(std::nullopt, now);
    content.trashed = library.noteCount(Place::trash());
    content.tree = library.folderTree();
    // Made on every change of the library: room for every folder at once, not grown folder by folder.
    content.noteCount.reserve(content.tree.size());
    // Folders without notes get no entry, so a lookup has to take a missing id as zero.
    for (const FolderTreeItem& item : std::as_const(content.tree))
        if (const qsizetype count = library.noteCount(Place::folder(item.folder.id)))
            content.noteCount.insert(item.folder.id, count);
    // Asked of the live folders and not of the tree, so a live folder that the tree does not reach
    // still counts as one and the invitation to make a first folder stays away.
    const QList<Folder> live = library.liveFolders();
    content.anyFolder = !live.isEmpty();
    content.parents.reserve(live.size());
    for (const Folder& folder : live)
        if (folder.parentId) content.parents.insert(*folder.parentId);
    return content;
}

// ---- Margin

struct Margin::Fixed {
    // These are plain pointers into Qt's widget tree and own nothing. When the margin is destroyed
    // this struct goes first and the child widgets after it, so nothing that runs while the
    // children are deleted may use it.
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
    // Each layout whose sides differ by direction, or may do so, is registered here by build(),
    // for applyMargins() to go over again when the direction changes.
    QList<LeadingMargins> margins;
};

Margin::Margin(AppState& app, QWidget* parent) : QWidget(parent), app(app), fixed(std::make_unique<Fixed>()) {
    setObjectName(QStringLiteral("margin"));
    setFixedWidth(width);
    // The route and the language are noted before anything is built, since retranslate() relists
    // and relisting lights the rows for `shownRoute`.
    shownRoute = app.router().route();
    shownLang = app.lang();
    build();
    // This also lays the list out for the first time, with empty content. It has to come before
    // refreshContent(), which returns without relisting when the library is empty and its content
    // equals the initial one.
    retranslate();
    refreshContent();

    connect(&app.library(), &Library::versionChanged, this, [this] { refreshContent(); });
    dueWatch = new QueueWatch(app.library(), this);
    // Time can change the due count while the library's version stands still, so the version check
    // is passed over.
    connect(dueWatch, &QueueWatch::passed, this, [this] { refreshContent(true); });
    connect(&app.router(), &Router::changed, this, [this] {
        // The signal may come without a new route, and then there is nothing to light anew. A new
        // route changes which rows are lit but not which are listed, so no relist is needed.
        if (this->app.router().route() == shownRoute) return;
        shownRoute = this->app.router().route();
        applyRoute();
    });
    connect(&app, &AppState::changed, this, [this] {
        // The state reports other changes through the same signal; only a new language calls for
        // new texts.
        if (this->app.lang() == shownLang) return;
        shownLang = this->app.lang();
        retranslate();
    });
}

// Defined here, where Fixed is complete: the unique_ptr cannot delete a type that is only
// declared, as it is in the header.
Margin::~Margin() = default;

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
    const QFont brandFont = Fonts::display(23, 600);
    f.brandName = new TokenLabel(brandFont, &Tokens::ink, brand);
    // As high as the title face's own line, whatever the language: the Arabic face's taller line would
    // otherwise move the whole margin when the language changes.
    f.brandName->setFixedHeight(QFontMetrics(brandFont).height());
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
    f.scroll->setFocusPolicy(Qt::NoFocus);
    f.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f.scroll->setWidgetResizable(true);
    // Neither the viewport nor the list fills its own background, so the colour painted by
    // paintEvent() shows through.
    f.scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(f.scroll);
    list->setAutoFillBackground(false);
    f.list = new QVBoxLayout(list);
    f.list->setSpacing(2);
    f.margins.append({f.list, 12, 0, 12, 12});
    f.scroll->setWidget(list);
    column->addWidget(f.scroll, 1);

    // The lambdas below capture this by reference, which refers to the app's router itself and not
    // to the local name, so it stays valid after build() returns for as long as the router lives.
    Router& router = app.router();
    f.home = new PlaceRow(
        PlaceRow::Look::of(QStringLiteral("house")), [&router] { router.go(Route::home()); }, list);
    f.library = new PlaceRow(
        PlaceRow::Look::of(QStringLiteral("books.vertical")), [&router] { router.go(Route::library()); },
        list);
    f.cards = new PlaceRow(
        PlaceRow::Look::of(QStringLiteral("rectangle.stack")), [&router] { router.go(Route::cards()); },
        list);
    f.pinnedHead = new GroupHead(QString(), nullptr, list);
    f.newFolder = new IconButton(QStringLiteral("plus"), 24);
    connect(f.newFolder, &QAbstractButton::clicked, this, [this] { startFolder(std::nullopt); });
    f.foldersHead = new GroupHead(QString(), f.newFolder, list);
    PlaceRow::Look invitation = PlaceRow::Look::of(QStringLiteral("plus.circle"));
    invitation.quiet = true;
    // Only made here; relist() decides whether it is placed and shown.
    f.firstFolder = new PlaceRow(
        invitation, [this] { startFolder(std::nullopt); }, list);

    // The foot.
    auto* foot = new QWidget(this);
    auto* footColumn = new QVBoxLayout(foot);
    footColumn->setSpacing(2);
    f.margins.append({footColumn, 12, 0, 12, 12});
    PlaceRow::Look trashLook = PlaceRow::Look::of(QStringLiteral("trash"));
    trashLook.quietCount = true;
    f.trash = new PlaceRow(
        trashLook, [&router] { router.toggle(Route::trash()); }, foot);
    f.settings = new PlaceRow(
        PlaceRow::Look::of(QStringLiteral("slider.horizontal.3")),
        [&router] { router.toggle(Route::settings()); }, foot);
    footColumn->addWidget(f.trash);
    footColumn->addWidget(f.settings);
    // 6 above the account row, the column's own spacing before it included.
    footColumn->addSpacing(6 - footColumn->spacing());
    f.account = new QWidget(foot);
    f.account->setObjectName(QStringLiteral("accountSlot"));
    auto* accountColumn = new QVBoxLayout(f.account);
    accountColumn->setContentsMargins(0, 0, 0, 0);
    accountColumn->addWidget(new AccountRow(app, f.account));
    footColumn->addWidget(f.account);
    column->addWidget(foot);

    // The margins collected above take effect only now. Without this call the layouts would keep
    // their default margins until the first change of direction.
    applyMargins();
}

void Margin::applyMargins() {
    for (const LeadingMargins& m : fixed->margins)
        m.apply(layoutDirection());
}

QScrollArea* Margin::scroller() const {
    return fixed->scroll;
}

void Margin::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Other changes need no work here. On a change of direction the registered layouts are turned
    // first; the rename slot's layout is not among them, so relisting sets its indent.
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
    // The English text is itself the key, looked up in the language read once above.
    const auto text = [lang](const char* key) { return Strings::text(QString::fromUtf8(key), lang); };
    Access::setTip(f.hide, text("Hide the margin"), Shortcuts::toggleMargin());
    Access::setTip(f.newNote, text("New note"), Shortcuts::newNote());
    Access::setTip(f.newFolder, text("New folder"), Shortcuts::newFolder());
    f.brandName->setText(text("Velna"));
    f.search->setText(text("Search"));
    f.pinnedHead->setTitle(text("Pinned"));
    f.foldersHead->setTitle(text("Folders"));
    // Changes the title in a copy of the row's present look, so its symbol and the count set by
    // relist() are kept.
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
    // The rows made from content hold translated text too, such as the title shown for an untitled
    // note.
    relist();
}

void Margin::refreshContent(bool anyway) {
    const qint64 version = app.library().version();
    // `contentVersion` starts at -1 so that the first call reads the library.
    if (version == contentVersion && !anyway) return;
    contentVersion = version;
    MarginContent next = MarginContent::of(app.library(), nowMs());
    // Many changes, such as an edit to a note's text, move the version but leave everything listed
    // here as it was. Stopping now spares the widgets a relist.
    if (next == content_) return;
    content_ = std::move(next);
    relist();
}

// Empties the layout and fills it again from `content_`: fixed rows, pinned rows matched by
// position, folder rows matched by id. Rows are reused where possible, so a relist may run during
// a row's own click. It may be repeated at any time, as it depends only on the present state.
void Margin::relist() {
    Fixed& f = *fixed;
    QWidget* list = f.scroll->widget();
    const Lang lang = app.lang();

    // Take every item out; the widgets stay and are put back in order below.
    while (QLayoutItem* item = f.list->takeAt(0))
        delete item;
    // The explicit show() is needed because a child added to a parent already on screen stays
    // hidden, and because a reused widget may have been hidden by an earlier relist.
    const auto place = [&](QWidget* widget) {
        f.list->addWidget(widget);
        widget->show();
    };
    // Hidden at once because the deletion waits for the event loop; until then the row would still
    // be painted at its old place.
    const auto drop = [](QWidget* widget) {
        widget->hide();
        widget->deleteLater(); // it may be the row whose click or drop brought us here
    };

    place(f.home);
    place(f.library);
    place(f.cards);
    PlaceRow::Look cardsLook = f.cards->look();
    // Set even when it is 0, unlike the trash's count below, which is removed at zero.
    cardsLook.count = content_.due;
    f.cards->setLook(cardsLook);

    // Pinned notes, reusing rows by position.
    const auto pinnedTitle = [lang](const MarginContent::Pin& pin) {
        return pin.title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), lang) : pin.title;
    };
    // Surplus rows go from the end before the loop, so inside it a row is missing exactly when `i`
    // equals the number of rows. Going from 5 pins to 3 drops the last two; going from 3 to 5 adds
    // rows at 3 and 4.
    while (pinnedRows.size() > content_.pinned.size())
        drop(pinnedRows.takeLast());
    // Taking an item out of the layout does not hide its widget, so a heading with nothing under
    // it has to be hidden explicitly.
    f.pinnedHead->setVisible(!content_.pinned.isEmpty());
    if (!content_.pinned.isEmpty()) place(f.pinnedHead);
    for (qsizetype i = 0; i < content_.pinned.size(); ++i) {
        const MarginContent::Pin& pin = content_.pinned[i];
        if (i == pinnedRows.size()) {
            PlaceRow::Look look = PlaceRow::Look::of(QStringLiteral("pin"));
            look.small = true;
            // A row stands for whichever note is listed at its position.
            pinnedRows.append(new PlaceRow(
                look,
                [this, i] {
                    // The position is captured and the id looked up on the click, so a row reused
                    // for another note opens that note. The bound covers a row that has outlived
                    // its place in the list.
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
    // While a folder is being named the invitation stays away, even if the content does not know
    // of any folder yet.
    const bool invite = !content_.anyFolder && !renaming_;
    f.firstFolder->setVisible(invite);
    if (invite) place(f.firstFolder);

    // Folder rows by id; the rename field takes the place of its folder's row.
    QHash<QString, FolderRow*> kept;
    bool renameShown = false;
    for (const FolderTreeItem& item : visibleFolders()) {
        const QString& id = item.folder.id;
        // An empty `renaming_` equals no id, so without a rename every folder goes on to the row
        // below.
        if (renaming_ == id && renameField_) {
            // The slot is made at the first rename and kept for later ones. Its layout carries the
            // indent, so the field itself need not know its depth.
            if (!renameSlot) renameSlot = new QWidget(list);
            renameSlot->setFixedHeight(renameField_->sizeHint().height());
            // A widget given a new parent is hidden by Qt, hence the show() further down.
            renameField_->setParent(renameSlot);
            // A folder at depth 2 is set in by two steps, at depth 0 by none. The indent is given
            // as the leading margin, so it falls on the right in a right-to-left layout.
            const int indent = item.depth * int(PlaceRow::indentStep);
            auto* slotRow = qobject_cast<QHBoxLayout*>(renameSlot->layout());
            if (!slotRow) {
                slotRow = new QHBoxLayout(renameSlot);
                slotRow->setSpacing(0);
            }
            // A relist during the rename finds the field already in the layout and must not add it
            // twice.
            if (slotRow->indexOf(renameField_) < 0) slotRow->addWidget(renameField_);
            LeadingMargins{slotRow, indent, 0, 0, 0}.apply(layoutDirection());
            place(renameSlot);
            renameField_->show();
            renameShown = true;
            continue;
        }
        // Taking the row out leaves in `folderRows` only those not met in this pass. The folder
        // being renamed has skipped this step, so its row is dropped below and a new one is made
        // when the rename ends.
        FolderRow* row = folderRows.take(id);
        if (!row) row = makeFolderRow(id);
        row->setParent(list);
        row->setLook(folderLook(item));
        kept.insert(id, row);
        place(row);
    }
    for (FolderRow* row : std::as_const(folderRows))
        drop(row);
    // Has to come before applyRoute(), which walks this map and would otherwise reach the rows
    // just dropped.
    folderRows = kept;
    if (renameSlot && !renameShown) renameSlot->hide();
    // The earlier stretch was deleted with the other items, so there is one again, keeping the
    // rows at the top when they do not fill the height.
    f.list->addStretch(1);

    // The foot.
    PlaceRow::Look trashLook = f.trash->look();
    // No count at all when the trash is empty, rather than a 0.
    trashLook.count = content_.trashed > 0 ? std::optional<qint64>(content_.trashed) : std::nullopt;
    f.trash->setLook(trashLook);

    // Rows made or given another note in this pass have not been lit for the route yet.
    applyRoute();
}

// Sets every row on or off, so the one lit before goes out without having to be remembered.
void Margin::applyRoute() {
    Fixed& f = *fixed;
    const Route& route = shownRoute;
    using K = Route::Kind;
    f.home->setActive(route.kind() == K::home);
    // Compared as a whole route and not by kind: a folder's page is a library route too, and it
    // lights the folder's row below instead of this one.
    f.library->setActive(route == Route::library());
    // A deck and a review have no rows of their own and light Flashcards.
    f.cards->setActive(route.kind() == K::cards || route.kind() == K::deck || route.kind() == K::review);
    for (qsizetype i = 0; i < pinnedRows.size() && i < content_.pinned.size(); ++i)
        pinnedRows[i]->setActive(route == Route::note(content_.pinned[i].id));
    // Only listed folders have a row here, so the page of a folder inside a closed one lights
    // nothing in the tree.
    for (auto it = folderRows.cbegin(); it != folderRows.cend(); ++it)
        it.value()->setActive(route == Route::library(it.key()));
    f.trash->setActive(route.kind() == K::trash);
    f.settings->setActive(route.kind() == K::settings);
}

// Reads the order from the layout itself, so it matches the screen. The cast leaves out the rename
// slot, and the closing stretch has no widget and gives null. The foot has a layout of its own, so
// its two rows are added by hand.
QList<PlaceRow*> Margin::rows() const {
    QList<PlaceRow*> shown;
    for (int i = 0; i < fixed->list->count(); ++i)
        if (auto* row = qobject_cast<PlaceRow*>(fixed->list->itemAt(i)->widget())) shown.append(row);
    shown.append(fixed->trash);
    shown.append(fixed->settings);
    return shown;
}
