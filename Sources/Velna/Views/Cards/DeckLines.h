#pragma once
// The deck list of the flashcards page: one painted line per deck (its symbol, name, a dotted leader, the due
// count and the card count), and a last line for the cards without a deck.

#include "FlatList.h"
#include "Strings.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

struct DeckLine {
    std::optional<QString> id; // none: the cards without a deck
    QString name;              // as shown
    qint64 count = 0;
    qint64 due = 0;
    bool operator==(const DeckLine&) const = default;
};

class DeckLinesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Resets only when the lines differ.
    void setLines(const QList<DeckLine>& lines, Lang lang);
    const QList<DeckLine>& lines() const { return lines_; }
    Lang lang() const { return lang_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt::DisplayRole gives the name.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<DeckLine> lines_;
    Lang lang_ = Lang::en;
};

class DeckLineDelegate : public FlatDelegate {
public:
    static constexpr int height = 40;

    DeckLineDelegate(FlatList* list, const DeckLinesModel* model);
    int rowHeight(const QModelIndex& index, int width) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The figures a line shows after its leader: the due count (empty at 0) and the card count.
    static QString dueText(const DeckLine& line, Lang lang);
    static QString countText(const DeckLine& line, Lang lang);

private:
    const DeckLinesModel* model;
};
