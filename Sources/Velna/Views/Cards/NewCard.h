#pragma once
// The sheet in which a card is written by hand: question, answer and, while decks exist, the deck it goes
// into. "Add card" (or Return) stores it, says "Card added", empties the fields and stays open for the next
// one; "Cancel" (or Escape) closes it. It lies over the window like the palette, under the toast, so the
// toast stays clickable; a change of page closes it.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QAbstractButton;
class GrowingField;
class PageRefresh;
class PrimaryButton;
class QComboBox;
class QuietButton;
class TextBlock;

class NewCard : public QWidget {
    Q_OBJECT
public:
    // Shows the sheet over the window that holds `page`, asking for `deck` (none: the oldest live deck).
    // `close` runs when the sheet goes (Cancel, Escape, or a change of page); the sheet deletes itself then.
    static NewCard* present(AppState& app, QWidget* page, const std::optional<QString>& deck,
                            std::function<void()> close);

    NewCard(AppState& app, const std::optional<QString>& deck, std::function<void()> close,
            QWidget* parent = nullptr);

    GrowingField* question() const { return front; }
    GrowingField* answer() const { return back; }
    // Null while no deck is live.
    QComboBox* deckPicker() const;
    // The deck chosen; none is "No deck".
    std::optional<QString> chosenDeck() const;
    QAbstractButton* addButton() const;
    QAbstractButton* cancelButton() const;
    QWidget* card() const { return box; }

    // Stores the card when both sides hold text; true when stored.
    bool add();
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab stays in the sheet while it is open.
    bool focusNextPrevChild(bool next) override;

private:
    void build();
    void retranslate();
    // The picker's options from the live decks, keeping the choice while its deck stays live.
    void relistDecks();
    void updateAdd();
    void place();

    AppState& app;
    std::function<void()> onClose;
    std::optional<QString> chosen;
    bool closing = false;
    bool focusAsked = false;
    int lang = -1;

    QWidget* box;
    TextBlock* heading;
    TextBlock* questionLabel;
    TextBlock* answerLabel;
    TextBlock* deckLabel;
    GrowingField* front;
    GrowingField* back;
    QWidget* deckRow;
    QComboBox* picker;
    QuietButton* cancelButton_;
    PrimaryButton* addButton_;
    PageRefresh* refresh;
};
