#pragma once
// Qt's own texts in the interface language: the labels and buttons of the standard dialogs (file choosers,
// message boxes) and the menus of text fields. While the interface is Arabic, Qt's Arabic translations
// ("qtbase_ar", from the system's Qt translations) are installed; in English they are removed again. Widgets
// Qt made retranslate themselves at once. Main thread only.

#include "Strings.h"

namespace StandardTexts {

// Installs or removes Qt's Arabic texts for `lang`. Without a Qt application, or without the translation
// files on the system, Qt keeps its English texts.
void follow(Lang lang);

// Whether Qt's Arabic texts are installed now.
bool arabic();

} // namespace StandardTexts
