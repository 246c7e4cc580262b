/*
 * Runs the palette from keystroke to action. Typing makes refresh() rebuild the rows and place()
 * fit the panel to them, then setIndex() selects the first row. Focus stays in the search field,
 * so an event filter on it takes the arrows, Return and Escape before the line edit does. The ways
 * out (Return, a click on a row, the create button, Escape, a click outside) go through close(),
 * which sets `closed` before it tells AppState. The object lives on for a while after that, so
 * input handlers check the flag first.
 */
#include "Palette.h"

#include "Access.h"
#include "AppState.h"
#include "Fonts.h"
#include "Kit.h"
#include "PaletteRows.h"
#include "ReadingOrder.h"
#include "Symbols.h"
#include "Themed.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int searchHeight = 58;
constexpr int sideInset = 18; // the search row's and the empty state's
constexpr qreal panelRadius = 18;

// The keys the palette takes for itself: the arrows, Return and Escape, without modifiers.
bool isPaletteKey(const QKeyEvent* event) {
    // The Enter of the number pad carries KeypadModifier, so that one is let through; Shift, Ctrl
    // and the rest leave the key to the line edit.
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

// A symbol in ink3, centred in the widget.
class SearchMark : public QWidget {
public:
    explicit SearchMark(QWidget* parent) : QWidget(parent) {
        // Rounded up, so a fractional box is not cut off at the widget's edge.
        const int side = int(std::ceil(Symbols::boxFor(points)));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Symbols::paint(painter, rect(), QStringLiteral("magnifyingglass"), Themed::tokens(this).ink3());
    }

private:
    static constexpr qreal points = 16;
};

// A one-point line across the panel.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Themed::tokens(this).line()); }
};

// The primary button of the empty state, with its label in the size of the message above it.
class CreateButton : public PrimaryButton {
public:
    explicit CreateButton(QWidget* parent) : PrimaryButton({}, true, parent) {
        setSymbol(QStringLiteral("square.and.pencil"));
    }

protected:
    Metrics metrics() const override {
        Metrics m = PrimaryButton::metrics();
        m.fontSize = 14;
        m.weight = QFont::Medium;
        return m;
    }
};

} // namespace

// The panel behind the search row and the list: a raised rounded card with a hairline border. Clicks on it
// stay in it, so only clicks outside close the palette.
class PaletteCard : public QWidget {
public:
    explicit PaletteCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.raised());
        painter.drawRoundedRect(QRectF(rect()), panelRadius, panelRadius);
        painter.setPen(QPen(t.line(), 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide straddles its path, so the path is moved in by half to keep the whole line
        // inside the widget. The radius shrinks with it, 18 to 17.5, so the border's corners
        // follow the fill's.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), panelRadius - 0.5,
                                panelRadius - 0.5);
    }
    // A press left unaccepted would travel up to the overlay, whose own handler closes the
    // palette.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// What the panel shows when no row matches: the query not found, and a button making a note of it.
class PaletteEmpty : public QWidget {
public:
    explicit PaletteEmpty(QWidget* parent) : QWidget(parent), button(new CreateButton(this)) {}

    // The message is set before place(), which measures it to find where the button goes.
    void setQuery(const QString& query, Lang lang) {
        message = Strings::text(QStringLiteral("No note has “%@” in it."), lang, {query});
        button->setText(Strings::text(QStringLiteral("New note called “%@”"), lang, {query}));
        button->adjustSize();
        place();
        update();
    }
    QAbstractButton* createButton() const { return button; }

    // Must add up the same parts as place(): a message 20 high over a button 30 high gives 18 + 20
    // + 18 + 30 + 18 = 104.
    int heightForWidth(int width) const override {
        return sideInset + messageHeight(width) + sideInset + button->sizeHint().height() + sideInset;
    }
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Themed::tokens(this).ink3());
        painter.drawText(textRect(width()), flags(), message);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    static QFont font() { return Fonts::text(14); }
    // Shared by measuring and painting; if the two wrapped or aligned differently, the button
    // could land on the text.
    int flags() const {
        return int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading) | Qt::AlignTop |
                   Qt::TextWordWrap);
    }
    QRect textRect(int width) const {
        // The height is just ample room for wrapping, as only the height of the measured text is
        // used. At the panel's 640 the text gets 640 - 36 = 604 across.
        return QRect(sideInset, sideInset, std::max(0, width - 2 * sideInset), 4096);
    }
    int messageHeight(int width) const {
        return QFontMetrics(font()).boundingRect(textRect(width), flags(), message).height();
    }
    // Works out the button's place for left to right, then mirrors it: in a right-to-left layout
    // 640 wide, a button 200 wide moves from x = 18 to 640 - 18 - 200 = 422. A long query cannot
    // push it past the insets, since its width is capped.
    void place() {
        const QSize size = button->sizeHint();
        const QRect at(sideInset, sideInset + messageHeight(width()) + sideInset,
                       std::min(size.width(), std::max(0, width() - 2 * sideInset)), size.height());
        button->setGeometry(QStyle::visualRect(layoutDirection(), rect(), at));
    }

    QString message;
    CreateButton* button;
};

