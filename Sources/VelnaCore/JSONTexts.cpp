/*
 * Resolves short texts that a slot of ShortTexts could not answer at once. The process-wide table
 * is asked first, and it takes in the text if that is a key or the slot's own copy has come back
 * often enough. The slot then holds either the shared text or a counted copy of its own. Published
 * entries are never changed or removed, so threads can search without a lock and strings can point
 * straight into them.
 */
#include "JSONTexts.h"
#include "JSONUnits.h"

#include <limits>

using namespace jsontexts;

SharedTexts& jsontexts::sharedTexts() {
    static SharedTexts instance;
    return instance;
}

bool SharedTexts::find(const char16_t* begin, qsizetype length, size_t hash, bool add, QString& out,
                       bool& plain) {
    for (size_t probe = 0; probe < maxProbes; ++probe) {
        std::atomic<const Entry*>& slot = table[(hash + probe) % slotCount];
        const Entry* entry = slot.load(std::memory_order_acquire);
        if (!entry) {
            // No entry is ever removed, so an empty slot proves the text is not further along the
            // probes.
            if (!add) return false;
            entry = this->add(slot, begin, length);
            if (!entry) return false;
        }
        // After a lost race this may be a different text; the search then goes on to the next
        // slot.
        if (entry->length == length && sameShortUnits(entry->units, begin, length)) {
            // The null header means no reference count; Qt copies such units before writing, so
            // the const_cast exposes nothing to change.
            out = QString(QStringPrivate(nullptr, const_cast<char16_t*>(entry->units), length));
            plain = entry->plain;
            return true;
        }
    }
    return false;
}

// Another thread may fill the slot first; then its entry is the one to compare with.
auto SharedTexts::add(std::atomic<const Entry*>& slot, const char16_t* begin, qsizetype length)
    -> const Entry* {
    if (entries.load(std::memory_order_relaxed) >= maxEntries) return nullptr;
    entries.fetch_add(1, std::memory_order_relaxed);
    // The empty braces zero the units, so even a text of maxLength ends with a zero.
    auto* entry = new Entry{length, true, {}};
    std::memcpy(entry->units, begin, size_t(length) * sizeof(char16_t));
    for (qsizetype i = 0; i < length; ++i)
        entry->plain = entry->plain && begin[i] < 0x300;
    const Entry* expected = nullptr;
    // Publishes the filled entry to the acquire load in find, so units and plain must be set
    // before this.
    if (slot.compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) return entry;
    delete entry;
    return expected;
}

// The slot holds another text, or its own copy of this one that is now to be shared.
QString ShortTexts::miss(Slot& slot, const char16_t* begin, qsizetype length, size_t hash, bool isKey,
                         bool* plain) {
    // A non-key copy starts with seen at 1, so its 16th meeting in an undisturbed slot arrives
    // here.
    const bool again = slot.text.size() == length && sameShortUnits(slot.units, begin, length);
    SharedTexts& shared = sharedTexts();
    QString sharedText;
    bool sharedPlain = true;
    if (shared.find(begin, length, hash, again || isKey, sharedText, sharedPlain)) {
        fill(slot, sharedText, 0, true, sharedPlain);
    } else if (again) {
        slot.seen = std::numeric_limits<int>::min() / 2; // no room: stop asking
    } else {
        QString own(reinterpret_cast<const QChar*>(begin), length);
        fill(slot, own, 1, false, jsonunits::allBelowCombining(own));
    }
    if (plain) *plain = slot.plain;
    return slot.text;
}

// The text must have at most maxLength units, the size of the slot's array.
void ShortTexts::fill(Slot& slot, const QString& text, int seen, bool shared, bool plain) {
    slot.text = text;
    slot.seen = seen;
    slot.shared = shared;
    slot.plain = plain;
    std::memcpy(slot.units, text.constData(), size_t(text.size()) * sizeof(char16_t));
}
