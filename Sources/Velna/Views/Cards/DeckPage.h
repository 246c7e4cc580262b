#pragma once
// The page of one deck: its cards with a search and inline editing (one open row at a time), what it has due
// today, how many new cards it brings each day, and renaming, deleting and studying it. A deck that is gone,
// purged or deleted, shows that it is gone and a way back.

#include "Access.h"
#include "CardLines.h"
#include "NewCard.h"
#include "RenameField.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class Columns;
class FlatList;
class Page;
class PageHead;
class PageRefresh;
class PrimaryButton;
class QLineEdit;
class QuietButton;
class SectionLabel;
class TextBlock;

// Two arrows that step a number up or down within its range; Up and Down step it from the keyboard.
class Stepper : public QWidget, public AccessibleStepper {
    Q_OBJECT
public:
    Stepper(int minimum, int maximum, int step, QWidget* parent = nullptr);
    // The value as stored, which may lie outside the range when another device wrote it.
    qint64 value() const { return value_; }
    void setValue(qint64 value);
    // One step, landing inside the range; nothing at or beyond the end it goes towards.
    void stepBy(int steps);

    QSize sizeHint() const override { return {22, 28}; }

    int stepperValue() const override { return value_; }
    int stepperMinimum() const override { return minimum; }
    int stepperMaximum() const override { return maximum; }
    int stepperStep() const override { return step; }
    void stepperStepBy(int steps) override { stepBy(steps); }

Q_SIGNALS:
    // The value a step asks for, before anyone stored it.
    void stepped(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int minimum;
    int maximum;
    int step;
    qint64 value_ = 0;
};

// What the page shows of its deck at one moment.
struct DeckContent {
    bool live = false; // the deck is stored and not deleted
    QString name;      // as shown
    qint64 newPerDay = 0;
    qint64 due = 0;
    qint64 count = 0; // every card of the deck, whatever the search
    bool operator==(const DeckContent&) const = default;
};

class DeckPage : public QWidget {
    Q_OBJECT
public:
    DeckPage(AppState& app, const QString& deckId, QWidget* parent = nullptr);
    ~DeckPage() override;

    const DeckContent& content() const { return content_; }
    // The cards listed, after the search.
    const QList<Flashcard>& shownCards() const;
    // The open row's card.
    const std::optional<QString>& editing() const { return editing_; }
    // Opens a row, or closes it when it is the open one.
    void toggle(const QString& cardId);
    void startRename();
    bool isRenaming() const { return renameField != nullptr; }
    void startCard();
    NewCard* newCardSheet() const { return sheet; }
    // Deletes the deck with its cards, leaves the page, and offers the undo in a toast.
    void deleteDeck();

    QLineEdit* searchField() const { return search; }
    QString countText() const;
    // The line shown when no card is listed; empty while cards are.
    QString emptyText() const;
    QString dueText() const;
    Stepper* stepper() const { return stepper_; }
    TextBlock* stepperLabel() const { return perDay; }
    FlatList* cardList() const { return list; }
    CardEditor* editor() const { return editor_; }
    RenameField* renamer() const { return renameField; }
    PageHead* head() const { return head_; }
    QWidget* goneView() const { return gone; }
    QAbstractButton* studyButton() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    // The rows, with when each card comes back told against `now`.
    void relist(double now);
    void makeHead();
    void retranslate();
    void finishRename(bool commit);
    void placeEditor();

    AppState& app;
    QString deckId;
    DeckContent content_;
    PageRefresh* refresher;
    std::optional<QString> editing_;
    QPointer<NewCard> sheet;
    int lang = -1;
    QString headName; // the title the head was made with

    Page* page;
    QWidget* body;
    QAbstractButton* backLink;
    PageHead* head_ = nullptr;
    QuietButton* newCard = nullptr;
    PrimaryButton* study = nullptr;
    QPointer<RenameField> renameField;
    QWidget* renameRoom;
    Columns* columns;
    QWidget* searchBar;
    QLineEdit* search;
    TextBlock* count;
    TextBlock* empty;
    FlatList* list;
    CardLinesModel* cards;
    QPointer<CardEditor> editor_;
    SectionLabel* todayLabel;
    TextBlock* due;
    SectionLabel* perDayLabel;
    Stepper* stepper_;
    TextBlock* perDay;
    TextBlock* perDayHelp;
    QuietButton* renameButton;
    QuietButton* deleteButton;
    QWidget* gone;
    TextBlock* goneText;
    QAbstractButton* goneLink;
};