// The focused widget is noted here, before the field asks for focus, so that close() can hand it
// back. `rows` starts without a parent and belongs to the scroll area once setWidget() is called.
PaletteOverlay::PaletteOverlay(AppState& app, QWidget* parent)
    : QWidget(parent), app(app), focusBefore(QApplication::focusWidget()), card(new PaletteCard(this)),
      field(new QLineEdit(card)), scroller(new QScrollArea(card)), rows(new PaletteRows),
      empty(new PaletteEmpty(card)) {
    auto* search = new QWidget(card);
    search->setFixedHeight(searchHeight);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(sideInset, 0, sideInset, 0);
    searchRow->setSpacing(10);
    searchRow->addWidget(new SearchMark(search));
    searchRow->addWidget(field, 1);
    searchRow->addWidget(new KeyHint(QStringLiteral("esc"), false, search));

    field->setFrame(false);
    field->setFont(Fonts::text(18));
    field->setPlaceholderText(Strings::text(QStringLiteral("Find a note or a command"), app.lang()));
    field->setAccessibleName(field->placeholderText());
    // Only the base colour is set, so the field shows the card behind it and inherits its other
    // colours.
    QPalette clear;
    clear.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(clear);
    field->installEventFilter(this);

    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps a click or Tab from moving the focus out of the search field, where the palette's keys
    // are caught.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setWidget(rows);
    rows->setAutoFillBackground(false);
    rows->onEnter = [this](qsizetype row) {
        if (!closed) setIndex(row);
    };
    rows->onClick = [this](qsizetype row) {
        if (closed) return;
        // open() runs whatever row index_ names, so the clicked row has to be selected first.
        setIndex(row);
        open();
    };
    connect(empty->createButton(), &QAbstractButton::clicked, this, [this] {
        if (!closed) createFromQuery();
    });

    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(search);
    stack->addWidget(new Rule(card));
    stack->addWidget(scroller);
    stack->addWidget(empty);

    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 18);
    card->setGraphicsEffect(shadow);

    connect(field, &QLineEdit::textChanged, this, [this] {
        // Has to come before setIndex(), which scrolls by the rectangles of the new rows.
        refresh();
        setIndex(0); // and the new list scrolled to its top
    });
    // Unlike typing, a library change keeps index_ where it was, even if the list became shorter.
    connect(&app.library(), &Library::versionChanged, this, &PaletteOverlay::refresh);
    connect(&app, &AppState::changed, this, [this] {
        // Closed from elsewhere (the menu's Find command toggles it): no more input.
        if (!this->app.paletteOpen()) closed = true;
        field->setPlaceholderText(
            Strings::text(QStringLiteral("Find a note or a command"), this->app.lang()));
        Access::setName(field, field->placeholderText());
        restyle();
        refresh();
    });

    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    restyle();
    refresh();
}

QString PaletteOverlay::query() const {
    return field->text();
}

QWidget* PaletteOverlay::panel() const {
    return card;
}

// The mapping takes the scroll position into account, so a row scrolled out of view lies outside
// the panel's list area.
QRect PaletteOverlay::rowRect(qsizetype position) const {
    const QRect rect = rows->rowRect(position);
    return rect.isNull() ? rect : QRect(rows->mapTo(this, rect.topLeft()), rect.size());
}

// Cheap to call on any change: it returns unless something the rows depend on differs from the
// last build. The margin state counts because a command's title switches between showing and
// hiding it.
void PaletteOverlay::refresh() {
    const Made now{app.library().version(), field->text(), int(app.lang()), app.marginHidden()};
    if (now == made) return;
    made = now;
    // The index and its folded texts are kept while only the query changes. It holds a reference,
    // so it cannot be assigned and is built anew in place.
    if (!notes || notes->version() != now.version) notes.emplace(app.library());
    items = PaletteResults::results(*notes, now.query, app);
    rows->setItems(items);
    rows->setSelected(index_);
    // Needed before place(), which takes the panel's height from this message when there are no
    // rows.
    empty->setQuery(now.query, app.lang());
    scroller->setVisible(!items.isEmpty());
    empty->setVisible(items.isEmpty());
    place();
}

// The card is the search row, the one-point rule and the body: rows 300 high make 58 + 1 + 300 =
// 359, while rows 900 high are capped at 420 and scroll inside a card of 479. In a window 1200
// wide it starts at x = 280.
void PaletteOverlay::place() {
    const int body =
        items.isEmpty() ? empty->heightForWidth(panelWidth) : std::min(rows->contentHeight(), listMaxHeight);
    scroller->setFixedHeight(items.isEmpty() ? 0 : body);
    card->setGeometry((width() - panelWidth) / 2, panelTop, panelWidth, searchHeight + 1 + body);
}

