#pragma once
// The cards of the deck page: one painted row per card (its front on up to two lines, its back on one, and
// when it comes back), and the open row's editor, which the list shows in place of its row. Either form fades
// in where the other stood when a row opens or closes.

#include "FlatList.h"
#include "Library.h"
#include "Strings.h"

#include <QAbstractListModel>
#include <QHash>

#include <vector>

class AppState;
class QAbstractButton;
class QVariantAnimation;
class GrowingField;
class PrimaryButton;
class QuietButton;

class CardLinesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The cards shown, and the moment their "comes back" is told against. Resets only when the cards
    // differ. `rows` may list more rows than cards: the first cards of a list whose others are still being
    // read, drawn as blank one-line rows until they come (in the same rows, which keep their place).
    void setCards(const QList<Flashcard>& cards, double now, Lang lang, qsizetype rows = -1);
    const QList<Flashcard>& cards() const { return cards_; }
    double now() const { return now_; }
    Lang lang() const { return lang_; }
    // The row of a card, or -1.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt::DisplayRole gives the front.
    QVariant data(const QModelIndex& index, int role) const override;

    // When a card comes back: "new", "due now", or a short relative time.
    static QString comes(const Flashcard& card, double now, Lang lang);
    // Whether the front is wider on one line than `room`. Told by a sum of the letters' own widths where
    // that sum is clearly on one side; measured (once per card) where it is close or the script is shaped.
    bool frontWider(int row, qreal room) const;

private:
    QList<Flashcard> cards_;
    qsizetype rows_ = 0; // cards_ and the rows still coming
    double now_ = 0;
    Lang lang_ = Lang::en;
    mutable std::vector<float> sums; // the fronts' letters summed, as far as asked
    mutable QHash<const QChar*, std::pair<QString, float>> summedTexts;
};

class CardLineDelegate : public FlatDelegate {
public:
    static constexpr int gap = 2; // between two rows

    CardLineDelegate(FlatList* list, const CardLinesModel* model);
    int rowHeight(const QModelIndex& index, int width) const override;
    int rowsHeight(int width) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Fades in the row of a card whose editor just closed; at once while the list is not on screen.
    void fadeIn(const QString& cardId);
    // The card whose row is fading in, or none.
    const QString& fadingIn() const { return fading; }

private:
    // The room the time a card comes back takes at the trailing end, the same for every row.
    qreal comesRoom() const;
    // A closed row's height, with its front on one line or two.
    static int closedHeight(bool twoLines);
    qreal frontRoom(int width) const;

    const CardLinesModel* model;
    mutable qreal comesRoomFor = -1; // of the language it was measured in
    mutable qreal comesRoomWidth = 0;
    QString fading;
    qreal fadeAmount = 1;
    QVariantAnimation* fade;
};

// The open row: the card's question and answer in fields, the note it came from, "Delete" and "Done".
class CardEditor : public QWidget {
    Q_OBJECT
public:
    CardEditor(AppState& app, const Flashcard& card, QWidget* parent = nullptr);

    const QString& cardId() const { return id; }
    GrowingField* question() const { return front; }
    GrowingField* answer() const { return back; }
    QAbstractButton* doneButton() const;
    QAbstractButton* deleteButton() const;
    // Whether it is still fading in after opening.
    bool isFading() const;
    // Null for a card without a note, or whose note is gone.
    QAbstractButton* noteLink() const { return link; }

    // Stores the edit, then closes; nothing while a side is blank.
    void save();
    // Deletes the card with a toast whose undo brings it back.
    void remove();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // Asks the page to close the row (Done, Return, Escape).
    void closeAsked();
    // Its height at its width changed.
    void resized();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateDone();

    AppState& app;
    QString id;
    GrowingField* front;
    GrowingField* back;
    QAbstractButton* link = nullptr;
    QuietButton* deleteButton_;
    PrimaryButton* done;
    bool focusAsked = false;
};

// How long a row takes to open or close.
constexpr int cardLineSwitchMs = 150;
