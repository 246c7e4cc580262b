// Build tool: renders the application icon's SVG into the PNG sizes of the hicolor icon theme.
//   velna_render_icon <icon.svg> <output folder> <size>...
// writes <output folder>/<size>x<size>/apps/velna.png for each size.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    // Painting into images needs no display.
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: velna_render_icon <icon.svg> <output folder> <size>...\n");
        return 2;
    }
    QSvgRenderer svg(arguments[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "velna_render_icon: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    for (const QString& argument : arguments.mid(3)) {
        bool ok = false;
        const int side = argument.toInt(&ok);
        if (!ok || side <= 0) {
            std::fprintf(stderr, "velna_render_icon: not a size: %s\n", qPrintable(argument));
            return 2;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        svg.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        const QString folder = QDir(arguments[2]).filePath(QStringLiteral("%1x%1/apps").arg(side));
        if (!QDir().mkpath(folder) ||
            !image.save(QDir(folder).filePath(QStringLiteral("velna.png")), "PNG")) {
            std::fprintf(stderr, "velna_render_icon: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
