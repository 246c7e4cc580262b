/*
 * Lays a sheet for writing new cards over the whole window, with a question, an answer and a
 * choice of deck. present() puts it on the root view and keeps it that size; the constructor picks
 * a deck, builds the widgets and then fills them. add() stores the card and empties the fields but
 * leaves the sheet open for the next one. Every way of closing goes through cancel(), which runs
 * once. The chosen deck is checked against the live decks at each refresh and again just before a
 * card is stored.
 */
#include "NewCard.h"

#include "AppState.h"
#include "Fonts.h"
#include "GrowingField.h"
#include "Kit.h"
#include "PageRefresh.h"
#include "ReadingOrder.h"
#include "Shadow.h"
#include "Shell.h"
#include "TextBlock.h"
#include "Themed.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int sheetWidth = 460;
constexpr int padding = 26;
constexpr int spacing = 14;
constexpr int top = 64;
constexpr qreal radius = 12;

// The card of the sheet: raised, rounded, on a soft shadow drawn by the sheet.
class SheetCard : public QWidget {
public:
    explicit SheetCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, t.raised());
        painter.setPen(QPen(t.line(), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// The window's root view above a page, where overlays live; else the page's own window.
QWidget* hostOf(QWidget* page) {
    for (QWidget* up = page; up; up = up->parentWidget())
        if (qobject_cast<RootView*>(up)) return up;
    return page->window();
}

// Text of spaces or line breaks alone counts as empty. The trimming is only for this test; add()
// hands over the text as typed.
bool hasText(const QString& text) {
    return !text.trimmed().isEmpty();
}
} // namespace

NewCard* NewCard::present(AppState& app, QWidget* page, const std::optional<QString>& deck,
                          std::function<void()> close) {
    // The host, not the page, becomes the parent, so the sheet can cover the whole window and does
    // not go away with the page by itself.
    QWidget* host = hostOf(page);
    auto* sheet = new NewCard(app, deck, std::move(close), host);
    sheet->setGeometry(host->rect());
    // No layout manages the sheet, so it watches the host and follows its size in eventFilter().
    host->installEventFilter(sheet);
    // Under the toast, so that its Undo stays clickable.
    if (auto* toast = host->findChild<Toast*>(QString(), Qt::FindDirectChildrenOnly))
        sheet->stackUnder(toast);
    sheet->show();
    return sheet;
}

NewCard::NewCard(AppState& app, const std::optional<QString>& deck, std::function<void()> close,
                 QWidget* parent)
    : QWidget(parent), app(app), onClose(std::move(close)), lang(int(app.lang())) {
    setObjectName(QStringLiteral("newCard"));
    // The deck asked for when it is live, else the oldest live deck from the flashcards page, else none.
    const QList<Deck> live = app.library().liveDecks();
    // A deck that was asked for but is not live leaves the choice at none; it does not fall back
    // to the first live deck.
    if (deck) {
        for (const Deck& d : live)
            if (d.id == *deck) chosen = d.id;
    } else if (!live.isEmpty()) {
        chosen = live.first().id;
    }
    // build() comes first because the three calls after it write to its widgets. The button's
    // state is set last, and with both fields empty it starts disabled.
    build();
    retranslate();
    relistDecks();
    updateAdd();
    refresh = new PageRefresh(
        app, this,
        [this] {
            if (int(this->app.lang()) != lang) {
                lang = int(this->app.lang());
                retranslate();
            }
            relistDecks();
        },
        PageRefresh::Due::ignored);
    // Another page: the sheet belonged to the one left.
    connect(&app.router(), &Router::changed, this, [this, route = app.router().route()] {
        // The route is the one held when the sheet opened, so a change signal that ends on an
        // equal route keeps the sheet.
        if (this->app.router().route() != route) cancel();
    });
}

void NewCard::build() {
    box = new SheetCard(this);
    box->setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    heading = new TextBlock({}, {Fonts::display(24, 600), 1}, &Tokens::ink, box);
    column->addWidget(heading);

    // Makes one titled input and stores it through the two references, so the order of the calls
    // below is the order on screen. Return in either field tries to add the card, and add()
    // refuses while the other is still empty.
    const auto field = [&](TextBlock*& title, GrowingField*& input) {
        auto* group = new QWidget(box);
        auto* stack = new QVBoxLayout(group);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        title = new TextBlock({}, {Fonts::text(13, QFont::Medium), 1}, &Tokens::ink2, group);
        input = new GrowingField(Fonts::text(15), 5, group);
        stack->addWidget(title);
        stack->addWidget(new FieldBox(input, group));
        column->addWidget(group);
        connect(input, &GrowingField::textChanged, this, &NewCard::updateAdd);
        connect(input, &GrowingField::submitted, this, &NewCard::add);
    };
    field(questionLabel, front);
    field(answerLabel, back);

    deckRow = new QWidget(box);
    auto* deckLine = new QHBoxLayout(deckRow);
    deckLine->setContentsMargins(0, 0, 0, 0);
    deckLine->setSpacing(10);
    deckLabel = new TextBlock({}, {Fonts::text(13.5), 1}, &Tokens::ink, deckRow);
    picker = new QComboBox(deckRow);
    picker->setFont(Fonts::text(13.5));
    picker->setMinimumHeight(28);
    deckLine->addWidget(deckLabel, 0, Qt::AlignVCenter);
    deckLine->addWidget(picker, 1);
    column->addWidget(deckRow);
    // activated comes only from the user's own choice, so relistDecks() can set the index without
    // changing chosen. The row without a deck carries an invalid id.
    connect(picker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = picker->itemData(index);
        chosen = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
    });

    auto* buttons = new QWidget(box);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    cancelButton_ = new QuietButton({}, false, buttons);
    addButton_ = new PrimaryButton({}, false, buttons);
    row->addWidget(cancelButton_);
    row->addWidget(addButton_);
    column->addWidget(buttons);
    connect(cancelButton_, &QAbstractButton::clicked, this, &NewCard::cancel);
    connect(addButton_, &QAbstractButton::clicked, this, &NewCard::add);
}

