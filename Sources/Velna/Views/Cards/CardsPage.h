#pragma once
// The flashcards page: the day's figures, the decks with what each has due, the next card to study or when
// one comes back, and how studying works; with no card at all, an introduction. It starts a review of every
// deck, opens a deck, deletes one with undo and shows the new-card sheet.

#include "DeckLines.h"
#include "Library.h"
#include "NewCard.h"
#include "Strings.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class CardPeek;
class Columns;
class FlatList;
class Page;
class PageHead;
class PageRefresh;
class PrimaryButton;
class QAbstractButton;
class QMenu;
class QuietButton;
class SectionLabel;
class StatsRow;
class TextBlock;

// What the page shows, worked out from the library at one moment.
struct CardsContent {
    bool anyCard = false; // any live card
    qint64 due = 0;       // the queue of every card, 20 new ones a day over all decks
    qint64 fresh = 0;
    qint64 learned = 0;
    qint64 all = 0;
    QList<DeckLine> decks; // the live decks, oldest first, then the cards without a deck when there are any
    std::optional<std::pair<QString, QString>> next; // front and back of the first card due
    QString later;                                   // with nothing due: when the next card comes back

    bool operator==(const CardsContent&) const = default;

    static CardsContent of(const Library& library, double now, Lang lang);
    // The sentence of the "Next up" panel with nothing due: the first due time after now, told relative to
    // now, or "Nothing due.".
    static QString nextTime(std::optional<double> nextDue, double now, Lang lang);
};

class CardsPage : public QWidget {
    Q_OBJECT
public:
    explicit CardsPage(AppState& app, QWidget* parent = nullptr);
    ~CardsPage() override;

    const CardsContent& content() const { return content_; }
    // Opens the new-card sheet (no deck asked for).
    void startCard();
    NewCard* newCardSheet() const { return sheet; }
    // Deletes a deck with its cards, with a toast whose undo brings back exactly those.
    void deleteDeck(const QString& id);
    // Opens a deck line: its deck's page, or for the cards without a deck a review of every deck.
    void openLine(int row);
    // The menu of a deck line; none for the cards without a deck.
    QMenu* lineMenu(int row);

    PageHead* head() const { return head_; }
    QWidget* intro() const { return intro_; }
    Columns* columns() const { return columns_; }
    FlatList* deckList() const { return decks; }
    CardPeek* nextUp() const { return peek; }
    TextBlock* laterText() const { return later; }
    QAbstractButton* studyButton() const;
    QAbstractButton* newCardButton() const;

private:
    void build();
    void refresh();
    void makeHead();
    void retranslate();

    AppState& app;
    CardsContent content_;
    PageRefresh* refresher;
    QPointer<NewCard> sheet;
    int lang = -1;
    std::optional<bool> headFor; // whether the head was made with its actions

    Page* page;
    PageHead* head_ = nullptr;
    QuietButton* newCard = nullptr;
    PrimaryButton* study = nullptr;
    QWidget* intro_;
    QList<std::pair<TextBlock*, const char*>> introTexts;
    PrimaryButton* introNote;
    QuietButton* introCard;
    Columns* columns_;
    StatsRow* stats;
    SectionLabel* decksLabel;
    FlatList* decks;
    DeckLinesModel* lines;
    SectionLabel* nextLabel;
    CardPeek* peek;
    TextBlock* later;
    SectionLabel* howLabel;
    TextBlock* how;
};
