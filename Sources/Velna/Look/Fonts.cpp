#include "Fonts.h"

#include "Resources.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

namespace {

const QString rubik = QStringLiteral("Rubik");
const QString figuresFamily = QStringLiteral("Rubik Figures");
const QString playpen = QStringLiteral("Playpen Sans");
const QString playpenArabic = QStringLiteral("Playpen Sans Arabic");

// Sizes are whole logical pixels; never zero, which Qt rejects.
int pixelSize(qreal size) {
    return qMax(1, qRound(size));
}

bool hasFace(const QString& family, const QString& style) {
    // Asked on every paint; the answer changes only when fonts are added or removed.
    static QHash<QString, QStringList> styles;
    static const bool watching = [] {
        if (!qGuiApp) return false;
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { styles.clear(); });
        return true;
    }();
    if (!watching) return QFontDatabase::styles(family).contains(style);
    auto found = styles.constFind(family);
    if (found == styles.constEnd()) found = styles.insert(family, QFontDatabase::styles(family));
    return found->contains(style);
}

QString styleName(QFont::Weight weight) {
    switch (weight) {
    case QFont::Bold:
        return QStringLiteral("Bold");
    case QFont::DemiBold:
        return QStringLiteral("SemiBold");
    case QFont::Medium:
        return QStringLiteral("Medium");
    default:
        return QStringLiteral("Regular");
    }
}

// The text face a weight asks for: bold and heavier give bold, the named middle weights their own face,
// every other weight the regular face.
QFont::Weight textFace(QFont::Weight weight) {
    switch (weight) {
    case QFont::Bold:
    case QFont::ExtraBold:
    case QFont::Black:
        return QFont::Bold;
    case QFont::DemiBold:
    case QFont::Medium:
        return weight;
    default:
        return QFont::Normal;
    }
}

QFont font(const QStringList& families, qreal size, QFont::Weight weight) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize(size));
    font.setWeight(weight);
    return font;
}

} // namespace

namespace Fonts {

QStringList fontFiles(const QString& folder) {
    const QDir dir(folder);
    QStringList files;
    for (const QString& entry : dir.entryList(QDir::Files, QDir::NoSort))
        if (QFileInfo(entry).suffix() == QLatin1String("ttf")) files << dir.filePath(entry);
    return files;
}

void registerFonts() {
    const std::optional<QString> folder = Resources::url(QStringLiteral("fonts"));
    if (!folder) return;
    for (const QString& file : fontFiles(*folder))
        QFontDatabase::addApplicationFont(file);
}

QFont text(qreal size, QFont::Weight weight) {
    const QFont::Weight face = textFace(weight);
    if (!hasFace(rubik, styleName(face))) {
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        system.setPixelSize(pixelSize(size));
        system.setWeight(weight);
        return system;
    }
    return font({rubik}, size, face);
}

QFont figures(qreal size, QFont::Weight weight) {
    const QFont::Weight face = textFace(weight);
    if (!hasFace(figuresFamily, styleName(face)) || !hasFace(rubik, styleName(face)))
        return text(size, weight);
    // The numeric face holds the digits alone; everything else comes from Rubik of the same weight.
    return font({figuresFamily, rubik}, size, face);
}

QFont display(qreal size, qreal weight) {
    const QFont::Weight face = weight >= 700   ? QFont::Bold
                               : weight >= 600 ? QFont::DemiBold
                               : weight >= 500 ? QFont::Medium
                                               : QFont::Normal;
    if (!hasFace(playpen, styleName(face))) return text(size, QFont::DemiBold);
    // Qt consults the families in order for characters a face lacks; they share one weight.
    return font({playpen, playpenArabic, rubik}, size, face);
}

} // namespace Fonts
