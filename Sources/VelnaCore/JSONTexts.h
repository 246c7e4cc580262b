#pragma once
// Short texts that the reader meets again and again (object keys, node types, mark names) are not allocated
// for every occurrence. Internal to the JSON files.

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace jsontexts {

constexpr qsizetype maxLength = 24;

// Kept once for the whole process and never freed, so the values that use a text share its units without
// counting references (as a string literal does). Bounded: once full, nothing more is added.
class SharedTexts {
public:
    // The shared text and whether all its units are below U+0300; false when it is not there and, with add,
    // cannot be added.
    bool find(const char16_t* begin, qsizetype length, size_t hash, bool add, QString& out, bool& plain);

private:
    struct Entry {
        qsizetype length;
        bool plain;
        char16_t units[maxLength + 1];
    };
    static constexpr size_t slotCount = 4096;
    static constexpr int maxEntries = 2048;
    static constexpr size_t maxProbes = 8;

    std::array<std::atomic<const Entry*>, slotCount> table{};
    std::atomic<int> entries = 0;

    const Entry* add(std::atomic<const Entry*>& slot, const char16_t* begin, qsizetype length);
};

SharedTexts& sharedTexts();

// The first and last few units and the length tell most short texts apart.
inline size_t hashOf(const char16_t* begin, qsizetype length) {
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

// Equal units in texts of up to maxLength units, read a word at a time; the last word may overlap the one
// before.
inline bool sameShortUnits(const char16_t* a, const char16_t* b, qsizetype length) {
    const auto sameWord = [a, b](qsizetype at) {
        std::uint64_t x, y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        return x == y;
    };
    if (length >= 4) {
        for (qsizetype i = 0; i + 4 < length; i += 4)
            if (!sameWord(i)) return false;
        return sameWord(length - 4);
    }
    for (qsizetype i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The texts one thread's reader produces, remembered per slot. Keys join the shared texts at once (they are
// few); other texts once they have come back often. Until then a slot keeps its own copy, shared by
// reference count.
class ShortTexts {
public:
    // plain, when given, tells whether all units of the text are below U+0300.
    QString text(const char16_t* begin, qsizetype length, bool isKey, bool* plain) {
        const size_t hash = hashOf(begin, length);
        Slot& slot = table[hash % table.size()];
        if (slot.text.size() == length && sameShortUnits(slot.units, begin, length) &&
            (slot.shared || (slot.seen += isKey ? sharedAfter : 1) < sharedAfter)) {
            if (plain) *plain = slot.plain;
            return slot.text;
        }
        return miss(slot, begin, length, hash, isKey, plain);
    }

private:
    static constexpr int sharedAfter = 16;
    // The units are kept beside the text so that a lookup reads one place.
    struct Slot {
        QString text;
        int seen = 0;
        bool shared = false;
        bool plain = true;
        char16_t units[maxLength];
    };
    std::array<Slot, 512> table;

    static void fill(Slot& slot, const QString& text, int seen, bool shared, bool plain);
    QString miss(Slot& slot, const char16_t* begin, qsizetype length, size_t hash, bool isKey, bool* plain);
};

// The shared texts met lately, found by their first two units alone: a key or a node type is recognised by
// comparing the units ahead with one candidate, before the text is even scanned for its end.
class RecentTexts {
public:
    // The text starting at begin (just past its opening quotation mark) when it is the candidate for its
    // first units: gives its length, or -1.
    qsizetype match(const char16_t* begin, const char16_t* end, QString& out, bool* plain) const {
        if (end - begin < 4) return -1;
        std::uint64_t head;
        std::memcpy(&head, begin, 8);
        const Entry& entry = table[indexOf(head)];
        const qsizetype length = entry.length;
        if ((head & entry.mask) != entry.head || end - begin <= length || begin[length] != u'"') return -1;
        const auto* units = reinterpret_cast<const char16_t*>(entry.text.constData());
        if (length > 4 && !sameShortUnits(begin, units, length)) return -1;
        out = QString(entry.text); // a copy and a swap, both inline
        if (plain) *plain = entry.plain;
        return length;
    }

    // Remembers a shared text (one that needs no reference count) as the candidate for its first units.
    void remember(const QString& text, bool plain) {
        const qsizetype length = text.size();
        if (length < 2 || length > maxLength || text.data_ptr().isMutable()) return;
        std::uint64_t head = 0;
        std::memcpy(&head, text.constData(), size_t(std::min<qsizetype>(length, 4)) * sizeof(char16_t));
        Entry& entry = table[indexOf(head)];
        entry.head = head;
        entry.mask = length >= 4 ? ~std::uint64_t(0) : (std::uint64_t(1) << (16 * length)) - 1;
        entry.length = length;
        entry.text = text;
        entry.plain = plain;
    }

private:
    struct Entry {
        std::uint64_t head = ~std::uint64_t(0); // the first four units as read from the text; none at first
        std::uint64_t mask = 0;                 // the bits of head that belong to the text
        qsizetype length = 0;
        QString text;
        bool plain = true;
    };
    std::array<Entry, 64> table;

    // From the first two units, which every text of two or more units has.
    static size_t indexOf(std::uint64_t head) {
        const std::uint32_t two = std::uint32_t(head);
        return (two * 0x9E3779B1u) >> 26;
    }
};

} // namespace jsontexts
