/*
 * Compares, looks up and changes JSON values, and manages the memory block in which a parse keeps
 * its containers. An object is a list of pairs searched from the front, and its keys are unique by
 * canonical equivalence: lookups and comparisons try equal code units first and turn to ICU only
 * when a text reaches U+0300. The arena hands out segments from a chain of chunks, each with a
 * header that says what it holds, so that destroy() can later walk the chain, run the destructors
 * and free everything at once.
 */
#include "JSON.h"
#include "JSONUnits.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

using namespace jsonunits;

// Both types are built inside JSON's payload, which has the size of a QString and the alignment of
// a pointer; a larger type would write past it.
static_assert(sizeof(JSONArray) <= sizeof(QString) && sizeof(JSONObject) <= sizeof(QString));
static_assert(alignof(JSONArray) <= alignof(void*) && alignof(JSONObject) <= alignof(void*));

namespace {

// Fetched once and kept. It is null when ICU cannot supply its data, and nfcOf does not test for
// that, so its callers must check first.
const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode error = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(error);
        return U_SUCCESS(error) ? n : nullptr;
    }();
    return instance;
}

// The result borrows the text's units without copying them, so the QString must outlive it and
// stay unchanged.
icu::UnicodeString aliasOf(const QString& s) {
    return icu::UnicodeString(false, unitsOf(s), int32_t(s.size()));
}

icu::UnicodeString nfcOf(const icu::UnicodeString& s, UErrorCode& error) {
    // The check spares a normalization for texts already in NFC. ICU calls do nothing once the
    // error is set, so callers can test it once after several calls.
    if (nfc()->isNormalized(s, error)) return s;
    return nfc()->normalize(s, error);
}

// The slow half of sameText: the texts differ in their units and at least one reaches U+0300.
bool equivalentByNFC(const QString& a, const QString& b) {
    // Without a normalizer, texts that differ in their units count as different.
    if (!nfc()) return false;
    UErrorCode error = U_ZERO_ERROR;
    const icu::UnicodeString na = nfcOf(aliasOf(a), error);
    const icu::UnicodeString nb = nfcOf(aliasOf(b), error);
    return U_SUCCESS(error) && na == nb;
}

} // namespace

QString jsonunits::canonicalKey(const QString& key) {
    // NFC leaves a text wholly below U+0300 as it is. Above that, "e" followed by U+0301 becomes
    // the single unit U+00E9. If ICU fails, the key also comes back unchanged.
    if (allBelowCombining(key) || !nfc()) return key;
    UErrorCode error = U_ZERO_ERROR;
    const icu::UnicodeString n = nfcOf(aliasOf(key), error);
    if (U_FAILURE(error)) return key;
    return QString(reinterpret_cast<const QChar*>(n.getBuffer()), n.length());
}

namespace {

qsizetype indexOfKey(const JSONObject::Pairs& pairs, const QString& key) {
    return jsonunits::indexOfKey(pairs.constData(), pairs.size(), key);
}

} // namespace

bool jsonunits::allBelowCombining(const QString& s) {
    const char16_t* p = unitsOf(s);
    const char16_t* end = p + s.size();
    char16_t high = 0;
    // The whole text is read without leaving early; one unit at U+0300 or above is enough to set
    // the flag.
    for (; p < end; ++p)
        high |= *p >= 0x300 ? 1 : 0;
    return high == 0;
}

qsizetype jsonunits::indexOfKey(const JSONObject::Pair* pairs, qsizetype count, const QString& key) {
    // The cheap comparison runs over all pairs before any normalization, so a key stored with the
    // same units never costs an ICU call.
    for (qsizetype i = 0; i < count; ++i)
        if (sameUnits(pairs[i].first, key)) return i;
    // Keys are unique by equivalence, so a pair found only by equivalence is still the first that matches.
    const bool plain = allBelowCombining(key);
    for (qsizetype i = 0; i < count; ++i) {
        const QString& k = pairs[i].first;
        // Two texts below U+0300 are equivalent only when their units are equal, which the first
        // pass has ruled out. One such text alone is not enough to skip: U+00E9 still matches a
        // stored "e" with U+0301.
        if (plain && allBelowCombining(k)) continue;
        if (equivalentByNFC(k, key)) return i;
    }
    return -1;
}

