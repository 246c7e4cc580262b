#pragma once
// The in-place name field of the margin's folders and the deck page's title: a rounded box outlined in the
// accent. It reports once per way of leaving it: Return and focus loss commit, Escape cancels. A field that
// Return or Escape just ended may still report the focus loss that follows; whoever listens decides whether
// a report still counts.

#include <QLineEdit>

class RenameField : public QLineEdit {
    Q_OBJECT
public:
    explicit RenameField(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // True to commit the text, false to cancel.
    void done(bool commit);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool focusAsked = false;
};
