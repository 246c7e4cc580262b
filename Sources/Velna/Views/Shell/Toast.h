#pragma once
// The toast of the main window.

#include <QAbstractButton>
#include <QWidget>

// The message at the bottom of the window, with an Undo button when the toast carries an undo. Always the
// inverse of the page: dark on light themes, light on dark ones.
class Toast : public QWidget {
    Q_OBJECT
public:
    explicit Toast(QWidget* parent = nullptr);

    QString text() const { return text_; }
    bool hasUndo() const;
    // The Undo button's title; empty without an undo.
    QString undoTitle() const;
    QAbstractButton* undoButton() const { return undo; }
    void setContent(const QString& text, const QString& undoTitle);

    // The capsule inside the widget, which leaves room around it for the shadow.
    QRect capsule() const;
    static QMargins shadowRoom();
    QSize sizeHint() const override;

Q_SIGNALS:
    void undoClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The Undo button at the capsule's trailing end.
    void placeUndo();

    QString text_;
    QAbstractButton* undo;
};
