#pragma once
// A round avatar with a person's initials on the accent colour: the account row and panel, and the people a
// note is shared with.

#include <QWidget>

class Initials : public QWidget {
    Q_OBJECT
public:
    Initials(const QString& name, qreal size, QWidget* parent = nullptr);

    // The first letters (whole graphemes) of the first two space-separated words, uppercased; "V" when there
    // are none.
    static QString letters(const QString& name);

    QString name() const { return name_; }
    void setName(const QString& name);
    qreal diameter() const { return size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal size;
};
