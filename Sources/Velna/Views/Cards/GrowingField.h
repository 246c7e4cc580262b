#pragma once
// A borderless text field of several lines that grows with its text from one line up to a number of lines,
// then scrolls. Return submits; Shift+Return breaks the line; Tab moves on; Escape is left to the field's
// parents. FieldBox draws the rounded box some forms put around it, outlined in the accent while it has the
// focus.

#include <QPlainTextEdit>
#include <QWidget>

class GrowingField : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingField(const QFont& font, int maxLines, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text, the caret at its end.
    void setText(const QString& text);
    // The colour of its text, from the theme, read when painting.
    void setInk(QColor (*ink)(const QWidget*));

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int lines() const;

    int maxLines;
    QColor (*ink)(const QWidget*) = nullptr;
};

class FieldBox : public QWidget {
public:
    explicit FieldBox(GrowingField* field, QWidget* parent = nullptr);
    GrowingField* field() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GrowingField* field_;
};
