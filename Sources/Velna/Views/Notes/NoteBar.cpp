/*
 * Fills the bar above an open note and opens the menus and panels that hang from it. State flows
 * one way: signals from the library, the editor link, the account and the app all lead to refresh,
 * which reads the note again by its id and pushes texts, visibility and the card count into the
 * child widgets. The buttons then change the app or open a panel, and the bar follows when the
 * next signal arrives. Panels are wrapped in frameless windows that delete themselves on closing,
 * so the bar holds them in QPointers that turn null by themselves. Panels that read the stored
 * note open after the editor has been saved.
 */
#include "NoteBar.h"

#include "Access.h"
#include "AppState.h"
#include "FocusRing.h"
#include "FolderTree.h"
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"
#include "MakeCards.h"
#include "ReadingOrder.h"
#include "Shortcuts.h"
#include "Symbols.h"
#include "TextLine.h"
#include "Themed.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

constexpr int titleMaxWidth = 360;
constexpr int popoverGap = 6;

// Installed by the parts of the app that build them.
NoteBar::PanelMaker& shareMaker() {
    // Built on first use and empty until a maker is installed, so callers test it before they call
    // it.
    static NoteBar::PanelMaker make;
    return make;
}
NoteBar::PanelMaker& historyMaker() {
    static NoteBar::PanelMaker make;
    return make;
}

// A breadcrumb: plain text that opens the note's folder.
class Crumb : public QAbstractButton {
public:
    explicit Crumb(QWidget* parent) : QAbstractButton(parent) {
        // Tab reaches the crumb, but a click does not move the keyboard focus to it.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(Fonts::text(13.5, QFont::Medium));
        // The width is rounded up so the last glyph is not cut: a text of 61.2 gives 62 + 2 = 64.
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2, 30};
    }
    // With the Preferred width policy, this lets the layout squeeze a long folder name down to 40
    // when the bar is narrow.
    QSize minimumSizeHint() const override { return {40, 30}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(Fonts::text(13.5, QFont::Medium));
        QColor color = Themed::tokens(this).ink3();
        if (isDown()) color.setAlphaF(0.7);
        painter.setPen(color);
        paintTextLine(painter, rect(), text(), layoutDirection());
        if (FocusRing::shows(this)) FocusRing::paint(painter, rect(), 6, Themed::tokens(this));
    }
};

// The distance from the top of the owning window to the top of a sheet.
constexpr int sheetTop = 48;

// A window of its own around `content`, on the raised colour, deleted when closed: it takes the theme and the
// direction from the window of `owner`.
QWidget* frameAround(QWidget* owner, QWidget* content, Qt::WindowFlags flags, const QString& name) {
    auto* frame = new ReadingWindow(owner, flags | Qt::FramelessWindowHint);
    // Closing destroys the frame and, as its child, the content. Whoever keeps the returned
    // pointer needs a QPointer.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setObjectName(name);
    // Read from the owner, because the frame is a separate window and does not inherit the palette
    // or the layout direction.
    const Tokens t = Themed::tokens(owner);
    QPalette raised = Themed::paletteFor(t);
    raised.setColor(QPalette::Window, t.raised());
    frame->setPalette(raised);
    frame->setLayoutDirection(owner->layoutDirection());
    frame->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    // The frame takes ownership of the content here.
    content->setParent(frame);
    column->addWidget(content);
    // Both callers place the frame by its width, so its size must be settled before it is
    // returned.
    frame->adjustSize();
    return frame;
}

// Shows `content` in a popup hanging from `anchor`, centred under it; it closes when the user clicks
// elsewhere. Null content shows nothing.
QWidget* popover(QWidget* anchor, QWidget* content) {
    if (!content) return nullptr;
    QWidget* frame = frameAround(anchor, content, Qt::Popup, QStringLiteral("popover"));
    // The middle of the anchor's lower edge, moved down by the gap, in screen coordinates.
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + popoverGap));
    QRect at(below.x() - frame->width() / 2, below.y(), frame->width(), frame->height());
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // Keeps the popup on the screen sideways. On a screen from 0 to 1919, a frame 340 wide
        // under an anchor centred at 1850 would start at 1680 and is moved back to 1579. The qMax
        // keeps the upper bound from falling below the lower one when the frame is wider than the
        // screen; the left edge then wins.
        at.moveLeft(qBound(room.left(), at.left(), qMax(room.left(), room.right() - at.width())));
    }
    frame->setGeometry(at);
    frame->show();
    return frame;
}

