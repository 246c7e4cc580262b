#pragma once
// Card facts packed for the store's cache of decoded rows: a plain binary form that reads back in a copy per
// text, where decoding the row's JSON again costs many times that. A packed form that does not read back
// whole gives nothing, and the row is decoded instead.

#include "CardFacts.h"
#include "LargePages.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RowPack {
QByteArray pack(const CardFacts& card);

// The texts records name over and over (ids of notes and decks), each made once from its packed bytes and
// shared by every record unpacked with the same pool.
class TextPool {
public:
    const QString& text(std::string_view packed, bool narrow);

private:
    // An open table of the texts by their packed bytes' hash (never 0, which marks a free slot): a look-up is
    // mostly one read of one slot, where a table of nodes chases three.
    struct Slot {
        size_t hash = 0;
        QString text;
    };
    std::vector<Slot> slots;
    size_t used = 0;
    // The slots found last: a card row mostly names the note and deck the row before it named.
    size_t recent[2] = {};
    unsigned nextRecent = 0;
    bool holds(const Slot& slot, size_t hash, std::string_view packed, bool narrow) const;
    void grow();
};

// Texts met once each (the ids of the records themselves), copied into large blocks: every text a view of
// its block instead of an allocation of its own. A text taken from here, and every copy of it, must not
// outlive the blocks.
class TextBlocks {
public:
    QString text(std::string_view packed, bool narrow);
    // Takes over the blocks of another (filled on another thread), so that its texts live as long as these.
    void adopt(TextBlocks&& other) {
        for (auto& block : other.blocks)
            blocks.push_back(std::move(block));
        other.blocks.clear();
        other.next = nullptr;
        other.left = 0;
    }

private:
    // Large blocks, in large pages: a start fills tens of MB of them, and fresh memory costs most to touch
    // first one small page at a time.
    struct Release {
        size_t bytes = 0;
        void operator()(char16_t* block) const noexcept { releaseLargePageRoom(block, bytes); }
    };
    std::vector<std::unique_ptr<char16_t[], Release>> blocks;
    QChar* next = nullptr;
    qsizetype left = 0;
};

template <typename Record>
std::optional<Record> unpack(QByteArrayView packed, TextPool& pool, TextBlocks& blocks);
template <>
std::optional<CardFacts> unpack<CardFacts>(QByteArrayView packed, TextPool& pool, TextBlocks& blocks);

} // namespace RowPack
