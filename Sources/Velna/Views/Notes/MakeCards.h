#pragma once
// The panel that turns a note's card lines into flashcards: every card found in the stored note, marked
// when it is made already, with one button that makes the new ones or, when all are made, goes to study.
// A note without card lines gets the two ways to write one and a sample card. It reads the library on every
// change and writes only through Library::makeCards.

#include "Access.h"
#include "Decks.h"

#include <QSet>

#include <QWidget>

#include <functional>

class AppState;
class CardPeek;
class PrimaryButton;
class QLabel;
class QScrollArea;
class TextLine;

// The drafts, painted by one widget: a mark (made or new), the front, and the back under it, each cut to two
// lines. Screen readers read each draft as a row: its front, and its back as the row's description.
class DraftRows : public QWidget, public AccessibleRows {
public:
    explicit DraftRows(QWidget* parent = nullptr);
    void setRows(const QList<DraftCard>& drafts, const QSet<QString>& made);
    const QList<DraftCard>& drafts() const { return drafts_; }
    bool isMade(int row) const;
    // The lines a text takes at the row's width, at most two.
    static int linesOf(const QString& text, const QFont& font, qreal width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    int accessibleRowCount() const override { return int(drafts_.size()); }
    QString accessibleRowName(int row) const override { return drafts_.value(row).front; }
    QString accessibleRowDescription(int row) const override { return drafts_.value(row).back; }
    QRect accessibleRowRect(int row) const override;
    bool accessibleRowPressable() const override { return false; }
    void pressAccessibleRow(int) override {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal rowHeight(int row, qreal width) const;

    QList<DraftCard> drafts_;
    QSet<QString> made;
};

class MakeCards : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 340;
    static constexpr int listMaxHeight = 260;

    MakeCards(AppState& app, const QString& noteId, std::function<void()> close, QWidget* parent = nullptr);
    void setClose(std::function<void()> close) { close_ = std::move(close); }

    // What shows now: the explanation with its sample, or the list with its footer.
    bool showsList() const;
    DraftRows* rows() const { return rows_; }
    CardPeek* sample() const { return sample_; }
    QString footerText() const;
    PrimaryButton* button() const { return button_; }

    // The button's action: make the new cards, or go to study.
    void act();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& app;
    const QString noteId;
    std::function<void()> close_;
    QLabel* explanation;
    CardPeek* sample_;
    QScrollArea* scroller;
    DraftRows* rows_;
    QWidget* footer;
    TextLine* footerLine;
    PrimaryButton* button_;
    int fresh = 0;
};
