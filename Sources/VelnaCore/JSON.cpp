#include "JSON.h"

#include <QHash>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool isSurrogate(char16_t u) {
    return (u & 0xF800) == 0xD800;
}

const char16_t* unitsOf(const QString& s) {
    return reinterpret_cast<const char16_t*>(s.constData());
}

// Below U+0300 every character is its own NFC form and none combines with a neighbour, so two such texts
// are canonically equivalent only when their units are equal.
bool allBelowCombining(const QString& s) {
    const char16_t* p = unitsOf(s);
    const char16_t* end = p + s.size();
    char16_t high = 0;
    for (; p < end; ++p)
        high |= *p >= 0x300 ? 1 : 0;
    return high == 0;
}

const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode error = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(error);
        return U_SUCCESS(error) ? n : nullptr;
    }();
    return instance;
}

icu::UnicodeString aliasOf(const QString& s) {
    return icu::UnicodeString(false, unitsOf(s), int32_t(s.size()));
}

icu::UnicodeString nfcOf(const icu::UnicodeString& s, UErrorCode& error) {
    if (nfc()->isNormalized(s, error)) return s;
    return nfc()->normalize(s, error);
}

// The slow half of sameText: the texts differ in their units and at least one reaches U+0300.
bool equivalentByNFC(const QString& a, const QString& b) {
    if (!nfc()) return false;
    UErrorCode error = U_ZERO_ERROR;
    const icu::UnicodeString na = nfcOf(aliasOf(a), error);
    const icu::UnicodeString nb = nfcOf(aliasOf(b), error);
    return U_SUCCESS(error) && na == nb;
}

// A form of the key under which canonically equivalent keys hash alike.
QString canonicalKey(const QString& key) {
    if (allBelowCombining(key) || !nfc()) return key;
    UErrorCode error = U_ZERO_ERROR;
    const icu::UnicodeString n = nfcOf(aliasOf(key), error);
    if (U_FAILURE(error)) return key;
    return QString(reinterpret_cast<const QChar*>(n.getBuffer()), n.length());
}

// The first pair whose key is canonically equivalent to the key, or -1. With plainKeys the caller knows every
// key of the pairs is below U+0300, so for a plain key the unit comparison decides.
qsizetype indexOfKey(const JSONObject::Pair* pairs, qsizetype count, const QString& key,
                     bool plainKeys = false) {
    for (qsizetype i = 0; i < count; ++i)
        if (pairs[i].first == key) return i;
    // Keys are unique by equivalence, so a pair found only by equivalence is still the first that matches.
    const bool plain = allBelowCombining(key);
    if (plain && plainKeys) return -1;
    for (qsizetype i = 0; i < count; ++i) {
        const QString& k = pairs[i].first;
        if (plain && allBelowCombining(k)) continue;
        if (equivalentByNFC(k, key)) return i;
    }
    return -1;
}

qsizetype indexOfKey(const QList<JSONObject::Pair>& pairs, const QString& key) {
    return indexOfKey(pairs.constData(), pairs.size(), key);
}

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

// The text of a number into buffer (at least 32 chars); gives its length.
qsizetype formatNumber(double x, char* buffer) {
    if (!std::isfinite(x)) {
        std::memcpy(buffer, "null", 4);
        return 4;
    }
    if (x == 0) { // -0 too
        buffer[0] = '0';
        return 1;
    }
    char* const last = buffer + 32;
    std::to_chars_result r;
    const double magnitude = std::fabs(x);
    if (std::round(x) == x && magnitude < 1e21) {
        if (magnitude < 9e18)
            r = std::to_chars(buffer, last, static_cast<long long>(x));
        else
            r = std::to_chars(buffer, last, x, std::chars_format::fixed);
    } else if (magnitude >= 0.0001 && magnitude < 1e21) {
        r = std::to_chars(buffer, last, x, std::chars_format::fixed);
    } else {
        r = std::to_chars(buffer, last, x, std::chars_format::scientific);
    }
    char* end = r.ptr;
    if (end - buffer >= 2 && end[-2] == '.' && end[-1] == '0') end -= 2;
    return end - buffer;
}

