// Reading JSON text: one walk over the UTF-16 units by recursive descent. Values are collected on stacks kept
// per thread, and each array or object is then moved into the parse's arena (see JSONList.h).
#include "JSON.h"
#include "JSONEscapes.h"
#include "JSONStack.h"
#include "JSONTextBlock.h"
#include "JSONTexts.h"
#include "JSONUnits.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace jsonunits;

namespace {

// Every surrogate without its partner becomes U+FFFD: such a text cannot be written as Unicode.
void repairSurrogates(QString& s) {
    const qsizetype n = s.size();
    const char16_t* u = unitsOf(s);
    for (qsizetype i = 0; i < n; ++i) {
        if (!isSurrogate(u[i])) continue;
        if (isHighSurrogate(u[i]) && i + 1 < n && isLowSurrogate(u[i + 1])) {
            ++i;
            continue;
        }
        s[i] = QChar(replacementCharacter);
        u = unitsOf(s); // the write may have detached
    }
}

// The stacks a parse collects values on. Kept per thread between parses (a parse never calls out), so that a
// parse does not grow them again; trimmed after an unusually large text.
struct Stacks {
    jsonstack::Stack<JSON> items;
    jsonstack::Stack<JSONObject::Pair> pairs;
    std::vector<char16_t> scratch; // decoded units of a text with escapes
    jsontexts::ShortTexts shortTexts;
    jsontexts::RecentTexts recentTexts;

    void trim() {
        static constexpr size_t keptBytes = 1 << 20;
        items.trim(keptBytes);
        pairs.trim(keptBytes);
        if (scratch.size() * 2 > keptBytes) std::vector<char16_t>().swap(scratch);
    }
};

Stacks& stacks() {
    thread_local Stacks instance;
    return instance;
}

constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

class JSONParser {
public:
    explicit JSONParser(const QString& text)
        : p(unitsOf(text)), end(p + text.size()), textStart(p), kept(stacks()), items(kept.items), pairs(kept.pairs),
          scratch(kept.scratch), shortTexts(kept.shortTexts), recentTexts(kept.recentTexts) {}

    ~JSONParser() {
        // A failed parse leaves values behind.
        items.clear();
        pairs.clear();
        if (arena) arena->release();
        kept.trim();
    }

    std::optional<JSON> parseWhole() {
        JSON result;
        if (!value(result)) return std::nullopt;
        skipWhitespace();
        if (p != end) return std::nullopt;
        // The outermost container takes the arena's count; everything inside borrows it.
        if (arena) {
            if (result.k == JSON::Kind::Array)
                result.as<JSONArray>()->holdArena();
            else
                result.as<JSONObject>()->ps.holdArena();
            arena = nullptr;
        }
        return result;
    }

private:
    // Past this many pairs, repeated keys are found through a hash: hostile input must not make parsing
    // quadratic.
    static constexpr qsizetype linearKeyLimit = 16;

    const char16_t* p;
    const char16_t* end;
    const char16_t* const textStart;
    int depth = 0;
    Stacks& kept;
    // Elements and pairs of the containers being read, innermost last; each container takes its own tail.
    jsonstack::Stack<JSON>& items;
    jsonstack::Stack<JSONObject::Pair>& pairs;
    std::vector<char16_t>& scratch;
    jsontexts::ShortTexts& shortTexts;
    jsontexts::RecentTexts& recentTexts;
    JSONArena* arena = nullptr; // made with the first container that has elements
    jsontextblock::TextBlocks textBlocks;

