/*
 * Paints the brand mark at six pixel sizes into one icon, built on the first call and shared from
 * then on.
 */
#include "MenuBarIcon.h"

#include "Kit.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {
QIcon make() {
    QIcon icon;
    // Read only once, so a later palette change leaves the icon as it is.
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Brand::paint(painter, QRectF(0, 0, side, side), colour);
        // The painter must let go of the pixmap before it is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    icon.setIsMask(true);
    return icon;
}
} // namespace

namespace MenuBarIcon {
const QIcon& image() {
    static const QIcon made = make();
    return made;
}
} // namespace MenuBarIcon
