/*
 * Shows the flashcards page from a snapshot of the library. CardsContent::of() gathers the
 * figures, deck lines and next card at one moment; refresh() compares that snapshot with the one
 * on display and touches the widgets only when it, or the language, has changed. build() makes the
 * lasting widgets once and without text, makeHead() replaces the head when cards first appear or
 * are all gone, and retranslate() fills in the fixed texts. Row numbers from the deck list index
 * content_.decks, which refresh() hands to the list's model in the same order.
 */
#include "CardsPage.h"

#include "Access.h"
#include "AppState.h"
#include "CardPeek.h"
#include "Fonts.h"
#include "Ids.h"
#include "Kit.h"
#include "NewCard.h"
#include "PageRefresh.h"
#include "TextBlock.h"
#include "Themed.h"
#include "When.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Equal to the inset that DeckLineDelegate::paint() gives a row's content at either end.
constexpr int listOutset = 10;

QString text(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}

} // namespace

// The day's four figures, side by side on their first baseline.
class StatsRow : public QWidget {
public:
    struct Stat {
        qint64 value = 0;
        QString label;
        // Painted in the accent colour, but only while the value is above zero.
        bool strong = false;
    };

    explicit StatsRow(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setStats(const QList<Stat>& next) {
        stats = next;
        // The hinted width depends on the figures and labels, so new ones may need a new layout.
        updateGeometry();
        update();
    }
    const QList<Stat>& shown() const { return stats; }

    QSize sizeHint() const override {
        qreal width = 0;
        // Each figure adds a gap after itself, so one gap too many is taken off below: widths of
        // 50 and 60 add up to 94 + 104 = 198, and 198 - 44 = 154. With no figures the result would
        // be -44, which the maximum turns into 0.
        for (const Stat& stat : stats)
            width += statWidth(stat) + spacing;
        return {
            int(std::ceil(std::max<qreal>(0, width - spacing))),
            int(std::ceil(QFontMetricsF(valueFont()).height() + gap + QFontMetricsF(labelFont()).height()))};
    }
    // No minimum width, so the row does not stop a narrow window from shrinking further; the
    // height stays that of the value and its label.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        const QFontMetricsF valueMetrics(valueFont());
        const QFontMetricsF labelMetrics(labelFont());
        qreal x = 0;
        for (const Stat& stat : stats) {
            const qreal width = statWidth(stat);
            // x counts from the leading edge; visualRect() mirrors the rectangle within the widget
            // for right-to-left languages, so the loop itself knows one direction only.
            const QRectF value =
                visualRect(layoutDirection(), QRectF(rect()), QRectF(x, 0, width, valueMetrics.height()));
            const QRectF label =
                visualRect(layoutDirection(), QRectF(rect()),
                           QRectF(x, valueMetrics.height() + gap, width, labelMetrics.height()));
            painter.setFont(valueFont());
            painter.setPen(stat.strong && stat.value > 0 ? t.accent() : t.ink());
            paintFigures(painter, value, QString::number(stat.value));
            painter.setFont(labelFont());
            painter.setPen(t.ink3());
            painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, stat.label);
            x += width + spacing;
        }
    }

private:
    static constexpr qreal spacing = 44;
    static constexpr qreal gap = 2;
    static QFont valueFont() { return Fonts::display(40, 600); }
    static QFont labelFont() { return Fonts::text(13); }
    // The title face has no digits of one width: each digit is set in a cell as wide as the widest, so a
    // figure keeps its width whatever its digits.
    static qreal digitCell() {
        const QFontMetricsF metrics(valueFont());
        qreal widest = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
        return widest;
    }
    // One cell per character: 412 takes three cells, as does 111.
    static qreal figuresWidth(const QString& digits) { return digits.size() * digitCell(); }
    // At the leading side of `rect`; a number reads left to right in both directions.
    void paintFigures(QPainter& painter, const QRectF& rect, const QString& digits) const {
        const qreal cell = digitCell();
        // The cells run left to right in both directions, so in a right-to-left layout the start
        // is found by stepping back from the right edge: with the edge at 200 and cells of 20,
        // "15" starts at 160.
        qreal x = layoutDirection() == Qt::RightToLeft ? rect.right() - figuresWidth(digits) : rect.left();
        for (const QChar digit : digits) {
            painter.drawText(QRectF(x, rect.top(), cell, rect.height()), Qt::AlignCenter | Qt::TextSingleLine,
                             QString(digit));
            x += cell;
        }
    }
    // The wider of figure and label, so that neither runs into the next column, and 1 more as
    // slack over the measured width.
    static qreal statWidth(const Stat& stat) {
        return std::max(figuresWidth(QString::number(stat.value)),
                        QFontMetricsF(labelFont()).horizontalAdvance(stat.label)) +
               1;
    }

    QList<Stat> stats;
};