    static bool isWhitespace(char16_t u) { return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r'; }

    void skipWhitespace() {
        while (p < end && isWhitespace(*p))
            ++p;
    }

    // The unit ahead once whitespace is skipped, or 0 at the end. Rows and bodies are written compact, so the
    // unit at hand is nearly always the one wanted.
    char16_t ahead() {
        if (p<end&& * p> u' ') return *p;
        skipWhitespace();
        return p < end ? *p : 0;
    }

    // out is null; the payload is built in place.
    template <class T> static T& emplace(JSON& out, JSON::Kind kind) {
        out.k = kind;
        return *new (out.u.bytes) T();
    }

    static void setNumber(JSON& out, double x) {
        out.k = JSON::Kind::Number;
        out.u.n = x;
    }

    bool value(JSON& out) {
        switch (ahead()) {
        case u'"':
            return text<false>(emplace<QString>(out, JSON::Kind::String), nullptr);
        case u'[':
            return array(out);
        case u'{':
            return object(out);
        case u't':
            return literal(u"true", 4, JSON::Kind::Bool, true, out);
        case u'f':
            return literal(u"false", 5, JSON::Kind::Bool, false, out);
        case u'n':
            return literal(u"null", 4, JSON::Kind::Null, false, out);
        default:
            return number(out);
        }
    }

    bool literal(const char16_t* word, qsizetype length, JSON::Kind kind, bool truth, JSON& out) {
        if (end - p < length || std::memcmp(p, word, size_t(length) * 2) != 0) return false;
        p += length;
        out.k = kind;
        out.u.b = truth;
        return true;
    }

    static bool isDigit(char16_t u) { return char16_t(u - u'0') <= 9; }
    static bool isNumberUnit(char16_t u) {
        return isDigit(u) || u == u'+' || u == u'-' || u == u'.' || u == u'e' || u == u'E';
    }

    // The decimal syntax of the C library's strtod, without hexadecimal, infinities and NaN, over the longest
    // run of number units. Up to 19 significant digits are gathered on the way; when they and the power of
    // ten are both exact doubles one division or multiplication gives the nearest double, otherwise
    // std::from_chars does the rounding (it never looks at the locale).
    bool number(JSON& out) {
        const char16_t* q = p;
        bool negative = false;
        if (q < end && (*q == u'+' || *q == u'-')) negative = *q++ == u'-';
        const char16_t* const mantissa = q;

        std::uint64_t digits = 0;
        int significant = 0;
        long long scale = 0; // the value is digits times ten to this
        bool inexact = false;
        const char16_t* const intStart = q;
        q = gatherDigits(q, digits, significant, inexact, scale, 0);
        const char16_t* const intEnd = q;
        const char16_t* fracStart = q;
        const char16_t* fracEnd = q;
        if (q < end && *q == u'.') {
            fracStart = q + 1;
            q = fracEnd = gatherDigits(fracStart, digits, significant, inexact, scale, -1);
        }
        if (intStart == intEnd && fracStart == fracEnd) return false;
        long long exponent = 0;
        if (q < end && (*q == u'e' || *q == u'E')) {
            ++q;
            bool negativeExponent = false;
            if (q < end && (*q == u'+' || *q == u'-')) negativeExponent = *q++ == u'-';
            const char16_t* expStart = q;
            for (; q < end && isDigit(*q); ++q)
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (*q - u'0');
            if (q == expStart) return false;
            if (negativeExponent) exponent = -exponent;
        }
        if (q < end && isNumberUnit(*q)) return false; // the run goes on: 1.2.3, 1-2, 1e2e3
        p = q;

        scale += exponent;
        double x;
        if (digits == 0 && !inexact) {
            x = 0;
        } else if (!inexact && digits <= (std::uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            x = scale < 0 ? double(digits) / exactPowersOfTen[-scale]
                          : double(digits) * exactPowersOfTen[scale];
        } else {
            return slowNumber(negative, mantissa, intStart, intEnd, fracStart, fracEnd, exponent, out);
        }
        setNumber(out, negative ? -x : x);
        return true;
    }

    // Four decimal digits at q as a number, or -1 when any of the four units is not a digit.
    static int fourDigits(const char16_t* q) {
        std::uint64_t units;
        std::memcpy(&units, q, sizeof units);
        const std::uint64_t x = units ^ 0x0030003000300030ull; // a digit's unit becomes its value
        if ((x | (x + 0x0006000600060006ull)) & 0xFFF0FFF0FFF0FFF0ull) return -1;
        const std::uint64_t pairs = x * 10 + (x >> 16); // the first and third unit now hold two digits each
        return int((pairs & 0xFFFF) * 100 + (pairs >> 32 & 0xFFFF));
    }

    // Moves past a run of digits, gathering up to 19 significant ones (more make the value inexact); each
    // digit gathered moves scale by scaleStep. Once a significant digit is in, four are read at a time.
    const char16_t* gatherDigits(const char16_t* q, std::uint64_t& digits, int& significant, bool& inexact,
                                 long long& scale, int scaleStep) const {
        for (;;) {
            if (significant > 0 && significant <= 15 && end - q >= 4) {
                if (const int four = fourDigits(q); four >= 0) {
                    digits = digits * 10000 + unsigned(four);
                    significant += 4;
                    scale += 4 * scaleStep;
                    q += 4;
                    continue;
                }
            }
            if (q >= end || !isDigit(*q)) return q;
            if (significant < 19) {
                digits = digits * 10 + unsigned(*q - u'0');
                significant += digits != 0;
                scale += scaleStep;
            } else {
                inexact = true;
            }
            ++q;
        }
    }

    bool slowNumber(bool negative, const char16_t* mantissa, const char16_t* intStart, const char16_t* intEnd,
                    const char16_t* fracStart, const char16_t* fracEnd, long long exponent, JSON& out) {
        char small[64];
        std::string large;
        char* text = small;
        const qsizetype length = (negative ? 1 : 0) + (p - mantissa);
        if (length > qsizetype(sizeof small)) {
            large.resize(size_t(length));
            text = large.data();
        }
        char* w = text;
        if (negative) *w++ = '-';
        for (const char16_t* c = mantissa; c < p; ++c)
            *w++ = char(*c);

        double x = 0;
        const auto r = std::from_chars(text, w, x, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            x = outOfRange(intStart, intEnd, fracStart, fracEnd, exponent);
            if (negative) x = -x;
        } else if (r.ec != std::errc() || r.ptr != w) {
            return false;
        }
        setNumber(out, x);
        return true;
    }

    // Like strtod: too large gives an infinity, too small to tell from zero gives zero.
    static double outOfRange(const char16_t* intStart, const char16_t* intEnd, const char16_t* fracStart,
                             const char16_t* fracEnd, long long exponent) {
        while (intStart < intEnd && *intStart == u'0')
            ++intStart;
        long long scale;
        if (intStart < intEnd) {
            scale = (intEnd - intStart) - 1 + exponent;
        } else {
            const char16_t* f = fracStart;
            while (f < fracEnd && *f == u'0')
                ++f;
            if (f == fracEnd) return 0;
            scale = -(f - fracStart + 1) + exponent;
        }
        return scale > 0 ? HUGE_VAL : 0.0;
    }

    // Moves past units that need no attention: ends at a quotation mark, a backslash or the end. Notes a
    // surrogate without its partner.
    void scanPlain(bool& loneSurrogate) {
        const char16_t* q = p;
        for (;;) {
            q = skipOrdinary<false>(q, end);
            if (q >= end || *q == u'"' || *q == u'\\') break;
            if (isHighSurrogate(*q) && q + 1 < end && isLowSurrogate(q[1])) {
                q += 2;
            } else {
                loneSurrogate = true;
                ++q;
            }
        }
        p = q;
    }

    // A key also tells whether all its units are below U+0300.
    template <bool isKey> bool text(QString& out, bool* plain) {
        ++p; // the opening quotation mark
        if (const qsizetype length = recentTexts.match(p, end, out, plain); length >= 0) {
            p += length + 1;
            return true;
        }
        const char16_t* start = p;
        bool loneSurrogate = false;
        scanPlain(loneSurrogate);
        if (p >= end) return false;
        if (*p == u'"') {
            const qsizetype length = p - start;
            ++p;
            if (length == 0) {
                out = QString(QStringPrivate(nullptr, const_cast<char16_t*>(u""), 0)); // empty, not null
                if (plain) *plain = true;
                return true;
            }
            if (!loneSurrogate && length <= jsontexts::maxLength) {
                bool plainUnits = true;
                out = shortTexts.text(start, length, isKey, &plainUnits);
                recentTexts.remember(out, plainUnits);
                if (plain) *plain = plainUnits;
                return true;
            }
            out = textBlocks.text(start, length, end - start);
            if (loneSurrogate) repairSurrogates(out);
            if constexpr (isKey) *plain = allBelowCombining(out);
            return true;
        }

        // Escapes present: decode the rest in one pass.
        const jsonescapes::Decoded decoded = jsonescapes::decode(start, p, end, scratch, loneSurrogate);
        if (!decoded.next) return false;
        p = decoded.next;
        out = textBlocks.text(scratch.data(), decoded.length, end - start);
        if (decoded.loneSurrogate) repairSurrogates(out);
        if constexpr (isKey) *plain = allBelowCombining(out);
        return true;
    }

    bool array(JSON& out) {
        if (++depth > JSON::maxDepth) return false;
        ++p; // [
        const qsizetype base = items.size();
        if (ahead() == u']') {
            ++p;
        } else {
            for (;;) {
                JSON item;
                if (!value(item)) return false;
                items.push(std::move(item));
                const char16_t u = ahead();
                if (u == u',') {
                    ++p;
                    continue;
                }
                if (u != u']') return false;
                ++p;
                break;
            }
        }
        finish(out, items, base);
        --depth;
        return true;
    }

    bool object(JSON& out) {
        if (++depth > JSON::maxDepth) return false;
        ++p; // {
        const qsizetype base = pairs.size();
        if (ahead() == u'}') {
            ++p;
        } else {
            QHash<QString, qsizetype> index; // filled once the object outgrows a linear scan
            bool plainKeys = true;
            KeyMarks marks;
            for (;;) {
                if (ahead() != u'"') return false;
                QString name;
                bool plainName = true;
                if (!text<true>(name, &plainName)) return false;
                if (ahead() != u':') return false;
                ++p;
                JSON item;
                if (!value(item)) return false;
                store(base, index, plainKeys, marks, plainName, std::move(name), std::move(item));
                const char16_t u = ahead();
                if (u == u',') {
                    ++p;
                    continue;
                }
                if (u != u'}') return false;
                ++p;
                break;
            }
        }
        finish(out, pairs, base);
        --depth;
        return true;
    }

    // Builds the container from the tail of the stack: its elements move into the arena, and the value
    // borrows them there.
    template <class Element> void finish(JSON& out, jsonstack::Stack<Element>& stack, qsizetype base) {
        constexpr bool isArray = std::is_same_v<Element, JSON>;
        using List = JSONList<Element>;
        List* list;
        if constexpr (isArray)
            list = &emplace<JSONArray>(out, JSON::Kind::Array);
        else
            list = &emplace<JSONObject>(out, JSON::Kind::Object).ps;
        const qsizetype count = stack.size() - base;
        if (count == 0) return;
        if (!arena) arena = JSONArena::make(end - textStart);
        auto* room = static_cast<Element*>(arena->segment(count, sizeof(Element), !isArray));
        stack.moveInto(base, room);
        list->borrow(arena, room, count);
    }

    // Keys shared through the short-text table are one text per spelling, so two of them are the same key
    // only when they are the same text.
    static bool sameKey(const QString& a, const QString& b) {
        if (a.constData() == b.constData()) return a.size() == b.size();
        if (!a.data_ptr().isMutable() && !b.data_ptr().isMutable()) return false;
        return sameUnits(a, b);
    }

    // One bit per shared key of an object, picked by where its units live: while every key so far is shared
    // and below U+0300, a key whose bit is clear is surely new, without comparing it with the others.
    struct KeyMarks {
        std::uint64_t bits = 0;
        bool allShared = true;
    };

    static std::uint64_t markOf(const QString& key) {
        return std::uint64_t(1) << ((reinterpret_cast<std::uintptr_t>(key.constData()) *
                                     0x9E3779B97F4A7C15ull) >>
                                    58);
    }

    // The key setter's rule: a repeated key keeps its first position and takes the later value.
    [[gnu::always_inline]] void store(qsizetype base, QHash<QString, qsizetype>& index, bool& plainKeys,
                                      KeyMarks& marks, bool plainKey, QString&& key, JSON&& item) {
        if (plainKey && plainKeys && marks.allShared && !key.data_ptr().isMutable() && !key.isEmpty()) {
            const std::uint64_t mark = markOf(key);
            if (!(marks.bits & mark) && pairs.size() - base < linearKeyLimit) {
                marks.bits |= mark;
                pairs.emplace(std::move(key), std::move(item));
                return;
            }
        }
        storeComparing(base, index, plainKeys, marks, plainKey, std::move(key), std::move(item));
    }

    [[gnu::noinline]] void storeComparing(qsizetype base, QHash<QString, qsizetype>& index, bool& plainKeys,
                                          KeyMarks& marks, bool plainKey, QString&& key, JSON&& item) {
        if (plainKey && !key.data_ptr().isMutable() && !key.isEmpty())
            marks.bits |= markOf(key);
        else
            marks.allShared = false;
        JSONObject::Pair* own = pairs.data() + base;
        const qsizetype count = pairs.size() - base;
        if (count < linearKeyLimit) {
            qsizetype at = -1;
            for (qsizetype i = 0; i < count && at < 0; ++i)
                if (sameKey(own[i].first, key)) at = i;
            // Texts below U+0300 are equivalent only when their units are equal.
            if (at < 0 && !(plainKeys && plainKey)) at = indexOfKey(own, count, key);
            if (at >= 0) {
                own[at].second = std::move(item);
                return;
            }
            plainKeys = plainKeys && plainKey;
            pairs.emplace(std::move(key), std::move(item));
            return;
        }
        if (index.isEmpty())
            for (qsizetype i = 0; i < count; ++i)
                index.insert(canonicalKey(own[i].first), i);
        const QString canonical = canonicalKey(key);
        const auto found = index.constFind(canonical);
        if (found != index.constEnd()) {
            own[*found].second = std::move(item);
            return;
        }
        index.insert(canonical, count);
        pairs.emplace(std::move(key), std::move(item));
    }
};

std::optional<JSON> JSON::parse(const QString& text) {
    return JSONParser(text).parseWhole();
}
