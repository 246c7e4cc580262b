#pragma once
// A spelling dictionary for tests: it knows the words it is given, per language, and records what it is
// asked and told.

#include "SpellDictionary.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <utility>

class StubSpellDictionary : public SpellDictionary {
public:
    QSet<QString> known[2];
    QHash<QString, QStringList> guesses;
    State states[2] = {State::ready, State::ready};
    // Every word checked, with its language, in order.
    QList<std::pair<QString, Lang>> asked;
    QList<std::pair<QString, Lang>> added;
    QList<std::pair<QString, Lang>> ignored;

    StubSpellDictionary(const QStringList& english, const QStringList& arabic) {
        known[0] = QSet<QString>(english.cbegin(), english.cend());
        known[1] = QSet<QString>(arabic.cbegin(), arabic.cend());
    }

    State state(Lang lang) const override { return states[int(lang)]; }
    bool check(const QString& word, Lang lang) override {
        asked.append({word, lang});
        return states[int(lang)] != State::ready || known[int(lang)].contains(word);
    }
    QStringList suggest(const QString& word, Lang, int max) override {
        return guesses.value(word).mid(0, max);
    }
    void add(const QString& word, Lang lang) override {
        added.append({word, lang});
        known[int(lang)].insert(word);
    }
    void ignore(const QString& word, Lang lang) override {
        ignored.append({word, lang});
        known[int(lang)].insert(word);
    }
};
