/*
 * Shows one deck as a searchable card list beside a margin with its due count, daily number of new
 * cards, and rename and delete buttons. build() makes the lasting widgets once; refresh() then
 * reads the deck into content_ and fills them from it, ending in relist() for the rows and
 * placeEditor() for the open row. Changes go to the library first and reach the widgets through
 * refresh(), so no handler sets a figure by itself. When the deck is not live, a notice takes the
 * place of the whole page, and the actions that change the deck check content_.live before they
 * run.
 */
#include "DeckPage.h"

#include "AppState.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "Ids.h"
#include "Kit.h"
#include "PageRefresh.h"
#include "RenameField.h"
#include "SymbolView.h"
#include "TextBlock.h"
#include "Themed.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <utility>

namespace {
constexpr int listOutset = 10;
constexpr int newPerDayMax = 200;
constexpr int newPerDayStep = 5;
// More rows than the tallest screen shows.
constexpr qsizetype firstScreenRows = 60;

// The key is the English text itself, in UTF-8. Inside BackLink the button's own text() hides this
// helper.
QString text(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}

// The plain back link above the head.
class BackLink : public QAbstractButton {
public:
    explicit BackLink(QWidget* parent) : QAbstractButton(parent) {
        // Tab reaches the link but a click does not focus it, so a mouse press leaves the focus
        // where it was.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The advance is rounded up and given one spare pixel, so a text 71.3 wide asks for 73 and
        // its last letter is not cut.
        const QFontMetricsF metrics(font());
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 1, int(std::ceil(metrics.height()))};
    }

protected:
    // Hides QWidget::font(), so that sizeHint() measures with the very font paintEvent() draws
    // with. If the two differed, the text would no longer fit its fixed size.
    QFont font() const { return Fonts::text(13.5, QFont::Medium); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.7 : 1);
        painter.setFont(font());
        painter.setPen(Themed::tokens(this).ink3());
        // The leading side becomes left or right by the layout direction, so the link also starts
        // at the correct edge in right-to-left languages.
        painter.drawText(rect(),
                         int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading)) | Qt::AlignVCenter,
                         text());
        if (FocusRing::shows(this)) FocusRing::paint(painter, rect(), 4, Themed::tokens(this));
    }
};

// The rounded bar the search field sits on.
class SearchBar : public QWidget {
public:
    explicit SearchBar(QWidget* parent) : QWidget(parent) { setFixedHeight(36); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Themed::tokens(this).wash());
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};
} // namespace

// ---- Stepper

Stepper::Stepper(int minimum, int maximum, int step, QWidget* parent)
    : QWidget(parent), minimum(minimum), maximum(maximum), step(step) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Shows a stored value without clamping it and without emitting stepped(), so a refresh that fills
// the stepper never writes back to the library. A value of 250 in a range of 0 to 200 stays 250
// until a step is taken.
void Stepper::setValue(qint64 value) {
    if (value == value_) return;
    value_ = value;
    update();
}

// Works out the target and only emits it; value_ stays as it is until setValue() brings the stored
// number. With a range of 0 to 200 and a step of 5, 198 stepped up asks for 200 and 3 stepped down
// asks for 0.
void Stepper::stepBy(int steps) {
    // Only the end being approached blocks a step: at 250 with a maximum of 200, up does nothing,
    // while down still works.
    if (steps == 0 || (steps > 0 ? value_ >= maximum : value_ <= minimum)) return;
    // A value farther out than the step reaches lands on the same end; held that close, the sum cannot
    // overflow.
    const qint64 reach = qint64(step) * std::abs(qint64(steps));
    // For 1000 stepped down once, reach is 5, from becomes 205, and the step lands on 200. The
    // extra reach beyond each end keeps values just outside the range exact before the final
    // clamp.
    const qint64 from = std::clamp<qint64>(value_, minimum - reach, maximum + reach);
    Q_EMIT stepped(int(std::clamp<qint64>(from + qint64(steps) * step, minimum, maximum)));
}