void NewCard::retranslate() {
    const Lang language = app.lang();
    const auto text = [language](const char* key) { return Strings::text(QString::fromUtf8(key), language); };
    heading->setText(text("New card"));
    questionLabel->setText(text("Question"));
    answerLabel->setText(text("Answer"));
    deckLabel->setText(text("Deck"));
    // Each input is named by the title over it.
    front->setAccessibleName(questionLabel->text());
    back->setAccessibleName(answerLabel->text());
    picker->setAccessibleName(deckLabel->text());
    cancelButton_->setText(text("Cancel"));
    addButton_->setText(text("Add card"));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(cancelButton_), static_cast<QAbstractButton*>(addButton_)})
        button->updateGeometry();
    // The entries for no deck and for unnamed decks are translated too, and the new texts may need
    // another height.
    relistDecks();
}

// Brings the picker in line with the live decks and with chosen, then lays the card out again.
void NewCard::relistDecks() {
    const QList<Deck> live = app.library().liveDecks();
    // A deck that stopped being live is not offered: the choice falls back to no deck.
    if (chosen && std::none_of(live.begin(), live.end(), [&](const Deck& d) { return d.id == *chosen; }))
        chosen.reset();
    const Lang language = app.lang();
    QStringList names{Strings::text(QStringLiteral("No deck"), language)};
    // Row 0 stands for no deck, so live deck i sits at row i + 1. With decks A and B and B chosen,
    // the index found below is 2.
    QVariantList ids{QVariant()};
    for (const Deck& d : live) {
        names << (d.name.isEmpty() ? Strings::text(QStringLiteral("Untitled deck"), language) : d.name);
        ids << d.id;
    }
    // The picker is filled again only when a name or id differs, so a refresh that changes nothing
    // leaves its entries alone, even while the user has it open.
    bool same = picker->count() == names.size();
    for (int i = 0; same && i < names.size(); ++i)
        same = picker->itemText(i) == names[i] && picker->itemData(i) == ids[i];
    if (!same) {
        const QSignalBlocker quiet(picker);
        picker->clear();
        for (int i = 0; i < names.size(); ++i)
            picker->addItem(names[i], ids[i]);
    }
    // chosen was checked against the same list above, so its id is sure to be found.
    picker->setCurrentIndex(chosen ? int(ids.indexOf(QVariant(*chosen))) : 0);
    // With no live deck there is nothing to choose, and the card gets shorter by this row, which
    // place() takes into account.
    deckRow->setVisible(!live.isEmpty());
    place();
}