bool sameText(const QString& a, const QString& b) {
    if (sameUnits(a, b)) return true;
    if (allBelowCombining(a) && allBelowCombining(b)) return false;
    return equivalentByNFC(a, b);
}

// MARK: - JSON

std::optional<QString> JSON::string() const {
    if (const QString* s = stringPtr()) return *s;
    return std::nullopt;
}

std::optional<JSONArray> JSON::array() const {
    if (const JSONArray* a = arrayPtr()) return *a;
    return std::nullopt;
}

std::optional<JSONObject> JSON::object() const {
    if (const JSONObject* o = objectPtr()) return *o;
    return std::nullopt;
}

std::optional<JSON> JSON::operator[](const QString& key) const {
    if (const JSONObject* o = objectPtr()) return (*o)[key];
    return std::nullopt;
}

bool operator==(const JSON& a, const JSON& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSON::Kind::Bool:
        return a.u.b == b.u.b;
    case JSON::Kind::Number:
        // Plain double comparison: 0 equals -0, and NaN equals nothing, itself included.
        return a.u.n == b.u.n;
    case JSON::Kind::String:
        return sameText(*a.stringPtr(), *b.stringPtr());
    case JSON::Kind::Array: {
        const JSONArray& x = *a.arrayPtr();
        const JSONArray& y = *b.arrayPtr();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i])) return false;
        return true;
    }
    case JSON::Kind::Object:
        // Pairs must also come in the same order here; sameContent is the comparison that ignores
        // it.
        return *a.objectPtr() == *b.objectPtr();
    case JSON::Kind::Null:
        return true;
    }
    return false;
}

// MARK: - JSONObject

JSONObject::JSONObject(std::initializer_list<Pair> pairs) {
    for (const Pair& pair : pairs)
        set(pair.first, pair.second);
}

JSONObject::JSONObject(const Pairs& pairs) {
    for (const Pair& pair : pairs)
        set(pair.first, pair.second);
}

QStringList JSONObject::keys() const {
    QStringList result;
    result.reserve(ps.size());
    for (const Pair& pair : ps)
        result.append(pair.first);
    return result;
}

std::optional<JSON> JSONObject::operator[](const QString& key) const {
    if (const JSON* value = find(key)) return *value;
    return std::nullopt;
}

const JSON* JSONObject::find(const QString& key) const {
    const qsizetype at = indexOfKey(ps, key);
    // The pointer leads into the pair list, so it holds only until the object is changed or
    // destroyed.
    return at >= 0 ? &ps[at].second : nullptr;
}

const JSON* JSONObject::find(QLatin1String key) const {
    // Keys are unique by equivalence, so the first pair with equal units is the one found by equivalence.
    for (const Pair& pair : ps)
        if (pair.first == key) return &pair.second;
    return find(QString(key));
}

void JSONObject::set(const QString& key, const std::optional<JSON>& value) {
    const qsizetype at = indexOfKey(ps, key);
    // An absent value removes the pair, while a JSON null is a value and is stored.
    if (value) {
        if (at >= 0)
            ps[at].second = *value;
        else
            ps.append({key, *value});
    } else if (at >= 0) {
        ps.removeAt(at);
    }
}

bool JSONObject::sameContent(const JSONObject& other) const {
    // With equal counts and unique keys, finding each pair of one side in the other is enough.
    // Nested objects are compared with ==, so their order still matters.
    if (ps.size() != other.ps.size()) return false;
    for (const Pair& pair : ps) {
        const JSON* theirs = other.find(pair.first);
        if (!theirs || !(pair.second == *theirs)) return false;
    }
    return true;
}

bool operator==(const JSONObject& a, const JSONObject& b) {
    if (a.ps.size() != b.ps.size()) return false;
    for (qsizetype i = 0; i < a.ps.size(); ++i)
        if (!sameText(a.ps[i].first, b.ps[i].first) || !(a.ps[i].second == b.ps[i].second)) return false;
    return true;
}