void Stepper::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // The upper half steps up and the lower half down, matching the two arrows; the exact middle
    // counts as down.
    stepBy(event->position().y() < height() / 2.0 ? 1 : -1);
}

void Stepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        event->accept();
        stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that the parents can still
    // use them.
    QWidget::keyPressEvent(event);
}

void Stepper::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the one-pixel outline on whole pixels, where it stays
    // sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(t.lineStrong(), 1));
    painter.setBrush(t.raised());
    painter.drawRoundedRect(box, 6, 6);
    painter.drawLine(QPointF(box.left() + 3, box.center().y()), QPointF(box.right() - 3, box.center().y()));
    // An arrow in each half, faint where the range ends.
    const auto arrow = [&](bool up, bool enabled) {
        const qreal cx = box.center().x();
        // Each arrow is centred a quarter of the box height from its end. At the hinted height of
        // 28 the box runs from 0.5 to 27.5, so the centres lie at 7.25 and 20.75.
        const qreal cy = up ? box.top() + box.height() / 4 : box.bottom() - box.height() / 4;
        const qreal w = 3.5;
        // The sign turns the same three points around: with -2 the middle point lies above the
        // outer two, with 2 below them.
        const qreal h = up ? -2 : 2;
        QPainterPath path;
        path.moveTo(cx - w, cy - h);
        path.lineTo(cx, cy + h);
        path.lineTo(cx + w, cy - h);
        painter.setPen(QPen(enabled ? t.ink2() : paletteColor(t.theme.palette().ink3, 0.5), 1.4,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    // The same comparisons as in stepBy(), so an arrow is faint exactly when a step its way would
    // do nothing, also for a value outside the range.
    arrow(true, value_ < maximum);
    arrow(false, value_ > minimum);
    if (FocusRing::shows(this)) FocusRing::paint(painter, rect(), 6, t);
}

// ---- The page

DeckPage::DeckPage(AppState& app, const QString& deckId, QWidget* parent)
    : QWidget(parent), app(app), deckId(deckId) {
    setObjectName(QStringLiteral("page"));
    // The widgets must exist before refresh() first runs, since it writes to them without
    // checking. The direct call below fills the page at once instead of waiting for the refresher.
    build();
    refresher = new PageRefresh(app, this, [this] { refresh(); });
    refresh();
    connect(&app.library(), &Library::deckCardsRead, this, [this](const QString& deck) {
        // The signal names the deck whose cards were read, and others are passed over. Only the
        // rows are made again; the name and the figures stay as the last refresh() left them.
        if (deck == this->deckId) relist(nowMs());
    });
}

DeckPage::~DeckPage() {
    // The sheet is a child of the window's root view, not of this page, so it would otherwise stay
    // open after the page is destroyed. The pointer is already null when the sheet has gone first.
    if (sheet) sheet->cancel();
}

// Makes everything except the head, which depends on the deck's name and is left to makeHead().
// Texts are left empty here for retranslate() and refresh() to fill. The page and the gone notice
// share one layout, and refresh() shows one of them at a time.
void DeckPage::build() {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    page = new Page(this);
    fill->addWidget(page);
    QVBoxLayout* content = page->content();
    body = page->contentWidget();

    backLink = new BackLink(body);
    // The link and the space after it are items 0 and 1 of this column. makeHead() inserts the
    // head at index 2, so anything added before this point must move that index too.
    content->addWidget(backLink);
    content->addSpacing(8);
    connect(backLink, &QAbstractButton::clicked, this, [this] { this->app.router().go(Route::cards()); });

    // Stays in place, hidden, under the head; startRename() and finishRename() swap the two.
    renameRoom = new QWidget(body);
    auto* renameColumn = new QVBoxLayout(renameRoom);
    renameColumn->setContentsMargins(0, 0, 0, 34);
    renameRoom->setMaximumWidth(520);
    renameRoom->hide();
    content->addWidget(renameRoom);

    columns = new Columns(body);
    QVBoxLayout* main = columns->main();
    searchBar = new SearchBar(columns->mainColumn());
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->setSpacing(12);
    searchRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 12, &Tokens::ink3, searchBar), 0,
                         Qt::AlignVCenter);
    search = new QLineEdit(searchBar);
    search->setFrame(false);
    search->setFont(Fonts::text(14));
    // A transparent base lets the bar's rounded wash show through the line edit.
    QPalette look = search->palette();
    look.setColor(QPalette::Base, Qt::transparent);
    search->setPalette(look);
    count = new TextBlock({}, {Fonts::figures(13), 1}, &Tokens::ink3, searchBar);
    searchRow->addWidget(search, 1);
    searchRow->addWidget(count, 0, Qt::AlignVCenter);
    main->addWidget(searchBar);
    main->addSpacing(16);
    // Typing lists the rows again from the library, with a fresh clock reading, but does not touch
    // content_. The count beside the field therefore keeps telling the whole deck.
    connect(search, &QLineEdit::textChanged, this, [this] { relist(nowMs()); });

    empty = new TextBlock({}, {Fonts::text(15)}, &Tokens::ink3, columns->mainColumn());
    empty->setContentsMargins(0, 6, 0, 0);
    main->addWidget(empty);
    list = new FlatList;
    cards = new CardLinesModel(list);
    list->setModel(cards);
    list->setRowDelegate(new CardLineDelegate(list, cards));
    main->addWidget(list->outsetIn(page->widget(), listOutset));
    connect(list, &FlatList::rowClicked, this, [this](int row) {
        // The model may be given a larger row count than it has cards, so a clicked row can lie
        // past the end of cards() and then has no card to open.
        if (row >= 0 && row < cards->cards().size()) toggle(cards->cards()[row].id);
    });

    QVBoxLayout* side = columns->margin();
    todayLabel = new SectionLabel({}, columns->marginColumn());
    side->addWidget(todayLabel);
    side->addSpacing(10);
    due = new TextBlock({}, {Fonts::figures(15, QFont::Medium)}, &Tokens::ink2, columns->marginColumn());
    side->addWidget(due);
    side->addSpacing(30);
    perDayLabel = new SectionLabel({}, columns->marginColumn());
    side->addWidget(perDayLabel);
    side->addSpacing(10);
    auto* stepperRow = new QHBoxLayout;
    stepperRow->setSpacing(10);
    perDay =
        new TextBlock({}, {Fonts::figures(15, QFont::DemiBold), 1}, &Tokens::ink, columns->marginColumn());
    stepper_ = new Stepper(0, newPerDayMax, newPerDayStep, columns->marginColumn());
    stepperRow->addWidget(perDay, 0, Qt::AlignVCenter);
    stepperRow->addWidget(stepper_, 0, Qt::AlignVCenter);
    stepperRow->addStretch(1);
    side->addLayout(stepperRow);
    side->addSpacing(6);
    perDayHelp = new TextBlock({}, {Fonts::text(12.5), 0, 2}, &Tokens::ink3, columns->marginColumn());
    side->addWidget(perDayHelp);
    side->addSpacing(30);
    auto* deckButtons = new QHBoxLayout;
    deckButtons->setSpacing(10);
    renameButton = new QuietButton({}, true, columns->marginColumn());
    deleteButton = new QuietButton({}, true, columns->marginColumn());
    deckButtons->addWidget(renameButton);
    deckButtons->addWidget(deleteButton);
    deckButtons->addStretch(1);
    side->addLayout(deckButtons);
    content->addWidget(columns);
    content->addStretch(1);
    // Each step is stored at once. The number beside the arrows changes only when refresh() reads
    // it back.
    connect(stepper_, &Stepper::stepped, this, [this](int value) {
        if (content_.live) this->app.library().setNewPerDay(this->deckId, value);
    });
    connect(renameButton, &QAbstractButton::clicked, this, &DeckPage::startRename);
    connect(deleteButton, &QAbstractButton::clicked, this, &DeckPage::deleteDeck);

    // A deck that is gone: the page says so and offers the way back, and nothing else.
    gone = new QWidget(this);
    auto* goneColumn = new QVBoxLayout(gone);
    goneColumn->setSpacing(10);
    goneColumn->addStretch(1);
    goneText = new TextBlock({}, {Fonts::display(24, 600), 0, 0, Qt::AlignHCenter}, &Tokens::ink, gone);
    goneColumn->addWidget(goneText);
    goneLink = new LinkButton(
        {}, true, [this] { this->app.router().go(Route::cards()); }, gone);
    goneColumn->addWidget(goneLink, 0, Qt::AlignHCenter);
    goneColumn->addStretch(1);
    fill->addWidget(gone);
}

