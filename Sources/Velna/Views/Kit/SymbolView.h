#pragma once
// One named symbol in a theme colour, centred in the box that suits text of a point size; mirrored in
// right-to-left layouts where the symbol names a side.

#include "Theme.h"

#include <QString>
#include <QWidget>

class SymbolView : public QWidget {
public:
    using Colour = QColor (Tokens::*)() const;

    SymbolView(const QString& name, qreal points, Colour colour, QWidget* parent = nullptr);
    QString name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    Colour colour;
};
