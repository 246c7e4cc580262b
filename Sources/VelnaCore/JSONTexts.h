#pragma once
// Short texts that the reader meets again and again (object keys, node types, mark names) are not allocated
// for every occurrence. Internal to the JSON files.

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

namespace jsontexts {

constexpr qsizetype maxLength = 24;

// Kept once for the whole process and never freed, so the values that use a text share its units without
// counting references. Bounded: once full, nothing more is added.
class SharedTexts {
public:
    // The shared text and whether all its units are below U+0300; false when it is not there.
    bool find(const char16_t* begin, qsizetype length, size_t hash, QString& out, bool& plain) const;
    // As find, adding the text when it is missing and there is room.
    bool findOrAdd(const char16_t* begin, qsizetype length, size_t hash, QString& out, bool& plain);

private:
    struct Entry {
        qsizetype length;
        bool plain;
        char16_t units[maxLength + 1];
    };
    static constexpr size_t slotCount = 4096;
    static constexpr int maxEntries = 2048;
    static constexpr size_t maxProbes = 8;

    std::array<std::atomic<const Entry*>, slotCount> slots{};
    std::atomic<int> entries = 0;

    template <bool add>
    bool lookUp(const char16_t* begin, qsizetype length, size_t hash, QString& out, bool& plain);
    const Entry* add(std::atomic<const Entry*>& slot, const char16_t* begin, qsizetype length);
};

// The texts a reader produces: keys join the shared texts at once (they are few), other texts once they have
// come back often on this thread; until then each thread keeps the latest text per slot and shares it by
// reference count.
class ShortTexts {
public:
    // plain, when given, tells whether all units of the text are below U+0300.
    QString text(const char16_t* begin, qsizetype length, bool isKey, bool* plain = nullptr);

private:
    static constexpr int sharedAfter = 16;
    struct Slot {
        QString text;
        int seen = 0;
    };
    std::array<Slot, 512> slots;
};

SharedTexts& sharedTexts();

} // namespace jsontexts