// Builds the head again only when the shown name has changed, because PageHead takes its title
// when it is made. It must run before refresh() touches the study button, which is null until the
// first head exists.
void DeckPage::makeHead() {
    const QString title = content_.name;
    if (head_ && headName == title) return;
    headName = title;
    // head_ is cleared before the old head is deleted, so eventFilter() cannot compare against a
    // head that is on its way out.
    if (PageHead* old = std::exchange(head_, nullptr)) {
        old->removeEventFilter(this);
        old->titleView()->removeEventFilter(this);
        delete old;
    }
    newCard = new QuietButton;
    newCard->setSymbol(QStringLiteral("plus"));
    study = new PrimaryButton;
    study->setSymbol(QStringLiteral("play.fill"));
    connect(newCard, &QAbstractButton::clicked, this, &DeckPage::startCard);
    connect(study, &QAbstractButton::clicked, this, [this] { app.router().go(Route::review(deckId)); });
    head_ = new PageHead(std::nullopt, title, {newCard, study}, body);
    head_->installEventFilter(this);
    // The title is a widget of its own and gets mouse events before the head does, so both are
    // watched.
    head_->titleView()->installEventFilter(this);
    // A refresh during a rename may build a new head; it stays hidden until finishRename() shows
    // it.
    head_->setVisible(!renameField);
    // Under the back link and its space.
    page->content()->insertWidget(2, head_);
    // The new buttons have no text yet, and the language may be unchanged, in which case refresh()
    // would not set it.
    retranslate();
}

