#pragma once
// Texts of one parse too long to share but not long: they are packed into shared blocks of units instead of
// each taking an allocation of its own. Each text is an ordinary Qt text that counts a reference on its block
// and ends with a zero unit as Qt's own do; the block is freed when the last of them goes. Internal to the
// JSON reader.

#include <QString>

#include <algorithm>
#include <new>

namespace jsontextblock {

class TextBlocks {
public:
    // Longer texts get their own allocation, so that one kept text never holds much more than itself.
    static constexpr qsizetype longestPacked = 512;

    TextBlocks() = default;
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks() { seal(); }

    // A text of the units; unitsLeft (the units of the parse not yet read, this text's included) bounds how
    // large a new block may be.
    QString text(const char16_t* units, qsizetype length, qsizetype unitsLeft) {
        if (length > longestPacked || length < shortestPacked - 1)
            return QString(reinterpret_cast<const QChar*>(units), length);
        if (end - next < length + 1) open(length + 1, unitsLeft);
        char16_t* at = next;
        std::copy_n(units, length, at);
        at[length] = 0;
        next += length + 1;
        ++used;
        return QString(QStringPrivate(header, at, length));
    }

private:
    // A text here has at least this many units and its zero.
    static constexpr qsizetype shortestPacked = 25 + 1;
    static constexpr qsizetype firstBlock = 128, largestBlock = 4096;

    QTypedArrayData<char16_t>* header = nullptr;
    char16_t* next = nullptr;
    char16_t* end = nullptr;
    qsizetype lastSize = 0;
    int charged = 0; // references counted on the block ahead of the texts that will take them
    int used = 0;

    // Each block twice the one before, never more than the parse has left to read.
    void open(qsizetype needed, qsizetype unitsLeft) {
        seal();
        const qsizetype size =
            std::max(needed, std::min({lastSize ? lastSize * 2 : firstBlock, largestBlock, unitsLeft + 1}));
        auto [made, units] = QTypedArrayData<char16_t>::allocate(size);
        if (!made) throw std::bad_alloc();
        header = made;
        next = units;
        end = units + size;
        lastSize = size;
        // One reference for every text the block could take and one for the reader, given back when sealed.
        charged = int(size / shortestPacked) + 2;
        used = 0;
        header->ref_.storeRelaxed(charged);
    }

    // The references no text took go back; the block goes if its texts are already gone.
    void seal() {
        if (!header) return;
        const int unused = charged - used;
        if (header->ref_.fetchAndSubOrdered(unused) == unused)
            QTypedArrayData<char16_t>::deallocate(header);
        header = nullptr;
        next = end = nullptr;
    }
};

} // namespace jsontextblock