// Shows `content` as a sheet: a window of its own over `window`, centred near its top, taking the keyboard
// and the mouse from it until it closes. Null content shows nothing.
QWidget* sheet(QWidget* window, QWidget* content) {
    if (!content) return nullptr;
    QWidget* frame = frameAround(window, content, Qt::Dialog, QStringLiteral("sheet"));
    // Set before show, since a change of modality has no effect on a window that is already
    // visible.
    frame->setWindowModality(Qt::WindowModal);
    const QPoint top = window->mapToGlobal(QPoint(window->width() / 2, sheetTop));
    frame->move(top.x() - frame->width() / 2, top.y());
    frame->show();
    return frame;
}

} // namespace

// The maker is looked up at each opening, so bars that exist already use a newly installed one
// too.
void NoteBar::setSharePanel(PanelMaker make) {
    shareMaker() = std::move(make);
}

void NoteBar::setHistorySheet(PanelMaker make) {
    historyMaker() = std::move(make);
}

// ---- NoteMenuItems

QString NoteMenuItems::folderLabel(const Folder& folder, int depth, Lang lang) {
    const QString name =
        folder.name.isEmpty() ? Strings::text(QStringLiteral("Untitled folder"), lang) : folder.name;
    return QStringLiteral("   ").repeated(depth) + name;
}

// Labels and the choice between paired actions are fixed when the menu is filled. A menu kept for
// later would show the state of that earlier moment.
void NoteMenuItems::fill(QMenu& menu, AppState& app, const Note& note) {
    const Lang lang = app.lang();
    Library& library = app.library();
    // The actions capture this copy and not the note: the caller's note may be gone when an item
    // is chosen, as it is after makeMoreMenu returns.
    const QString id = note.id;
    const auto add = [&](QMenu& into, const QString& english, std::function<void()> action) {
        QAction* item = into.addAction(Strings::text(english, lang));
        // The top menu is the context even for items of the submenu, so the connections end with
        // it.
        QObject::connect(item, &QAction::triggered, &menu, std::move(action));
        return item;
    };
    add(menu, note.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
        [&library, id] { library.togglePin(id); });

    QMenu* move = menu.addMenu(Strings::text(QStringLiteral("Move to"), lang));
    // A submenu is a window of its own and does not take on this palette by itself.
    move->setPalette(menu.palette());
    add(*move, QStringLiteral("No folder"), [&library, id] { library.moveNotes({id}, std::nullopt); });
    const QList<FolderTreeItem> tree = library.folderTree();
    if (!tree.isEmpty()) move->addSeparator();
    for (const FolderTreeItem& item : tree) {
        // Added without the helper, which would pass the label through translation; a folder's
        // name is the user's own text.
        QAction* entry = move->addAction(folderLabel(item.folder, item.depth, lang));
        // The folder's id is copied into the action because the tree is local to this function.
        QObject::connect(entry, &QAction::triggered, &menu,
                         [&library, id, folder = item.folder.id] { library.moveNotes({id}, folder); });
    }
    menu.addSeparator();
    add(menu, QStringLiteral("Export as Markdown…"), [&app, id] { app.exportNote(id); });
    add(menu, QStringLiteral("Copy as Markdown"), [&app, id] { app.copyMarkdown(id); });
    menu.addSeparator();
    if (note.deletedAt)
        add(menu, QStringLiteral("Put Back"), [&library, id] { library.restoreNote(id); });
    else
        add(menu, QStringLiteral("Delete"), [&app, id] { app.trash(id); });
}

// ---- SaveStatus

