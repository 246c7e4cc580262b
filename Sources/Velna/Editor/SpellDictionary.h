#pragma once
// What the note editor asks of a spelling dictionary. Languages are the interface's two: English checks
// against American English, Arabic against Arabic. Main thread only, unless an implementation says more.

#include "Strings.h"

#include <QString>
#include <QStringList>

class SpellDictionary {
public:
    enum class State {
        loading, // not ready yet: ask again later
        ready,
        missing, // never will be: checking in this language is off
    };

    virtual ~SpellDictionary() = default;

    virtual State state(Lang lang) const = 0;
    // Whether a word is spelled right; true for a language that is not ready.
    virtual bool check(const QString& word, Lang lang) = 0;
    // At most `max` spellings the word may have meant, likeliest first.
    virtual QStringList suggest(const QString& word, Lang lang, int max) = 0;
    // Takes the word as spelled right from now on, in the user's personal word list.
    virtual void add(const QString& word, Lang lang) = 0;
    // Takes the word as spelled right until the program ends.
    virtual void ignore(const QString& word, Lang lang) = 0;
};