// Sets the texts that depend on the language alone; those holding figures belong to refresh(). It
// can run before any head exists, when the page opens on a deck that is gone, hence the checks on
// the head and its two buttons.
void DeckPage::retranslate() {
    const Lang language = app.lang();
    backLink->setText(text("Flashcards", language));
    backLink->updateGeometry();
    if (newCard) newCard->setText(text("New card", language));
    if (study) study->setText(text("Study now", language));
    search->setPlaceholderText(text("Find a card", language));
    Access::setName(search, search->placeholderText());
    todayLabel->setText(text("Today", language));
    perDayLabel->setText(text("New cards a day", language));
    Access::setName(stepper_, perDayLabel->text());
    perDayHelp->setText(text("How many cards Velna introduces each day. Reviews always come.", language));
    renameButton->setText(text("Rename", language));
    deleteButton->setText(text("Delete Deck", language));
    goneText->setText(text("This deck is gone.", language));
    goneLink->setText(text("Back to flashcards", language));
    for (QWidget* widget :
         {static_cast<QWidget*>(newCard), static_cast<QWidget*>(study), static_cast<QWidget*>(renameButton),
          static_cast<QWidget*>(deleteButton), static_cast<QWidget*>(goneLink)})
        if (widget) widget->updateGeometry();
    if (head_) head_->updateGeometry();
}

