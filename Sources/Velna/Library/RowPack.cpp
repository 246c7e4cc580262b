/*
 * Turns a CardFacts into a flat run of bytes and back. Writer puts down a form and a version byte,
 * then the fields with no names or tags between them, so pack and unpack must list the same fields
 * in the same order. On the way back card ids are copied into TextBlocks, while note and deck ids
 * go through TextPool, which makes one string per distinct text. Reader holds on to its first
 * failure, so unpack reads straight through and checks once at the end.
 */
#include "RowPack.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace {
// Bumped whenever a packed form changes: older entries then read as nothing.
constexpr char cardForm = 'C';
constexpr char formVersion = 2;

class Writer {
public:
    explicit Writer(char form) {
        out.reserve(256);
        out.append(form);
        out.append(formVersion);
    }
    // The raw bytes of the value at its own width: giving a field another type changes the packed
    // form and calls for a new formVersion.
    template <typename Number> void number(Number value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Ids are ASCII: one byte a character where that holds.
    void text(const QString& s) {
        // An id of 36 ASCII characters takes 1 + 4 + 36 = 41 bytes; with one character above 0xFF
        // it would take 1 + 4 + 72 = 77. An empty text counts as narrow.
        const bool narrow = std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x100; });
        number(char(narrow));
        number(qint32(s.size()));
        if (narrow)
            out.append(s.toLatin1());
        else
            out.append(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
    }
    void text(const std::optional<QString>& s) {
        number(char(s.has_value()));
        if (s) text(*s);
    }
    void real(const std::optional<double>& x) {
        number(char(x.has_value()));
        if (x) number(*x);
    }
    QByteArray out;
};

class Reader {
public:
    Reader(QByteArrayView in, char form) : p(in.data()), end(in.data() + in.size()) {
        char f = 0, v = 0;
        // Input shorter than two bytes, or of another form or version, leaves ok false, and every
        // later read then refuses.
        ok = number(f) && number(v) && f == form && v == formVersion;
    }
    template <typename Number> bool number(Number& value) {
        if (!ok || end - p < qsizetype(sizeof value)) return ok = false;
        std::memcpy(&value, p, sizeof value);
        p += sizeof value;
        return true;
    }
    // A text's bytes as packed (UTF-16 or, when narrow, Latin-1), checked against what is left.
    bool packed(std::string_view& bytes, bool& narrow) {
        char isNarrow = 0;
        qint32 size = 0;
        if (!number(isNarrow) || !number(size) || size < 0) return ok = false;
        const qsizetype width = isNarrow ? 1 : qsizetype(sizeof(QChar));
        // Dividing what is left keeps a corrupt size from running past the end: with 5 bytes left
        // and wide text, 5 / 2 = 2, so a size of 3 is refused.
        if ((end - p) / width < size) return ok = false;
        narrow = isNarrow;
        bytes = std::string_view(p, size_t(size * width));
        p += size * width;
        return true;
    }
    bool text(QString& s) {
        std::string_view bytes;
        bool narrow = false;
        if (!packed(bytes, narrow)) return false;
        if (narrow) {
            s = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
        } else {
            s = QString(qsizetype(bytes.size() / sizeof(QChar)), Qt::Uninitialized);
            std::memcpy(s.data(), bytes.data(), bytes.size());
        }
        return true;
    }
    bool text(std::optional<QString>& s, RowPack::TextPool* pool = nullptr) {
        char has = 0;
        if (!number(has)) return false;
        // Absent leaves s as it was, so callers pass an empty optional.
        if (!has) return true;
        if (!pool) return text(s.emplace());
        std::string_view bytes;
        bool narrow = false;
        if (!packed(bytes, narrow)) return false;
        s = pool->text(bytes, narrow);
        return true;
    }
    // Into the blocks, for a text that is never absent.
    bool text(QString& s, RowPack::TextBlocks& blocks) {
        std::string_view bytes;
        bool narrow = false;
        if (!packed(bytes, narrow)) return false;
        s = blocks.text(bytes, narrow);
        return true;
    }
    bool real(std::optional<double>& x) {
        char has = 0;
        if (!number(has)) return false;
        if (!has) return true;
        x.emplace();
        return number(*x);
    }
    // Bytes left over count as failure too, not only bytes missing.
    bool done() const { return ok && p == end; }

    bool ok = true;

private:
    const char* p;
    const char* end;
};
} // namespace

QByteArray RowPack::pack(const CardFacts& card) {
    Writer w(cardForm);
    w.text(card.id);
    w.text(card.noteId);
    w.text(card.deckId);
    w.number(card.due);
    w.number(card.createdAt);
    w.real(card.deletedAt);
    w.number(card.state);
    w.number(card.rest);
    return w.out;
}