SaveStatus::SaveStatus(QWidget* parent) : QWidget(parent), change(new StateFade(this, 200)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Takes the place of QWidget::show for this class, so visibility is changed through setVisible.
// The bar calls this on each refresh, and an unchanged text returns early so that the fade does
// not start again.
void SaveStatus::show(const QString& text, bool busy) {
    // Handled before the text check, because the dot can change colour while the text stays the
    // same.
    if (busy != busy_) {
        busy_ = busy;
        update();
    }
    if (text == text_) return;
    before = text_;
    text_ = text;
    // An earlier change leaves the fade on, so it is switched off first; switching it on alone
    // would not be a new change.
    change->set(false);
    change->set(true);
    updateGeometry();
    update();
}

QSize SaveStatus::sizeHint() const {
    const QFontMetricsF metrics(Fonts::text(13));
    // The dot, 8 between, then the text.
    return {5 + 8 + int(std::ceil(metrics.horizontalAdvance(text_))) + 1, 30};
}

void SaveStatus::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(rect());
    // Centred on the height: in a row 30 high the dot spans 12.5 to 17.5.
    const QRectF dot(0, all.center().y() - 2.5, 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(busy_ ? t.accent() : paletteColor(t.theme.palette().ink3, 0.5));
    painter.drawEllipse(visualRect(layoutDirection(), all, dot));
    painter.setFont(Fonts::text(13));
    painter.setPen(t.ink3());
    // The text starts at 13, the dot's 5 plus the gap of 8, as in sizeHint. Positions are written
    // for left to right and turned by visualRect.
    const QRectF line = visualRect(layoutDirection(), all, all.adjusted(13, 0, 0, 0));
    const qreal shown = change->value();
    // The fade's value is the new text's opacity and the old text gets the rest: at 0.3 the new
    // one is drawn at 0.3 and the old one at 0.7.
    painter.setOpacity(shown);
    paintTextLine(painter, line, text_, layoutDirection());
    if (shown < 1 && !before.isEmpty()) {
        painter.setOpacity(1 - shown);
        paintTextLine(painter, line, before, layoutDirection());
    }
}

// ---- CardsButton

CardsButton::CardsButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CardsButton::setCount(int count) {
    if (count == count_) return;
    count_ = count;
    updateGeometry();
    update();
}

QSize CardsButton::sizeHint() const {
    // Must match the positions in paintEvent: 8 on both sides of the symbol, and 5 more before the
    // number when there is one.
    qreal width = 8 + Symbols::boxFor(14) + 8;
    if (count_ > 0)
        width +=
            5 +
            QFontMetricsF(Fonts::figures(12.5, QFont::DemiBold)).horizontalAdvance(QString::number(count_));
    return {int(std::ceil(width)), 30};
}

void CardsButton::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(rect());
    // The soft accent shows whenever there are cards and deepens while pressed. Without cards a
    // background appears only during the press.
    if (count_ > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? mixColor(t.accentSoft(), t.accent(), 0.15) : t.accentSoft());
        painter.drawRoundedRect(all, 8, 8);
    } else if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.wash());
        painter.drawRoundedRect(all, 8, 8);
    }
    const QColor color = count_ > 0 ? t.accent() : t.ink2();
    const qreal box = Symbols::boxFor(14);
    const QRectF symbol(8, all.center().y() - box / 2, box, box);
    Symbols::paint(painter, visualRect(layoutDirection(), all, symbol), QStringLiteral("rectangle.stack"),
                   color);
    if (count_ > 0) {
        painter.setFont(Fonts::figures(12.5, QFont::DemiBold));
        painter.setPen(color);
        // The number gets what is left between the gap after the symbol and the outer margin of 8,
        // the same room sizeHint added for it.
        const QRectF number(symbol.right() + 5, 0, all.width() - symbol.right() - 5 - 8, all.height());
        painter.drawText(visualRect(layoutDirection(), all, number), Qt::AlignCenter,
                         QString::number(count_));
    }
    if (FocusRing::shows(this)) FocusRing::paint(painter, all, 8, t);
}

// ---- NoteBar