// ---- What the page shows

QString CardsContent::nextTime(std::optional<double> nextDue, double now, Lang lang) {
    if (!nextDue) return text("Nothing due.", lang);
    return Strings::text(QStringLiteral("All caught up. The next card comes back %@."), lang,
                         {When::relative(*nextDue, now)});
}

CardsContent CardsContent::of(const Library& library, double now, Lang lang) {
    CardsContent c;
    const CardStats& stats = library.cardStats();
    c.anyCard = stats.all > 0;
    c.fresh = stats.fresh;
    c.learned = stats.learned;
    c.all = stats.all;
    // Without a card the rest keeps its defaults, even if there are empty decks, because the page
    // then shows the introduction instead of the columns.
    if (!c.anyCard) return c;
    c.due = library.dueCount(std::nullopt, now);
    // Either next or later is filled, not both: refresh() shows the preview when next is set and
    // the sentence otherwise.
    if (c.due > 0) {
        if (const std::optional<Flashcard> first = library.firstDue(std::nullopt, now))
            c.next = std::pair{first->front, first->back};
    } else {
        c.later = nextTime(library.nextDue(now), now, lang);
    }
    for (const Deck& deck : library.liveDecks()) {
        DeckLine line;
        line.id = deck.id;
        line.name = deck.name.isEmpty() ? text("Untitled deck", lang) : deck.name;
        line.count = library.cardCount(deck.id);
        line.due = library.dueCount(deck.id, now);
        c.decks << line;
    }
    // This line has no id, which is how openLine() and lineMenu() tell it from a deck. Its due
    // count is left at 0, so the row shows no "due" figure, though such cards do count in the
    // page's total.
    if (stats.deckless > 0)
        c.decks << DeckLine{std::nullopt, text("Cards without a deck", lang), stats.deckless, 0};
    return c;
}

// ---- The page

CardsPage::CardsPage(AppState& app, QWidget* parent) : QWidget(parent), app(app) {
    setObjectName(QStringLiteral("page"));
    // The widgets must exist before refresh() can fill them, so build() comes first. The last call
    // fills the page without waiting for a change.
    build();
    refresher = new PageRefresh(app, this, [this] { refresh(); });
    refresh();
}

CardsPage::~CardsPage() {
    // The sheet may be gone already; the QPointer is null then.
    if (sheet) sheet->cancel();
}