// Compares the text itself after the hash, so two texts whose hashes collide never share a slot.
bool RowPack::TextPool::holds(const Slot& slot, size_t hash, std::string_view packed, bool narrow) const {
    if (slot.hash != hash) return false;
    const QString& text = slot.text;
    if (narrow)
        return text.size() == qsizetype(packed.size()) &&
               QLatin1StringView(packed.data(), qsizetype(packed.size())) == text;
    return text.size() * qsizetype(sizeof(QChar)) == qsizetype(packed.size()) &&
           std::memcmp(text.constData(), packed.data(), packed.size()) == 0;
}

void RowPack::TextPool::grow() {
    // 1024 slots at first, then doubled: the size stays a power of two, which the mask needs.
    std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(std::max<size_t>(1024, slots.size() * 2)));
    const size_t mask = slots.size() - 1;
    for (Slot& slot : old)
        if (slot.hash) {
            size_t at = slot.hash & mask;
            // The old texts are all distinct, so finding a free slot is enough and no text is
            // compared.
            while (slots[at].hash)
                at = (at + 1) & mask;
            slots[at] = std::move(slot);
        }
    for (size_t& r : recent)
        r = slots.size(); // none: the slots moved
}

// The reference points into slots and holds only until a later call grows the table; callers copy
// the string at once.
const QString& RowPack::TextPool::text(std::string_view packed, bool narrow) {
    if (slots.empty()) grow();
    // Narrow and wide texts are hashed apart: alike bytes are different texts. The top bit keeps it from 0.
    const size_t hash =
        qHashBits(packed.data(), packed.size(), narrow ? 1 : 2) | (size_t(1) << (sizeof(size_t) * 8 - 1));
    for (const size_t r : recent)
        if (r < slots.size() && holds(slots[r], hash, packed, narrow)) return slots[r].text;
    // Kept at most half full, so the probe below always meets a free slot and ends. With 1024
    // slots, the check passes at 511 used (1024) and grows at 512 (1026). It has to come before
    // the mask and position are worked out.
    if ((used + 1) * 2 > slots.size()) grow();
    const size_t mask = slots.size() - 1;
    size_t at = hash & mask;
    while (slots[at].hash && !holds(slots[at], hash, packed, narrow))
        at = (at + 1) & mask;
    // Overwrites the older of the two entries, so a note id and a deck id looked up in turn both
    // stay remembered.
    recent[nextRecent++ % std::size(recent)] = at;
    Slot& slot = slots[at];
    if (slot.hash) return slot.text;
    slot.hash = hash;
    ++used;
    if (narrow) {
        slot.text = QString::fromLatin1(packed.data(), qsizetype(packed.size()));
    } else {
        slot.text = QString(qsizetype(packed.size() / sizeof(QChar)), Qt::Uninitialized);
        std::memcpy(slot.text.data(), packed.data(), packed.size());
    }
    return slot.text;
}

QString RowPack::TextBlocks::text(std::string_view packed, bool narrow) {
    const qsizetype size = qsizetype(narrow ? packed.size() : packed.size() / sizeof(QChar));
    // Whatever remains of the current block is given up, since a text must lie in one piece. The
    // sizes count characters: 8192 (16 KiB) for the first block, 1048576 (2 MiB) after it.
    if (size > left) {
        // The first block of a few small pages; the later ones as large as a large page.
        const qsizetype blockSize = blocks.empty() ? qsizetype(1) << 13 : qsizetype(1) << 20;
        // A text longer than a block has one of its own. Left unwritten until each text is copied in.
        const qsizetype made = std::max(size, blockSize);
        const size_t bytes = size_t(made) * sizeof(char16_t);
        blocks.emplace_back(static_cast<char16_t*>(largePageRoom(bytes)), Release{bytes});
        next = reinterpret_cast<QChar*>(blocks.back().get());
        left = made;
    }
    QChar* at = next;
    if (narrow) {
        for (qsizetype i = 0; i < size; ++i)
            at[i] = QChar(uchar(packed[size_t(i)]));
    } else {
        std::memcpy(static_cast<void*>(at), packed.data(), size_t(size) * sizeof(QChar));
    }
    next += size;
    left -= size;
    // No copy is made, and no terminator follows the text: the next one starts right behind it.
    return QString::fromRawData(at, size);
}

template <>
std::optional<CardFacts> RowPack::unpack<CardFacts>(QByteArrayView packed, TextPool& pool,
                                                    TextBlocks& blocks) {
    Reader r(packed, cardForm);
    CardFacts card;
    // Read by its own width, so it must be as wide as what pack wrote for card.rest.
    quint64 rest = 0;
    r.text(card.id, blocks);
    r.text(card.noteId, &pool);
    r.text(card.deckId, &pool);
    r.number(card.due);
    r.number(card.createdAt);
    r.real(card.deletedAt);
    r.number(card.state);
    r.number(rest);
    // One check covers all the reads above. Texts a failed row already took stay in the pool and
    // the blocks.
    if (!r.done()) return std::nullopt;
    card.rest = rest;
    return card;
}
