#pragma once
// PDFs made at test time: pages of a given size in points, each filled with its own colour so a drawing of
// it can be told apart from paper.

#include <QBuffer>
#include <QColor>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace TestPdf {

inline QByteArray make(const QList<QColor>& pageColors, QSizeF points = QSizeF(595, 842)) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    writer.setResolution(72);
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pageColors.size(); ++i) {
        if (i > 0) writer.newPage();
        painter.fillRect(QRectF(QPointF(), points), pageColors[i]);
    }
    painter.end();
    return buffer.data();
}

} // namespace TestPdf
