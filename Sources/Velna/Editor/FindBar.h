#pragma once
// A small bar over a text view's top trailing corner that finds text in it: every match is tinted, the
// current one selected and scrolled to. Return goes to the next match, Shift+Return to the one before, Esc
// closes the bar and gives the text back the keyboard. Edits to the text while the bar is open refresh the
// tints only: the bar moves the caret only when asked to. Tab goes round the field and the bar's buttons.

#include <QList>
#include <QTextCursor>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QTextEdit;

class FindBar : public QWidget {
    Q_OBJECT
public:
    // Makes one of the bar's round buttons: the named symbol ("chevron.up", "chevron.down", "xmark") in a
    // square `side` wide, drawn at `symbolSize` points. The views hand down their kit's; without one the bar
    // has plain tool buttons.
    using ButtonMaker =
        std::function<QAbstractButton*(const QString& symbol, qreal side, qreal symbolSize, QWidget* parent)>;

    // Lies over `text`, whose child it is.
    FindBar(QTextEdit& text, const ButtonMaker& makeButton, QWidget* parent);

    // Shows the bar with the keyboard in its field; a given text replaces what the field holds.
    void open(const QString& text);
    // Hides the bar and its tints.
    void close();

    QLineEdit* field() const { return field_; }
    // The matches of the field's text, in text order, and which one is current (-1: none).
    const QList<QTextCursor>& matches() const { return matches_; }
    int current() const { return current_; }
    void next();
    void previous();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The text under the bar takes Tab for itself: the bar keeps its own.
    bool focusNextPrevChild(bool next) override;

private:
    // Finds every match and which is current, moving nothing.
    void find();
    // The field changed: find and select the match at or after the caret.
    void search();
    // The text changed: find again and tint, leaving the caret and the selection alone.
    void refresh();
    void showMatch(int index);
    void label();
    void tint();
    void place();
    void retranslate();

    QTextEdit& text;
    QLineEdit* field_;
    QLabel* count;
    QAbstractButton* up;
    QAbstractButton* down;
    QAbstractButton* done;
    QList<QTextCursor> matches_;
    int current_ = -1;
    bool selected = false; // whether the text's selection is the current match
};