NoteBar::NoteBar(AppState& app, const QString& noteId, QWidget* parent)
    : QWidget(parent), app(app), noteId_(noteId), crumb(new Crumb(this)), saveStatus(new SaveStatus(this)),
      titleLine(new TextLine(Fonts::text(13.5, QFont::DemiBold), &Tokens::ink, this)),
      titleFade(new StateFade(titleLine, 180)),
      wordLine(new TextLine(Fonts::figures(12.5), &Tokens::ink3, this)),
      share(new IconButton(QStringLiteral("square.and.arrow.up"), 30, this)),
      ask(new IconButton(QStringLiteral("sparkles"), 30, this)), cards(new CardsButton(this)),
      more(new IconButton(QStringLiteral("ellipsis"), 30, this)) {
    setObjectName(QStringLiteral("noteBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(crumb, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(saveStatus, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    // This stretch and the one after the title share the spare width equally, so the title sits
    // midway between the left and right groups, not at the middle of the bar. The fixed gaps of 12
    // remain when no width is spare.
    row->addStretch(1);
    titleLine->setMaximumTextWidth(titleMaxWidth);
    titleLine->setFade(titleFade);
    row->addWidget(titleLine, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(12);
    row->addWidget(wordLine, 0, Qt::AlignVCenter);
    row->addSpacing(4 + 8);
    bool first = true;
    for (QWidget* button : {static_cast<QWidget*>(share), static_cast<QWidget*>(ask),
                            static_cast<QWidget*>(cards), static_cast<QWidget*>(more)}) {
        if (!first) row->addSpacing(8);
        first = false;
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    more->setSymbolSize(14);

    connect(crumb, &QAbstractButton::clicked, this, [this] {
        // Looked up at the click, so the crumb leads to the folder the note is in by then. A note
        // that is gone leads to the library without a folder.
        const std::optional<Note> note = this->app.library().note(noteId_);
        // The constructor's parameter hides the member of the same name, hence the explicit this.
        this->app.router().go(Route::library(note ? note->folderId : std::nullopt));
    });
    connect(share, &QAbstractButton::clicked, this, &NoteBar::openShare);
    connect(ask, &QAbstractButton::clicked, this, [this] { this->app.setDaloOpen(!this->app.daloOpen()); });
    connect(cards, &QAbstractButton::clicked, this, &NoteBar::openCards);
    connect(more, &QAbstractButton::clicked, this, [this] {
        if (QMenu* menu = makeMoreMenu()) {
            // Each click builds a new menu owned by the bar; without this they would pile up until
            // the bar is destroyed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(more->mapToGlobal(QPoint(0, more->height())));
        }
    });
    Library& library = app.library();
    // The same slot serves all the sources, because refresh works everything out anew and does not
    // need to know what changed.
    connect(&library, &Library::notesChanged, this, &NoteBar::refresh);
    connect(&library, &Library::foldersChanged, this, &NoteBar::refresh);
    connect(&app.editor(), &EditorLink::changed, this, &NoteBar::refresh);
    connect(&app.account(), &Account::changed, this, &NoteBar::refresh);
    connect(&app, &AppState::changed, this, &NoteBar::refresh);
    refresh();
}

// Safe to call at any time and as often as signals arrive: it depends on current state alone, and
// the costly card count is guarded at the end.
void NoteBar::refresh() {
    const Lang lang = app.lang();
    const std::optional<Note> note = app.library().note(noteId_);
    for (QWidget* part :
         {static_cast<QWidget*>(crumb), static_cast<QWidget*>(saveStatus), static_cast<QWidget*>(titleLine),
          static_cast<QWidget*>(wordLine), static_cast<QWidget*>(share), static_cast<QWidget*>(ask),
          static_cast<QWidget*>(cards), static_cast<QWidget*>(more)})
        part->setVisible(note.has_value());
    // With the note gone, the parts are hidden and keep their last texts; a later refresh that
    // finds the note shows and fills them again.
    if (!note) return;
    const EditorLink& link = app.editor();

    const std::optional<Folder> folder = app.library().folder(note->folderId);
    crumb->setText(!folder                  ? Strings::text(QStringLiteral("Library"), lang)
                   : folder->name.isEmpty() ? Strings::text(QStringLiteral("Untitled folder"), lang)
                                            : folder->name);
    crumb->updateGeometry();

    // Changes only the wording of the saved state, which names this computer when nobody is signed
    // in.
    const bool signedIn = app.account().person().has_value();
    switch (link.status()) {
    case EditorLink::Status::saving:
        saveStatus->show(Strings::text(QStringLiteral("Saving"), lang), true);
        break;
    case EditorLink::Status::failed:
        // Passed as busy too, so the dot keeps the accent colour until a save succeeds.
        saveStatus->show(Strings::text(QStringLiteral("Not saved"), lang), true);
        break;
    case EditorLink::Status::saved:
        saveStatus->show(
            Strings::text(signedIn ? QStringLiteral("Saved") : QStringLiteral("Saved on this computer"),
                          lang),
            false);
        break;
    }

    titleLine->setText(note->title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), lang) : note->title);
    // The title shows once the text has scrolled past the title line.
    titleFade->set(link.pastTitle());

    // No count shows for an empty text or for a note of another kind than doc.
    const bool counted = link.words() >= 1 && note->kind == NoteKind::doc;
    wordLine->setVisible(counted);
    wordLine->setText(
        counted ? Strings::counted(link.words(), QStringLiteral("1 word"), QStringLiteral("%d words"), lang)
                : QString());

    // The tips are set here and not in the constructor, so that they follow the current language.
    Access::setTip(share, Strings::text(QStringLiteral("Share"), lang));
    Access::setTip(ask, Strings::text(QStringLiteral("Ask Dalo"), lang), Shortcuts::askDalo());
    Access::setTip(cards, Strings::text(QStringLiteral("Flashcards from this note"), lang));
    Access::setTip(more, Strings::text(QStringLiteral("More"), lang));
    // A notebook shows no number. Otherwise the cards are counted again only when the note's edit
    // time differs from the one stored with the last count: with both at 100 nothing happens, and
    // an edit time of 105 brings a new count. The empty value at the start differs from any time,
    // so the first refresh counts.
    if (note->kind == NoteKind::notebook)
        cards->setCount(0);
    else if (countedAt != note->updatedAt)
        countCards();
}

void NoteBar::countCards() {
    const std::optional<Note> note = app.library().note(noteId_);
    // Stored together with the count, so the check in refresh knows which state of the note the
    // number belongs to.
    countedAt = note ? std::optional(note->updatedAt) : std::nullopt;
    cards->setCount(int(app.library().drafts(noteId_).size()));
}

void NoteBar::openCards() {
    // A second call closes the open panel.
    if (cardsPopover) {
        cardsPopover->close();
        return;
    }
    // The panel reads the stored note: what was just typed is written first.
    app.saveEditor();
    // The panel must exist before the popover that wraps it, so it starts without a close action
    // and gets one below.
    auto* panel = new MakeCards(app, noteId_, {});
    cardsPopover = popover(cards, panel);
    // Captures a copy of the QPointer, which becomes null with the window, so a late call does
    // nothing.
    panel->setClose([popover = cardsPopover] {
        if (popover) popover->close();
    });
}

// The bar owns the menu as its parent, but nothing here deletes it sooner; a caller that shows it
// arranges that, as the More button does.
QMenu* NoteBar::makeMoreMenu() {
    const std::optional<Note> note = app.library().note(noteId_);
    if (!note) return nullptr;
    auto* menu = new QMenu(this);
    menu->setPalette(Themed::paletteFor(Themed::tokens(this)));
    menu->setLayoutDirection(layoutDirection());
    NoteMenuItems::fill(*menu, app, *note);
    menu->addSeparator();
    // Added here and not in the shared items, because it opens the sheet through this bar.
    QAction* history = menu->addAction(Strings::text(QStringLiteral("Version History…"), app.lang()));
    connect(history, &QAction::triggered, this, &NoteBar::openHistory);
    return menu;
}

void NoteBar::openShare() {
    if (sharePopover) {
        sharePopover->close();
        return;
    }
    // Without a maker there is no panel to build, and the click does nothing.
    if (!shareMaker()) return;
    // The panel is handed a way to close the popover that shows it, made before the popover is.
    auto shown = std::make_shared<QPointer<QWidget>>();
    // The callback shares a QPointer that is still empty at this point and is filled once the
    // popover exists. It does not own the window, so a panel that keeps the callback does not keep
    // its own frame alive.
    QWidget* panel = shareMaker()(app, noteId_, [shown] {
        if (*shown) (*shown)->close();
    });
    // A maker that returns null gives a null popover, which leaves both pointers empty, and the
    // next click tries again.
    sharePopover = *shown = popover(share, panel);
}

void NoteBar::openHistory() {
    // Unlike the popovers, an open history sheet stays open when this is called again.
    if (historyWindow || !historyMaker()) return;
    // The history lists the stored versions: what was just typed is written first.
    app.saveEditor();
    auto shown = std::make_shared<QPointer<QWidget>>();
    QWidget* panel = historyMaker()(app, noteId_, [shown] {
        if (*shown) (*shown)->close();
    });
    // The sheet belongs to the top-level window that holds the bar, and is centred on it and
    // blocks its input.
    historyWindow = *shown = sheet(window(), panel);
}