void CardsPage::build() {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    page = new Page(this);
    fill->addWidget(page);
    QVBoxLayout* content = page->content();

    // The introduction, while there is no card.
    intro_ = new QWidget(page->contentWidget());
    auto* introColumn = new QVBoxLayout(intro_);
    introColumn->setContentsMargins(0, 0, 0, 0);
    introColumn->setSpacing(0);
    // Makes an empty block and remembers its key, so that retranslate() can set the text now and
    // after each change of language. The key is kept as a bare pointer, so pass a string literal
    // or something else that outlives the page.
    const auto introText = [&](const char* key, const WrapStyle& style, TextBlock::Colour colour) {
        auto* block = new TextBlock({}, style, colour, intro_);
        introTexts << std::pair{block, key};
        return block;
    };
    introColumn->addWidget(introText("No flashcards yet", {Fonts::text(13.5)}, &Tokens::ink3));
    introColumn->addSpacing(10);
    introColumn->addWidget(introText("Your notes can quiz you", {Fonts::display(38, 600)}, &Tokens::ink));
    introColumn->addSpacing(14);
    TextBlock* sentence = introText(
        "Velna brings each card back just before you would forget it. Dalo can write the cards for you, too.",
        {Fonts::text(15.5), 0, 4}, &Tokens::ink2);
    sentence->setMaximumWidth(440);
    introColumn->addWidget(sentence);
    introColumn->addSpacing(34);
    introColumn->addWidget(introText("In any note, write", {Fonts::text(13.5)}, &Tokens::ink3));
    introColumn->addSpacing(10);
    auto* example = new QWidget(intro_);
    auto* exampleRow = new QHBoxLayout(example);
    exampleRow->setContentsMargins(0, 0, 0, 0);
    exampleRow->setSpacing(12);
    exampleRow->addWidget(
        introText("What is the powerhouse of the cell?", {Fonts::text(19), 1}, &Tokens::ink), 0,
        Qt::AlignVCenter);
    // Made directly and not through introText(): the mark is the same in every language, so it
    // must not enter the list of translated texts.
    exampleRow->addWidget(
        new TextBlock(QStringLiteral("::"), {Fonts::text(19, QFont::Bold), 1}, &Tokens::accent, example), 0,
        Qt::AlignVCenter);
    exampleRow->addWidget(introText("The mitochondria", {Fonts::text(19), 1}, &Tokens::ink), 0,
                          Qt::AlignVCenter);
    exampleRow->addStretch(1);
    introColumn->addWidget(example);
    introColumn->addSpacing(30);
    auto* introButtons = new QWidget(intro_);
    auto* buttonRow = new QHBoxLayout(introButtons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    introNote = new PrimaryButton({}, false, introButtons);
    introNote->setSymbol(QStringLiteral("square.and.pencil"));
    introCard = new QuietButton({}, false, introButtons);
    introCard->setSymbol(QStringLiteral("plus"));
    buttonRow->addWidget(introNote);
    buttonRow->addWidget(introCard);
    buttonRow->addStretch(1);
    introColumn->addWidget(introButtons);
    content->addWidget(intro_);
    connect(introNote, &QAbstractButton::clicked, this,
            [this] { this->app.newNote(std::nullopt, QString()); });
    connect(introCard, &QAbstractButton::clicked, this, &CardsPage::startCard);

    // The figures and decks beside the next card and the way studying works.
    columns_ = new Columns(page->contentWidget());
    QVBoxLayout* main = columns_->main();
    stats = new StatsRow(columns_->mainColumn());
    main->addWidget(stats);
    main->addSpacing(40);
    decksLabel = new SectionLabel({}, columns_->mainColumn());
    main->addWidget(decksLabel);
    main->addSpacing(6);
    decks = new FlatList;
    // One model serves both the list, which takes its rows from it, and the delegate, which reads
    // the full deck lines from it while painting.
    lines = new DeckLinesModel(decks);
    decks->setModel(lines);
    decks->setRowDelegate(new DeckLineDelegate(decks, lines));
    main->addWidget(decks->outsetIn(page->widget(), listOutset));
    connect(decks, &FlatList::rowClicked, this, &CardsPage::openLine);
    connect(decks, &FlatList::rowMenu, this, [this](int row, const QPoint& at) {
        // The line for cards without a deck has no menu, hence the check. A new menu is made for
        // each request and popup() returns at once, so the menu deletes itself on closing;
        // otherwise they would pile up as children of the page.
        if (QMenu* menu = lineMenu(row)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        }
    });

    QVBoxLayout* side = columns_->margin();
    nextLabel = new SectionLabel({}, columns_->marginColumn());
    side->addWidget(nextLabel);
    side->addSpacing(12);
    // The preview and the sentence after it share this place in the column; refresh() shows one
    // and hides the other.
    peek = new CardPeek({}, {}, columns_->marginColumn());
    side->addWidget(peek);
    later = new TextBlock({}, {Fonts::text(14), 0, 3}, &Tokens::ink3, columns_->marginColumn());
    side->addWidget(later);
    side->addSpacing(36);
    howLabel = new SectionLabel({}, columns_->marginColumn());
    side->addWidget(howLabel);
    side->addSpacing(10);
    how = new TextBlock({}, {Fonts::text(13.5), 0, 3}, &Tokens::ink3, columns_->marginColumn());
    side->addWidget(how);
    content->addWidget(columns_);
    content->addStretch(1);
}

void CardsPage::makeHead() {
    const bool actions = content_.anyCard;
    // The head is made anew only when the page gains its first card or loses its last one, since
    // its buttons are given to it when it is constructed. On the first call head_ is null and it
    // is always made.
    if (head_ && headFor == actions) return;
    headFor = actions;
    delete head_;
    // Cleared so that neither points at a button of the old head. Both stay null while there is no
    // card, and the code that uses them checks for that.
    newCard = nullptr;
    study = nullptr;
    QList<QWidget*> buttons;
    if (actions) {
        newCard = new QuietButton;
        newCard->setSymbol(QStringLiteral("plus"));
        study = new PrimaryButton;
        study->setSymbol(QStringLiteral("play.fill"));
        buttons = {newCard, study};
        connect(newCard, &QAbstractButton::clicked, this, &CardsPage::startCard);
        connect(study, &QAbstractButton::clicked, this, [this] { this->app.router().go(Route::review()); });
    }
    head_ = new PageHead(std::nullopt, text("Flashcards", app.lang()), buttons, page->contentWidget());
    // Index 0 keeps the head above the introduction and the columns, which build() has already
    // added.
    page->content()->insertWidget(0, head_);
    // The new buttons have no text yet. This has to wait until head_ is set, as retranslate() uses
    // it unchecked.
    retranslate();
}

void CardsPage::retranslate() {
    const Lang language = app.lang();
    head_->titleView()->setText(text("Flashcards", language));
    if (newCard) newCard->setText(text("New card", language));
    if (study) study->setText(text("Study now", language));
    for (const auto& [block, key] : introTexts)
        block->setText(text(key, language));
    introNote->setText(text("New note", language));
    introCard->setText(text("New card", language));
    decksLabel->setText(text("Decks", language));
    Access::setName(decks, decksLabel->text());
    nextLabel->setText(text("Next up", language));
    howLabel->setText(text("How it works", language));
    how->setText(
        text("Answer honestly. Again brings a card back in minutes, Easy sends it away for longer. Press "
             "Space to turn a card and 1 to 4 to answer.",
             language));
    // The buttons' widths follow their texts, so the layouts must measure them again. The casts
    // give the list one element type; the head's two buttons may be null.
    for (QWidget* button : {static_cast<QWidget*>(newCard), static_cast<QWidget*>(study),
                            static_cast<QWidget*>(introNote), static_cast<QWidget*>(introCard)})
        if (button) button->updateGeometry();
    head_->updateGeometry();
}

void CardsPage::refresh() {
    const Lang language = app.lang();
    // One reading of the clock for the whole page.
    CardsContent next = CardsContent::of(app.library(), nowMs(), language);
    // lang starts at -1, so the first refresh counts as a change of language.
    const bool relang = int(language) != lang;
    // Without the test of head_, a library with no cards would equal the default content_ and the
    // first refresh could stop here with no head made.
    if (next == content_ && head_ && !relang) return;
    content_ = std::move(next);
    // Comes before what follows because it creates the head that retranslate() needs and sets or
    // clears study. It reads content_, so that is assigned first.
    makeHead();
    if (relang) {
        lang = int(language);
        retranslate();
    }
    intro_->setVisible(!content_.anyCard);
    columns_->setVisible(content_.anyCard);
    // With nothing due the button stays visible but cannot start a review.
    if (study) study->setEnabled(content_.due > 0);

    stats->setStats({{content_.due, text("due today", language), true},
                     {content_.fresh, text("new", language), false},
                     {content_.learned, text("learned", language), false},
                     {content_.all, text("in all", language), false}});
    // The same list as content_.decks, so a row number from the view fits both.
    lines->setLines(content_.decks, language);
    peek->setVisible(content_.next.has_value());
    if (content_.next) peek->setCard(content_.next->first, content_.next->second);
    later->setVisible(!content_.next.has_value());
    later->setText(content_.later);
}

void CardsPage::startCard() {
    // One sheet at a time. The QPointer turns null when the sheet is deleted, and the button works
    // again from then on.
    if (sheet) return;
    sheet = NewCard::present(app, this, std::nullopt, [] {});
}

void CardsPage::openLine(int row) {
    if (row < 0 || row >= content_.decks.size()) return;
    const DeckLine& line = content_.decks[row];
    // The id decides the route: with one, the deck's page; without, a review that names no deck.
    app.router().go(line.id ? Route::deck(*line.id) : Route::review());
}

QMenu* CardsPage::lineMenu(int row) {
    if (row < 0 || row >= content_.decks.size() || !content_.decks[row].id) return nullptr;
    // A copy, and the actions below capture the id by value: the menu stays open after this
    // returns, and a refresh may replace content_ in the meantime.
    const DeckLine line = content_.decks[row];
    const QString id = *line.id;
    const Lang language = app.lang();
    auto* menu = new QMenu(this);
    menu->setPalette(Themed::paletteFor(Themed::tokens(this)));
    connect(menu->addAction(text("Open", language)), &QAction::triggered, this,
            [this, id] { app.router().go(Route::deck(id)); });
    QAction* studyDeck = menu->addAction(text("Study", language));
    // A deck with nothing due still offers the entry, but disabled.
    studyDeck->setEnabled(line.due > 0);
    connect(studyDeck, &QAction::triggered, this, [this, id] { app.router().go(Route::review(id)); });
    menu->addSeparator();
    connect(menu->addAction(text("Delete Deck", language)), &QAction::triggered, this,
            [this, id] { deleteDeck(id); });
    return menu;
}

void CardsPage::deleteDeck(const QString& id) {
    Library& library = app.library();
    // Any other outcome ends here, so the toast and its undo appear only after the deletion was
    // written.
    if (library.setDeckDeleted(id, nowMs()) != SaveOutcome::wrote) return;
    // The undo outlives the page: it holds the library and the id only.
    app.toast(text("Deck deleted", app.lang()), [&library, id] { library.setDeckDeleted(id, std::nullopt); });
}

// Null while there is no card. makeHead() replaces the button along with the head, so ask again
// after a refresh and do not keep the pointer.
QAbstractButton* CardsPage::studyButton() const {
    return study;
}

QAbstractButton* CardsPage::newCardButton() const {
    return newCard;
}
