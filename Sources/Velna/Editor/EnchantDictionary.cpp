/*
 * Answers spelling questions from two Enchant dictionaries that a thread-pool task loads in the
 * background. The object and the task share one Loaded block, which holds the broker, the
 * dictionaries, their states and the lock. Calls that take a word convert it to UTF-8 first, then
 * hold the lock for the Enchant call. A language without a dictionary, still loading or missing,
 * accepts each word, suggests nothing and drops additions.
 */
#include "EnchantDictionary.h"

#include <QThreadPool>

#include <condition_variable>
#include <mutex>

#include <enchant.h>

struct EnchantDictionary::Loaded {
    mutable std::mutex lock;
    std::condition_variable done;
    EnchantBroker* broker = nullptr;
    EnchantDict* dicts[2] = {nullptr, nullptr};
    State states[2] = {State::loading, State::loading};

    // Runs when the last owner lets go, so it takes no lock. The dictionaries belong to the broker
    // and must be freed before it.
    ~Loaded() {
        if (!broker) return;
        for (EnchantDict* dict : dicts)
            if (dict) enchant_broker_free_dict(broker, dict);
        enchant_broker_free(broker);
    }

    static int index(Lang lang) { return lang == Lang::ar ? 1 : 0; }

    // Under the lock: the dictionary of a language that is ready.
    EnchantDict* dict(Lang lang) const { return dicts[index(lang)]; }

    void load() {
        // Loading reads large files; the lock is held only to publish each result.
        EnchantBroker* made = enchant_broker_init();
        {
            const std::lock_guard guard(lock);
            broker = made;
        }
        for (const Lang lang : allLangs) {
            // A broker that could not be made gives null here, so both languages still end as
            // missing and waitLoaded returns.
            EnchantDict* dict =
                made ? enchant_broker_request_dict(made, lang == Lang::ar ? "ar" : "en_US") : nullptr;
            const std::lock_guard guard(lock);
            // Pointer and state change under one lock, so whoever reads ready also finds the
            // dictionary.
            dicts[index(lang)] = dict;
            states[index(lang)] = dict ? State::ready : State::missing;
        }
        done.notify_all();
    }
};

EnchantDictionary::EnchantDictionary() : loaded(std::make_shared<Loaded>()) {
    // The pool's task keeps the dictionaries alive when this goes first.
    QThreadPool::globalInstance()->start([loaded = loaded] { loaded->load(); });
}

EnchantDictionary::~EnchantDictionary() = default;

std::shared_ptr<SpellDictionary> EnchantDictionary::shared() {
    static const std::shared_ptr<SpellDictionary> one = std::make_shared<EnchantDictionary>();
    return one;
}

void EnchantDictionary::waitLoaded() const {
    std::unique_lock guard(loaded->lock);
    // The states are tested before sleeping, so a call after loading returns at once.
    loaded->done.wait(
        guard, [&] { return loaded->states[0] != State::loading && loaded->states[1] != State::loading; });
}

SpellDictionary::State EnchantDictionary::state(Lang lang) const {
    const std::lock_guard guard(loaded->lock);
    return loaded->states[Loaded::index(lang)];
}

bool EnchantDictionary::check(const QString& word, Lang lang) {
    const QByteArray utf8 = word.toUtf8();
    const std::lock_guard guard(loaded->lock);
    // Enchant answers 0 for a known word and above 0 for an unknown one.
    EnchantDict* dict = loaded->dict(lang);
    // Enchant answers below 0 on an error of its own: that is no reason to mark a word.
    return !dict || enchant_dict_check(dict, utf8.constData(), utf8.size()) <= 0;
}

QStringList EnchantDictionary::suggest(const QString& word, Lang lang, int max) {
    const QByteArray utf8 = word.toUtf8();
    const std::lock_guard guard(loaded->lock);
    EnchantDict* dict = loaded->dict(lang);
    QStringList out;
    if (!dict || max <= 0) return out;
    size_t count = 0;
    char** found = enchant_dict_suggest(dict, utf8.constData(), utf8.size(), &count);
    // fromUtf8 copies each word, so the list can be freed below; it is freed whole even when max
    // cuts the loop short.
    for (size_t i = 0; i < count && out.size() < max; ++i)
        out.append(QString::fromUtf8(found[i]));
    if (found) enchant_dict_free_string_list(dict, found);
    return out;
}

void EnchantDictionary::add(const QString& word, Lang lang) {
    const QByteArray utf8 = word.toUtf8();
    const std::lock_guard guard(loaded->lock);
    if (EnchantDict* dict = loaded->dict(lang)) enchant_dict_add(dict, utf8.constData(), utf8.size());
}

void EnchantDictionary::ignore(const QString& word, Lang lang) {
    const QByteArray utf8 = word.toUtf8();
    const std::lock_guard guard(loaded->lock);
    // Unlike add, this holds only for the Enchant session.
    if (EnchantDict* dict = loaded->dict(lang))
        enchant_dict_add_to_session(dict, utf8.constData(), utf8.size());
}