void NewCard::updateAdd() {
    addButton_->setEnabled(hasText(front->text()) && hasText(back->text()));
}

QComboBox* NewCard::deckPicker() const {
    // Asks about visibility within the card, so the answer also holds while the sheet itself is
    // not shown.
    return deckRow->isVisibleTo(box) ? picker : nullptr;
}

std::optional<QString> NewCard::chosenDeck() const {
    return chosen;
}

QAbstractButton* NewCard::addButton() const {
    return addButton_;
}

QAbstractButton* NewCard::cancelButton() const {
    return cancelButton_;
}

bool NewCard::add() {
    // The button's state doubles as the check for complete input, kept current by updateAdd() on
    // every change of text. Return in a field arrives here without passing the button, so it has
    // to be asked.
    if (closing || !addButton_->isEnabled()) return false;
    relistDecks(); // files it into a live deck or none
    const std::optional<Flashcard> card = app.library().addCard(front->text(), back->text(), chosen);
    // A card that was not stored leaves the typed text in place for another try.
    if (!card) return false;
    // Clearing the fields also disables the button through updateAdd(). The chosen deck stays for
    // the next card.
    front->clear();
    back->clear();
    front->setFocus(Qt::OtherFocusReason);
    app.toast(Strings::text(QStringLiteral("Card added"), app.lang()));
    return true;
}

bool NewCard::focusNextPrevChild(bool next) {
    return ReadingOrder::step(this, next);
}

// Reached from the button, Escape, a change of route and the page's destructor. The flag makes any
// further call do nothing, and deletion is put off because the call may come from one of the
// sheet's own children.
void NewCard::cancel() {
    if (closing) return;
    closing = true;
    hide();
    deleteLater();
    // The callback is moved out first, so it can run only once; an empty one is skipped.
    if (const std::function<void()> close = std::move(onClose)) close();
}

// Gets the keys the focused child left unaccepted, such as Escape from the text fields.
void NewCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cancel();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && addButton_->isEnabled()) {
        event->accept();
        add();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewCard::mousePressEvent(QMouseEvent* event) {
    // The window behind waits for the sheet to close.
    event->accept();
}

void NewCard::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    // Dims the window behind, more strongly in a dark theme. The shadow is drawn here because the
    // card cannot paint outside its own bounds.
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, t.theme.isDark() ? 0.35 : 0.14));
    Shadow::paint(painter, QRectF(box->geometry()), radius, t.theme.isDark() ? 0.5 : 0.16, 24, 8);
}

// Centres the card across the sheet at a fixed distance from the top: in a width of 1000 its left
// edge is at 270. The repaint moves the shadow along with it.
void NewCard::place() {
    const int height = box->layout()->totalHeightForWidth(sheetWidth);
    // The layout answers -1 when its height does not depend on the width, and then the plain size
    // hint serves.
    const QSize size(sheetWidth, height >= 0 ? height : box->layout()->totalSizeHint().height());
    box->setGeometry((width() - size.width()) / 2, top, size.width(), size.height());
    update();
}

void NewCard::resizeEvent(QResizeEvent*) {
    place();
}

void NewCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
    // Only the first showing moves the focus to the question; a later one leaves it alone. The
    // timer lets the showing finish first and is dropped if the field is destroyed before it
    // fires.
    if (focusAsked) return;
    focusAsked = true;
    QTimer::singleShot(0, front, [f = front] { f->setFocus(Qt::OtherFocusReason); });
}

bool NewCard::eventFilter(QObject* watched, QEvent* event) {
    // The new geometry leads to resizeEvent(), which centres the card again.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    if (event->type() == QEvent::LayoutRequest && watched == box) place();
    return QWidget::eventFilter(watched, event);
}
