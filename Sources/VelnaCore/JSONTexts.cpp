#include "JSONTexts.h"
#include "JSONUnits.h"

#include <cstring>

using namespace jsontexts;

namespace {

// The first and last few units and the length tell most short texts apart.
size_t hashOf(const char16_t* begin, qsizetype length) {
    std::uint64_t head = 0, tail = 0;
    if (length >= 4) {
        std::memcpy(&head, begin, 8);
        std::memcpy(&tail, begin + length - 4, 8);
    } else {
        for (qsizetype i = 0; i < length; ++i)
            head = head << 16 | begin[i];
    }
    const std::uint64_t h =
        (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ std::uint64_t(length);
    return size_t(h >> 29 ^ h);
}

bool sameUnits(const char16_t* a, const char16_t* b, qsizetype length) {
    return std::memcmp(a, b, size_t(length) * sizeof(char16_t)) == 0;
}

} // namespace

SharedTexts& jsontexts::sharedTexts() {
    static SharedTexts instance;
    return instance;
}

bool SharedTexts::find(const char16_t* begin, qsizetype length, size_t hash, QString& out,
                       bool& plain) const {
    return const_cast<SharedTexts*>(this)->lookUp<false>(begin, length, hash, out, plain);
}

bool SharedTexts::findOrAdd(const char16_t* begin, qsizetype length, size_t hash, QString& out, bool& plain) {
    return lookUp<true>(begin, length, hash, out, plain);
}

template <bool add>
bool SharedTexts::lookUp(const char16_t* begin, qsizetype length, size_t hash, QString& out, bool& plain) {
    for (size_t probe = 0; probe < maxProbes; ++probe) {
        std::atomic<const Entry*>& slot = slots[(hash + probe) % slotCount];
        const Entry* entry = slot.load(std::memory_order_acquire);
        if (!entry) {
            if constexpr (!add) return false;
            entry = this->add(slot, begin, length);
            if (!entry) return false;
        }
        if (entry->length == length && sameUnits(entry->units, begin, length)) {
            out = QString::fromRawData(reinterpret_cast<const QChar*>(entry->units), length);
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
    auto* entry = new Entry{length, true, {}};
    std::memcpy(entry->units, begin, size_t(length) * sizeof(char16_t));
    for (qsizetype i = 0; i < length; ++i)
        entry->plain = entry->plain && begin[i] < 0x300;
    const Entry* expected = nullptr;
    if (slot.compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) return entry;
    delete entry;
    return expected;
}

QString ShortTexts::text(const char16_t* begin, qsizetype length, bool isKey, bool* plain) {
    SharedTexts& shared = sharedTexts();
    const size_t hash = hashOf(begin, length);
    QString result;
    bool plainUnits = true;
    if (shared.find(begin, length, hash, result, plainUnits)) {
        if (plain) *plain = plainUnits;
        return result;
    }
    Slot& slot = slots[hash % slots.size()];
    if (slot.text.size() == length && sameUnits(jsonunits::unitsOf(slot.text), begin, length)) {
        ++slot.seen;
    } else {
        slot.text = QString(reinterpret_cast<const QChar*>(begin), length);
        slot.seen = 1;
    }
    if ((isKey || slot.seen >= sharedAfter) && shared.findOrAdd(begin, length, hash, result, plainUnits)) {
        slot = Slot();
        if (plain) *plain = plainUnits;
        return result;
    }
    if (plain) *plain = jsonunits::allBelowCombining(slot.text);
    return slot.text;
}