// Reads the deck afresh and brings every part of the page in line with it. content_ is replaced
// first because makeHead(), relist() and finishRename() all read it. A deck that is not live
// leaves next at its defaults: not live, no name, all figures 0.
void DeckPage::refresh() {
    const Lang language = app.lang();
    const double now = nowMs(); // one reading of the clock for the whole page
    Library& library = app.library();
    DeckContent next;
    if (const std::optional<Deck> deck = library.deck(deckId); deck && deck->isLive()) {
        next.live = true;
        next.name = deck->name.isEmpty() ? text("Untitled deck", language) : deck->name;
        next.newPerDay = deck->newPerDay;
        next.due = library.dueCount(deckId, now);
        next.count = library.cardCount(deckId);
    }
    content_ = next;
    Access::setName(list, content_.name);
    // lang starts at -1, which no language equals here, so the first refresh always sets the
    // texts.
    const bool relang = int(language) != lang;
    lang = int(language);

    page->setVisible(content_.live);
    gone->setVisible(!content_.live);
    if (!content_.live) {
        if (relang) retranslate();
        // An open rename is dropped without saving, since there is no live deck left to name.
        if (renameField) finishRename(false);
        return;
    }
    makeHead();
    if (relang) retranslate();
    // Nothing due means nothing to study, so the button is off at 0.
    study->setEnabled(content_.due > 0);
    count->setText(
        Strings::counted(content_.count, QStringLiteral("1 card"), QStringLiteral("%d cards"), language));
    due->setText(content_.due == 0 ? text("Nothing due.", language)
                                   : Strings::counted(content_.due, QStringLiteral("1 card due"),
                                                      QStringLiteral("%d cards due"), language));
    due->setColour(content_.due > 0 ? &Tokens::accent : &Tokens::ink2);
    stepper_->setValue(content_.newPerDay);
    perDay->setText(QString::number(content_.newPerDay));
    relist(now);
}

// Lists the cards that match the search and then puts the editor back on its row, whose position
// may have changed. Runs on every refresh, on each change of the search text, and when the library
// reports this deck's cards as read.
void DeckPage::relist(double now) {
    if (!content_.live) return;
    const Lang language = app.lang();
    // Opened without a search, the page shows its first screen without waiting for the rows below it.
    QList<Flashcard> shown;
    // The number of rows the list is told to have. Without a search it comes from the library and
    // may exceed the cards handed over; with a search it is the number of matches.
    qsizetype rows = 0;
    if (search->text().isEmpty()) {
        Library::DeckHead head = app.library().deckCardsAhead(deckId, firstScreenRows);
        shown = std::move(head.cards);
        rows = head.count;
    } else {
        shown = app.library().deckCards(deckId, search->text());
        rows = shown.size();
    }
    cards->setCards(shown, now, language, rows);
    if (shown.isEmpty()) {
        // Cards in the deck but none listed means the search hid them, so the line names the
        // search; otherwise the deck itself is empty.
        empty->setText(content_.count > 0 ? Strings::text(QStringLiteral("No card has “%@” in it."), language,
                                                          {search->text()})
                                          : text("No cards in this deck yet.", language));
    }
    empty->setVisible(shown.isEmpty());
    placeEditor();
}

const QList<Flashcard>& DeckPage::shownCards() const {
    return cards->cards();
}

// Makes the list agree with editing_: at most one editor, on the row of that card, or none. The
// editor is kept when it already belongs to that card, so a relist moves it along with its text
// instead of making a new one.
void DeckPage::placeEditor() {
    // The row's height changes in one step: each step re-lays out every row of the list, which in a large
    // deck costs about a frame's budget, so easing it would stutter.
    const int row = editing_ ? cards->rowOf(*editing_) : -1;
    // A row whose editor closes while it stays listed fades back in.
    if (editor_ && editor_->cardId() != editing_.value_or(QString()) && cards->rowOf(editor_->cardId()) >= 0)
        static_cast<CardLineDelegate*>(list->rowDelegate())->fadeIn(editor_->cardId());
    if (row < 0) {
        // Not listed (deleted, or hidden by the search): no editor; it comes back fresh with the card.
        list->setRowWidget(-1, nullptr);
        delete editor_;
        return;
    }
    if (!editor_ || editor_->cardId() != *editing_) {
        delete editor_;
        editor_ = new CardEditor(app, cards->cards()[row]);
        // Held by value, because editing_ may name another card by the time this editor asks to
        // close. Without the comparison, toggle() would then open the old row instead of closing
        // it.
        const QString id = *editing_;
        connect(editor_, &CardEditor::closeAsked, this, [this, id] {
            if (editing_ == id) toggle(id);
        });
        connect(editor_, &CardEditor::resized, list, &FlatList::rowsResized);
    }
    list->setRowWidget(row, editor_);
}

