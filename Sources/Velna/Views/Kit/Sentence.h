#pragma once
// Wrapping text in one font and a colour read from the theme when painted, aligned by its own direction: the
// explanations and problem sentences of pages and panels.

#include "Theme.h"

#include <QWidget>

#include <functional>

class Sentence : public QWidget {
public:
    Sentence(const QFont& font, std::function<QColor(const Tokens&)> color, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The fixed colour of problem sentences on every theme.
    static QColor problemColor() { return QColor(194, 85, 61); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::function<QColor(const Tokens&)> color;
};
