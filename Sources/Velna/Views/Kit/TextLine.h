#pragma once
// One line of text in a font and a theme colour, read when painted so a theme change shows at once; cut
// with "…" where it does not fit (see paintTextLine), and faded by an opacity of its own.

#include "Theme.h"

#include <QFont>
#include <QWidget>

class StateFade;

class TextLine : public QWidget {
    Q_OBJECT
public:
    using Color = QColor (Tokens::*)() const;

    TextLine(const QFont& font, Color color, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(Color color);
    // How opaque it is drawn now: the fade's value when it has one.
    qreal opacity() const;
    void setOpacity(qreal opacity);
    // Drawn as opaque as the fade is far.
    void setFade(const StateFade* fade);
    // The widest it asks for; it is cut to what it gets.
    void setMaximumTextWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    Color color;
    qreal opacity_ = 1;
    const StateFade* fade = nullptr;
    int maximumTextWidth = QWIDGETSIZE_MAX;
};