// Sets only the id; opening a second card simply replaces the first, and placeEditor() exchanges
// the editors.
void DeckPage::toggle(const QString& cardId) {
    if (editing_ == cardId)
        editing_.reset();
    else
        editing_ = cardId;
    placeEditor();
}

void DeckPage::startRename() {
    if (!content_.live || renameField) return;
    const std::optional<Deck> deck = app.library().deck(deckId);
    renameField = new RenameField(deck ? deck->name : QString(), renameRoom);
    renameRoom->layout()->addWidget(renameField);
    renameRoom->show();
    head_->hide();
    connect(renameField, &RenameField::done, this, &DeckPage::finishRename);
}

void DeckPage::finishRename(bool commit) {
    // A field already ended by Return or Escape may still report losing the focus.
    if (!renameField) return;
    const QString name = renameField->text();
    renameField->hide();
    // The call comes from the field's own signal, so the field must live until that signal has
    // returned.
    renameField->deleteLater();
    renameField = nullptr;
    renameRoom->hide();
    if (head_) head_->show();
    // Comes last, when renameField is already null: a head built for the new name is then shown
    // rather than hidden.
    if (commit && content_.live) app.library().renameDeck(deckId, name);
}

void DeckPage::startCard() {
    // The pointer clears itself when the sheet is destroyed, so a second sheet can open only after
    // the first is gone.
    if (sheet || !content_.live) return;
    sheet = NewCard::present(app, this, deckId, [] {});
}

void DeckPage::deleteDeck() {
    if (!content_.live) return;
    Library& library = app.library();
    // If the deletion was not written, the page stays and no undo is offered.
    if (library.setDeckDeleted(deckId, nowMs()) != SaveOutcome::wrote) return;
    const QString id = deckId;
    app.router().leave(Route::deck(id), Route::cards());
    // The undo outlives the page: it holds the library and the id only, and does not come back here.
    app.toast(text("Deck deleted", app.lang()), [&library, id] { library.setDeckDeleted(id, std::nullopt); });
}

// A double click on the head or its title starts the rename, and a right click offers it in a
// menu. Both events stop here; everything else passes on.
bool DeckPage::eventFilter(QObject* watched, QEvent* event) {
    const bool onHead = head_ && (watched == head_ || watched == head_->titleView());
    if (onHead && event->type() == QEvent::MouseButtonDblClick) {
        startRename();
        return true;
    }
    if (onHead && event->type() == QEvent::ContextMenu) {
        auto* menu = new QMenu(this);
        // popup() returns at once, so the menu has to delete itself when it closes; otherwise each
        // right click would leave one behind under the page.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setPalette(Themed::paletteFor(Themed::tokens(this)));
        connect(menu->addAction(text("Rename", app.lang())), &QAction::triggered, this,
                &DeckPage::startRename);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString DeckPage::countText() const {
    return count->text();
}

QString DeckPage::emptyText() const {
    return empty->isVisibleTo(this) || !empty->isHidden() ? (empty->isHidden() ? QString() : empty->text())
                                                          : QString();
}

QString DeckPage::dueText() const {
    return due->text();
}

QAbstractButton* DeckPage::studyButton() const {
    return study;
}
