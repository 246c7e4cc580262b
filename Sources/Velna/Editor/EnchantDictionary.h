#pragma once
// The user's installed dictionaries, through Enchant: en_US for English, ar for Arabic; "Add to Dictionary"
// writes to the personal word list that other desktop programs share. The dictionaries load on a worker
// thread (Arabic takes a good part of a second); until then their language reads as loading. A missing
// library, provider or dictionary leaves that language missing: nothing is printed and nothing fails.
// Safe from any thread: one lock guards Enchant.

#include "SpellDictionary.h"

#include <memory>

class EnchantDictionary final : public SpellDictionary {
public:
    // Starts loading both dictionaries.
    EnchantDictionary();
    ~EnchantDictionary() override;

    // One for the whole program, made on first use.
    static std::shared_ptr<SpellDictionary> shared();
    // Waits until neither language is loading any more.
    void waitLoaded() const;

    State state(Lang lang) const override;
    bool check(const QString& word, Lang lang) override;
    QStringList suggest(const QString& word, Lang lang, int max) override;
    void add(const QString& word, Lang lang) override;
    void ignore(const QString& word, Lang lang) override;

private:
    struct Loaded;
    std::shared_ptr<Loaded> loaded;
};