// MARK: - The arena a parse keeps its containers in

// A chunk holds segments one after another, each a header and then its elements.
struct JSONArena::Chunk {
    Chunk* next;
    size_t used; // bytes of segments after the chunk's header
    size_t room;
};

namespace {

// Tells destroy() how many elements follow and whether they are pairs or single values.
struct SegmentHeader {
    std::uint32_t count;
    std::uint32_t isPairs;
};

constexpr size_t chunkHeader = sizeof(JSONArena::Chunk); // three words: what follows stays aligned
constexpr size_t largestChunkRoom = size_t(1) << 20;

char* segmentsOf(JSONArena::Chunk* chunk) {
    return reinterpret_cast<char*>(chunk) + chunkHeader;
}

void startChunk(JSONArena::Chunk* chunk, size_t room) {
    chunk->next = nullptr;
    chunk->used = 0;
    chunk->room = room;
}

} // namespace

JSONArena* JSONArena::make(qsizetype textUnits) {
    // Most texts are mostly texts, and a row's arena is often kept as long as the row: a small text gets a
    // small first chunk, a large one starts at 2 KB and doubles from there.
    const size_t room = std::clamp<size_t>(size_t(textUnits) * 3, 128, 2048);
    static_assert(sizeof(JSONArena) % alignof(Chunk) == 0);
    // The arena, the first chunk's header and its room share one allocation, so the first chunk
    // must never be freed by itself.
    void* block = std::malloc(sizeof(JSONArena) + chunkHeader + room);
    if (!block) throw std::bad_alloc();
    auto* arena = new (block) JSONArena();
    arena->first = arena->last = reinterpret_cast<Chunk*>(static_cast<char*>(block) + sizeof(JSONArena));
    startChunk(arena->first, room);
    return arena;
}

// Returns raw memory for count elements. The header already counts them all, so the caller must
// construct every one before destroy() runs, and elementSize must be the size of JSON or of a
// pair, as isPairs says.
void* JSONArena::segment(qsizetype count, size_t elementSize, bool isPairs) {
    const size_t bytes = sizeof(SegmentHeader) + size_t(count) * elementSize;
    // A segment is never split; what is left of the old chunk stays unused. With 24 of 128 bytes
    // left and 72 needed, a chunk of 256 is added. Doubling stops at 1 MB, but a larger segment
    // still gets a chunk of its own size.
    if (last->room - last->used < bytes) {
        const size_t room = std::max(std::min(last->room * 2, largestChunkRoom), bytes);
        auto* chunk = static_cast<Chunk*>(std::malloc(chunkHeader + room));
        if (!chunk) throw std::bad_alloc();
        startChunk(chunk, room);
        last->next = chunk;
        last = chunk;
    }
    char* at = segmentsOf(last) + last->used;
    last->used += bytes;
    const SegmentHeader header{std::uint32_t(count), isPairs};
    std::memcpy(at, &header, sizeof header);
    return at + sizeof(SegmentHeader);
}

void JSONArena::destroy() noexcept {
    for (Chunk* chunk = first; chunk;) {
        char* at = segmentsOf(chunk);
        char* const end = at + chunk->used;
        // Each step must advance by exactly the bytes segment() reserved, or the next header would
        // be read from the wrong place.
        while (at < end) {
            SegmentHeader header;
            std::memcpy(&header, at, sizeof header);
            at += sizeof header;
            if (header.isPairs) {
                std::destroy_n(reinterpret_cast<JSONObject::Pair*>(at), header.count);
                at += header.count * sizeof(JSONObject::Pair);
            } else {
                std::destroy_n(reinterpret_cast<JSON*>(at), header.count);
                at += header.count * sizeof(JSON);
            }
        }
        // Read before the chunk that holds it is freed.
        Chunk* next = chunk->next;
        if (chunk != first) std::free(chunk);
        chunk = next;
    }
    // The arena was constructed in malloc's memory, so its destructor is called by hand; the free
    // then takes the first chunk along.
    this->~JSONArena();
    std::free(this);
}