// styledFor is empty at first, so the first call sets the shadow's colour; later calls do so only
// when the theme has changed.
void PaletteOverlay::restyle() {
    const ThemeID theme = Themed::tokens(this).theme;
    if (styledFor == theme) return;
    styledFor = theme;
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(card->graphicsEffect()))
        shadow->setColor(QColor::fromRgbF(0, 0, 0, theme.isDark() ? 0.6 : 0.18));
}

void PaletteOverlay::setIndex(qsizetype position) {
    index_ = position;
    rows->setSelected(position);
    const QRect rect = rows->rowRect(position);
    if (rect.isNull()) return;
    // The whole row and the list's padding beyond it, with the least movement, so the last row never sits
    // flush on the panel's edge.
    const QRect around = rect.adjusted(0, -PaletteRows::padding, 0, PaletteRows::padding);
    QScrollBar* bar = scroller->verticalScrollBar();
    const int shown = scroller->viewport()->height();
    // Row rectangles and the bar's value share the list's coordinates. With 420 shown from 0, a
    // padded row from 432 to 488 moves the bar to 488 - 420 = 68; a row already in full view moves
    // nothing.
    if (around.top() < bar->value())
        bar->setValue(around.top());
    else if (around.top() + around.height() > bar->value() + shown)
        bar->setValue(around.top() + around.height() - shown);
}

// The palette's keys count as handled even after closing, so they do not fall through to the line
// edit.
bool PaletteOverlay::handleKey(QKeyEvent* event) {
    if (!isPaletteKey(event)) return false;
    switch (event->key()) {
    case Qt::Key_Down:
        // With 5 rows, 4 stays 4, and an index left at 9 by a longer list comes back to 4. With no
        // rows the inner max turns -1 into 0.
        if (!closed) setIndex(std::min(index_ + 1, std::max<qsizetype>(items.size() - 1, 0)));
        return true;
    case Qt::Key_Up:
        if (!closed) setIndex(std::max<qsizetype>(index_ - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        open();
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return false;
    }
}

bool PaletteOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        // Not swallowed: the resize goes on to the base class and the parent still handles it.
        setGeometry(parentWidget()->rect());
    } else if (watched == field && event->type() == QEvent::KeyPress) {
        // True keeps the key from the line edit; false lets it type or edit as usual.
        return handleKey(static_cast<QKeyEvent*>(event));
    } else if (watched == field && event->type() == QEvent::ShortcutOverride &&
               isPaletteKey(static_cast<QKeyEvent*>(event))) {
        // While the palette is open its keys are not the window's shortcuts.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PaletteOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    close();
}

void PaletteOverlay::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(),
                            QColor::fromRgbF(0, 0, 0, Themed::tokens(this).theme.isDark() ? 0.35 : 0.14));
}

void PaletteOverlay::resizeEvent(QResizeEvent*) {
    place();
}

// Focus is asked for on the first show only, and from the event loop, once showing is over. With
// the field as the timer's context, the call is dropped if the field is gone by then.
void PaletteOverlay::showEvent(QShowEvent*) {
    restyle();
    if (focusAsked) return;
    focusAsked = true;
    QTimer::singleShot(0, field, [f = field] { f->setFocus(Qt::OtherFocusReason); });
}

bool PaletteOverlay::focusNextPrevChild(bool next) {
    return ReadingOrder::step(this, next);
}

void PaletteOverlay::open() {
    if (closed) return;
    if (items.isEmpty()) {
        createFromQuery();
        return;
    }
    // The row's action may replace the page under the palette; it runs on its own copy.
    const std::function<void()> run = items[std::min(index_, items.size() - 1)].run;
    // The focus and the open flag are settled before the action runs, so whatever it opens or
    // focuses comes last.
    close();
    if (run) run();
}

// The title and the state are taken into locals first, so nothing after close() reads this object.
// A query of spaces gives an empty title.
void PaletteOverlay::createFromQuery() {
    if (closed) return;
    const QString title = query().trimmed();
    AppState& state = app;
    close();
    state.newNote(std::nullopt, title);
}

// The flag goes up first, so a call that comes back in through AppState finds the palette closed
// and does nothing. It is not lowered again: opening the palette anew takes a new overlay.
void PaletteOverlay::close() {
    if (closed) return;
    closed = true;
    // The pointer is null if that widget has been destroyed meanwhile, and a hidden one is passed
    // over.
    if (focusBefore && focusBefore->isVisible()) focusBefore->setFocus(Qt::OtherFocusReason);
    app.setPaletteOpen(false);
}

QWidget* makePaletteOverlay(AppState& app, QWidget* parent) {
    auto* overlay = new PaletteOverlay(app, parent);
    overlay->raise();
    // A child added to a parent already on screen stays hidden until it is shown.
    overlay->show();
    return overlay;
}
