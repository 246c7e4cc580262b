#pragma once
// The small views the assistant's panel and ask field are made of: the round send and stop buttons, the
// question field that grows with its text, the suggestion buttons, the typing dots and one message's bubble.

#include "DaloText.h"
#include "Kit.h"

#include <QAbstractButton>
#include <QTextEdit>
#include <QWidget>

// A round button with one symbol: filled with the accent (the symbol in accentOn), or quiet on a faint wash.
class RoundButton : public QAbstractButton {
public:
    RoundButton(const QString& symbol, qreal diameter, qreal symbolSize, QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol, qreal symbolSize);
    bool isFilled() const { return filled; }
    void setFilled(bool filled);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal diameter;
    qreal symbolSize;
    bool filled = true;
};

// The question field: plain text that grows from one line to `maxLines`, then scrolls. Return submits and
// Shift+Return breaks the line, except while an input method is composing.
class DaloField : public QTextEdit {
    Q_OBJECT
public:
    DaloField(qreal fontSize, int maxLines, QWidget* parent = nullptr);
    QString text() const { return toPlainText(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    int heightFor(int lines) const;
    void fit();

    int maxLines;
    bool composing = false;
};

// A suggested first question: its text on a faint wash.
class SuggestionButton : public QuietButton {
public:
    explicit SuggestionButton(const QString& text, QWidget* parent = nullptr);

protected:
    Metrics metrics() const override;
};

// Three still dots: an answer that has not begun.
class TypingDots : public QWidget {
public:
    explicit TypingDots(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One message: a question on the trailing side in a tinted bubble, or an answer across the full width (the
// typing dots while it has no text).
class DaloBubble : public QWidget {
public:
    DaloBubble(const QString& role, QWidget* parent = nullptr);
    bool isQuestion() const { return question; }
    const QString& text() const { return text_; }
    void setText(const QString& text);
    DaloText* textView() const { return view; }
    TypingDots* dots() const { return dots_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool question;
    QString text_;
    QWidget* bubble = nullptr; // the tinted box of a question
    DaloText* view;
    TypingDots* dots_ = nullptr;
};
