#pragma once
// Which words of a paragraph a spelling check looks at, and in which language. Words are Unicode words;
// left alone are numbers and words with digits, web and mail addresses, anything joined by a dot (domains,
// file names, abbreviations), words with an underscore (names from code), words written all in capitals
// (acronyms) and single letters. A paragraph's language is that of its first letter's script: Arabic, else
// English; words of another script than the paragraph's are left alone too.

#include "Strings.h"

#include <QList>
#include <QStringView>

namespace SpellWords {

struct Word {
    int start = 0; // in UTF-16 units of the text
    int length = 0;
    bool operator==(const Word&) const = default;
};

// The words of `text` worth checking, in text order.
QList<Word> words(QStringView text);

// Arabic when the first letter of `text` is written in the Arabic script, else English.
Lang language(QStringView text);

// Whether a word is written in the script of a language: Arabic letters for Arabic, Latin ones for English.
bool inScriptOf(QStringView word, Lang lang);

} // namespace SpellWords
