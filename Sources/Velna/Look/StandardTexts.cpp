/*
 * Installs or removes Qt's Arabic translator as the interface language changes, with one flag
 * recording the state so that repeated calls do nothing.
 */
#include "StandardTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace StandardTexts {

namespace {

bool installed = false;

// Loaded on first need and kept for the process; none when the files are missing.
QTranslator* arabicTexts() {
    static QTranslator* const translator = [] {
        auto* loaded = new QTranslator(QCoreApplication::instance());
        if (loaded->load(QStringLiteral("qtbase_ar"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            return loaded;
        delete loaded;
        return static_cast<QTranslator*>(nullptr);
    }();
    return translator;
}

} // namespace

void follow(Lang lang) {
    if (!QCoreApplication::instance()) return;
    const bool want = lang == Lang::ar;
    if (want == installed) return;
    QTranslator* translator = arabicTexts();
    if (!translator) return;
    // The flag follows what Qt reports: a failed install leaves it false and a failed removal
    // leaves it true, so the next call tries again.
    installed = want ? QCoreApplication::installTranslator(translator)
                     : !QCoreApplication::removeTranslator(translator);
}

bool arabic() {
    return installed;
}

} // namespace StandardTexts