const char hexDigits[] = "0123456789abcdef";

// Moves past units that both the parser and the writer copy as they are: anything but a quotation mark, a
// backslash or a surrogate, and for the writer also a control character.
template <bool stopAtControls> const char16_t* skipOrdinary(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(0x22);
    const __m128i backslash = _mm_set1_epi16(0x5C);
    const __m128i surrogateMask = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(x, quote), _mm_cmpeq_epi16(x, backslash));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_and_si128(x, surrogateMask), surrogate));
        if constexpr (stopAtControls)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_subs_epu16(x, lastControl), zero));
        const unsigned bits = unsigned(_mm_movemask_epi8(hit));
        if (bits) return p + std::countr_zero(bits) / 2;
        p += 8;
    }
#endif
    for (; p < end; ++p) {
        const char16_t u = *p;
        if (u == u'"' || u == u'\\' || isSurrogate(u) || (stopAtControls && u < 0x20)) break;
    }
    return p;
}

} // namespace

bool sameText(const QString& a, const QString& b) {
    if (a == b) return true;
    if (allBelowCombining(a) && allBelowCombining(b)) return false;
    return equivalentByNFC(a, b);
}

// MARK: - Parser

class JSONParser {
public:
    explicit JSONParser(const QString& text) : p(unitsOf(text)), end(p + text.size()) {}

    std::optional<JSON> parseWhole() {
        JSON result;
        if (!value(result)) return std::nullopt;
        skipWhitespace();
        if (p != end) return std::nullopt;
        return result;
    }

private:
    // Past this many pairs, repeated keys are found through a hash: hostile input must not make parsing
    // quadratic.
    static constexpr qsizetype linearKeyLimit = 16;
    // Short texts seen before on this thread (keys, node types) are shared rather than allocated again.
    static constexpr qsizetype internMaxLength = 24;
    static constexpr size_t internSlots = 256;

    const char16_t* p;
    const char16_t* end;
    int depth = 0;
    std::u16string scratch;
    // Elements and pairs of the containers being read, innermost last; each container takes its own tail.
    std::vector<JSON> items;
    std::vector<JSONObject::Pair> pairs;

    void skipWhitespace() {
        while (p < end && (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r'))
            ++p;
    }

    bool value(JSON& out) {
        skipWhitespace();
        if (p >= end) return false;
        switch (*p) {
        case u'"': {
            QString s;
            if (!string(s)) return false;
            out = JSON(std::move(s));
            return true;
        }
        case u'[':
            return array(out);
        case u'{':
            return object(out);
        case u't':
            return literal(u"true", 4, JSON(true), out);
        case u'f':
            return literal(u"false", 5, JSON(false), out);
        case u'n':
            return literal(u"null", 4, JSON(), out);
        default:
            return number(out);
        }
    }

    bool literal(const char16_t* word, qsizetype length, const JSON& result, JSON& out) {
        if (end - p < length) return false;
        for (qsizetype i = 0; i < length; ++i)
            if (p[i] != word[i]) return false;
        p += length;
        out = result;
        return true;
    }

    static bool isDigit(char16_t u) { return u >= u'0' && u <= u'9'; }
    static bool isNumberUnit(char16_t u) {
        return isDigit(u) || u == u'+' || u == u'-' || u == u'.' || u == u'e' || u == u'E';
    }

    // The decimal syntax of the C library's strtod, without hexadecimal, infinities and NaN. std::from_chars
    // does the rounding (it never looks at the locale); it refuses a leading plus, so that is checked here.
    bool number(JSON& out) {
        const char16_t* start = p;
        while (p < end && isNumberUnit(*p))
            ++p;
        const char16_t* stop = p;

        const char16_t* q = start;
        bool negative = false;
        if (q < stop && (*q == u'+' || *q == u'-')) negative = *q++ == u'-';
        const char16_t* mantissa = q;
        const char16_t* intStart = q;
        while (q < stop && isDigit(*q))
            ++q;
        const char16_t* intEnd = q;
        const char16_t* fracStart = q;
        const char16_t* fracEnd = q;
        if (q < stop && *q == u'.') {
            fracStart = ++q;
            while (q < stop && isDigit(*q))
                ++q;
            fracEnd = q;
        }
        if (intStart == intEnd && fracStart == fracEnd) return false;
        long long exponent = 0;
        if (q < stop && (*q == u'e' || *q == u'E')) {
            ++q;
            bool negativeExponent = false;
            if (q < stop && (*q == u'+' || *q == u'-')) negativeExponent = *q++ == u'-';
            const char16_t* expStart = q;
            for (; q < stop && isDigit(*q); ++q)
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (*q - u'0');
            if (q == expStart) return false;
            if (negativeExponent) exponent = -exponent;
        }
        if (q != stop) return false;

        char small[64];
        std::string large;
        char* text = small;
        const qsizetype length = (negative ? 1 : 0) + (stop - mantissa);
        if (length > qsizetype(sizeof small)) {
            large.resize(size_t(length));
            text = large.data();
        }
        char* w = text;
        if (negative) *w++ = '-';
        for (const char16_t* c = mantissa; c < stop; ++c)
            *w++ = char(*c);

        double x = 0;
        const auto r = std::from_chars(text, w, x, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            x = outOfRange(intStart, intEnd, fracStart, fracEnd, exponent);
            if (negative) x = -x;
        } else if (r.ec != std::errc() || r.ptr != w) {
            return false;
        }
        out = JSON(x);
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

    static int hexValue(char16_t u) {
        if (u >= u'0' && u <= u'9') return u - u'0';
        if (u >= u'a' && u <= u'f') return u - u'a' + 10;
        if (u >= u'A' && u <= u'F') return u - u'A' + 10;
        return -1;
    }

    QString intern(const char16_t* begin, qsizetype length) {
        if (length > internMaxLength) return QString(reinterpret_cast<const QChar*>(begin), length);
        size_t hash = size_t(length);
        for (qsizetype i = 0; i < length; ++i)
            hash = hash * 31 + begin[i];
        thread_local std::array<QString, internSlots> interned;
        QString& slot = interned[hash % internSlots];
        if (slot.size() != length || !std::equal(begin, begin + length, unitsOf(slot)))
            slot = QString(reinterpret_cast<const QChar*>(begin), length);
        return slot;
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

    bool string(QString& out) {
        ++p; // the opening quotation mark
        const char16_t* start = p;
        bool loneSurrogate = false;
        scanPlain(loneSurrogate);
        if (p >= end) return false;
        if (*p == u'"') {
            out = loneSurrogate ? QString(reinterpret_cast<const QChar*>(start), p - start)
                                : intern(start, p - start);
            ++p;
            if (loneSurrogate) repairSurrogates(out);
            return true;
        }

        // Escapes present: collect the units. A pair may now be split between an escape and a unit.
        scratch.assign(start, p);
        for (;;) {
            if (p >= end) return false; // no closing quotation mark
            if (*p++ == u'"') break;
            if (p >= end) return false;
            switch (*p++) {
            case u'"':
                scratch.push_back(u'"');
                break;
            case u'/':
                scratch.push_back(u'/');
                break;
            case u'\\':
                scratch.push_back(u'\\');
                break;
            case u'b':
                scratch.push_back(u'\b');
                break;
            case u'f':
                scratch.push_back(u'\f');
                break;
            case u'n':
                scratch.push_back(u'\n');
                break;
            case u'r':
                scratch.push_back(u'\r');
                break;
            case u't':
                scratch.push_back(u'\t');
                break;
            case u'u': {
                if (end - p < 4) return false;
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(p[i]);
                    if (h < 0) return false;
                    unit = unit * 16 + h;
                }
                p += 4;
                loneSurrogate |= isSurrogate(char16_t(unit));
                scratch.push_back(char16_t(unit));
                break;
            }
            default:
                return false;
            }
            const char16_t* run = p;
            scanPlain(loneSurrogate);
            scratch.append(run, p);
        }
        out = QString(reinterpret_cast<const QChar*>(scratch.data()), qsizetype(scratch.size()));
        if (loneSurrogate) repairSurrogates(out);
        return true;
    }

    bool array(JSON& out) {
        if (++depth > JSON::maxDepth) return false;
        ++p; // [
        skipWhitespace();
        const size_t base = items.size();
        if (p < end && *p == u']') {
            ++p;
        } else {
            for (;;) {
                JSON item;
                if (!value(item)) return false;
                items.push_back(std::move(item));
                skipWhitespace();
                if (p >= end) return false;
                const char16_t u = *p++;
                if (u == u',') continue;
                if (u == u']') break;
                return false;
            }
        }
        JSONArray result;
        result.reserve(qsizetype(items.size() - base));
        std::move(items.begin() + qsizetype(base), items.end(), std::back_inserter(result));
        items.resize(base);
        --depth;
        out = JSON(std::move(result));
        return true;
    }

    bool object(JSON& out) {
        if (++depth > JSON::maxDepth) return false;
        ++p; // {
        skipWhitespace();
        const size_t base = pairs.size();
        if (p < end && *p == u'}') {
            ++p;
        } else {
            QHash<QString, qsizetype> index; // filled once the object outgrows a linear scan
            bool plainKeys = true;
            for (;;) {
                skipWhitespace();
                if (p >= end || *p != u'"') return false;
                QString key;
                if (!string(key)) return false;
                skipWhitespace();
                if (p >= end || *p != u':') return false;
                ++p;
                JSON item;
                if (!value(item)) return false;
                store(base, index, plainKeys, std::move(key), std::move(item));
                skipWhitespace();
                if (p >= end) return false;
                const char16_t u = *p++;
                if (u == u',') continue;
                if (u == u'}') break;
                return false;
            }
        }
        JSONObject result;
        result.ps.reserve(qsizetype(pairs.size() - base));
        std::move(pairs.begin() + qsizetype(base), pairs.end(), std::back_inserter(result.ps));
        pairs.resize(base);
        --depth;
        out = JSON(std::move(result));
        return true;
    }

    // The key setter's rule: a repeated key keeps its first position and takes the later value.
    void store(size_t base, QHash<QString, qsizetype>& index, bool& plainKeys, QString&& key, JSON&& item) {
        JSONObject::Pair* own = pairs.data() + base;
        const qsizetype count = qsizetype(pairs.size() - base);
        if (count < linearKeyLimit) {
            const qsizetype at = indexOfKey(own, count, key, plainKeys);
            if (at >= 0) {
                own[at].second = std::move(item);
                return;
            }
            plainKeys = plainKeys && allBelowCombining(key);
            pairs.emplace_back(std::move(key), std::move(item));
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
        pairs.emplace_back(std::move(key), std::move(item));
    }
};

// MARK: - Writer

// Builds the text in a plain buffer: appending to a QString piece by piece costs a call per piece.
class JSONWriter {
public:
    std::u16string out;

    void value(const JSON& x) {
        switch (x.kind()) {
        case JSON::Kind::Bool:
            ascii(*x.boolean() ? "true" : "false");
            break;
        case JSON::Kind::Number:
            number(*x.number());
            break;
        case JSON::Kind::String:
            quote(*x.stringPtr());
            break;
        case JSON::Kind::Array: {
            out.push_back(u'[');
            bool first = true;
            for (const JSON& item : *x.arrayPtr()) {
                if (!first) out.push_back(u',');
                first = false;
                value(item);
            }
            out.push_back(u']');
            break;
        }
        case JSON::Kind::Object: {
            out.push_back(u'{');
            bool first = true;
            for (const auto& [key, item] : x.objectPtr()->pairs()) {
                if (!first) out.push_back(u',');
                first = false;
                quote(key);
                out.push_back(u':');
                value(item);
            }
            out.push_back(u'}');
            break;
        }
        case JSON::Kind::Null:
            ascii("null");
            break;
        }
    }

    void number(double x) {
        char buffer[32];
        const qsizetype length = formatNumber(x, buffer);
        out.append(buffer, buffer + length);
    }

    void quote(const QString& s) {
        out.push_back(u'"');
        const char16_t* p = unitsOf(s);
        const char16_t* end = p + s.size();
        const char16_t* run = p; // units not yet copied that need no escaping
        for (;; ++p) {
            p = skipOrdinary<true>(p, end);
            if (p >= end) break;
            const char16_t u = *p;
            if (isHighSurrogate(u) && p + 1 < end && isLowSurrogate(p[1])) {
                ++p;
                continue;
            }
            out.append(run, p);
            run = p + 1;
            switch (u) {
            case u'\b':
                ascii("\\b");
                break;
            case u'\t':
                ascii("\\t");
                break;
            case u'\n':
                ascii("\\n");
                break;
            case u'\f':
                ascii("\\f");
                break;
            case u'\r':
                ascii("\\r");
                break;
            case u'"':
                ascii("\\\"");
                break;
            case u'\\':
                ascii("\\\\");
                break;
            default:
                if (isSurrogate(u)) {
                    out.push_back(replacementCharacter);
                } else {
                    ascii("\\u00");
                    out.push_back(char16_t(hexDigits[u >> 4]));
                    out.push_back(char16_t(hexDigits[u & 0xF]));
                }
            }
        }
        out.append(run, end);
        out.push_back(u'"');
    }

    void appendTo(QString& into) const {
        into.append(reinterpret_cast<const QChar*>(out.data()), qsizetype(out.size()));
    }

private:
    void ascii(const char* text) {
        for (; *text; ++text)
            out.push_back(char16_t(*text));
    }
};

// MARK: - JSON

JSON::JSON(const JSONArray& a) : v(std::make_shared<const JSONArray>(a)) {}
JSON::JSON(const JSONObject& o) : v(std::make_shared<const JSONObject>(o)) {}
JSON::JSON(JSONArray&& a) : v(std::make_shared<const JSONArray>(std::move(a))) {}
JSON::JSON(JSONObject&& o) : v(std::make_shared<const JSONObject>(std::move(o))) {}

std::optional<bool> JSON::boolean() const {
    if (const bool* b = std::get_if<bool>(&v)) return *b;
    return std::nullopt;
}

std::optional<double> JSON::number() const {
    if (const double* n = std::get_if<double>(&v)) return *n;
    return std::nullopt;
}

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

const JSONArray* JSON::arrayPtr() const {
    const auto* a = std::get_if<std::shared_ptr<const JSONArray>>(&v);
    return a ? a->get() : nullptr;
}

const JSONObject* JSON::objectPtr() const {
    const auto* o = std::get_if<std::shared_ptr<const JSONObject>>(&v);
    return o ? o->get() : nullptr;
}

std::optional<JSON> JSON::operator[](const QString& key) const {
    if (const JSONObject* o = objectPtr()) return (*o)[key];
    return std::nullopt;
}

std::optional<JSON> JSON::parse(const QString& text) {
    return JSONParser(text).parseWhole();
}

QString JSON::text() const {
    QString out;
    write(out);
    return out;
}

void JSON::write(QString& into) const {
    JSONWriter writer;
    writer.value(*this);
    writer.appendTo(into);
}

QString JSON::format(double x) {
    char buffer[32];
    return QString::fromLatin1(buffer, formatNumber(x, buffer));
}

void JSON::quote(const QString& s, QString& into) {
    JSONWriter writer;
    writer.quote(s);
    writer.appendTo(into);
}

bool operator==(const JSON& a, const JSON& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSON::Kind::Bool:
        return std::get<bool>(a.v) == std::get<bool>(b.v);
    case JSON::Kind::Number:
        return std::get<double>(a.v) == std::get<double>(b.v);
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

JSONObject::JSONObject(const QList<Pair>& pairs) {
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
    return at >= 0 ? &ps[at].second : nullptr;
}

void JSONObject::set(const QString& key, const std::optional<JSON>& value) {
    const qsizetype at = indexOfKey(ps, key);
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
