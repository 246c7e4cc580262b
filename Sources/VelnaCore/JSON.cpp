#include "JSON.h"

#include <QHash>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <string>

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
    return reinterpret_cast<const char16_t*>(s.utf16());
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

qsizetype indexOfKey(const QList<JSONObject::Pair>& pairs, const QString& key) {
    for (qsizetype i = 0; i < pairs.size(); ++i)
        if (pairs[i].first == key) return i;
    // Keys are unique by equivalence, so a pair found only by equivalence is still the first that matches.
    const bool plain = allBelowCombining(key);
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const QString& k = pairs[i].first;
        if (plain && allBelowCombining(k)) continue;
        if (equivalentByNFC(k, key)) return i;
    }
    return -1;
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

void appendLatin1(QString& into, const char* begin, const char* end) {
    into.append(QLatin1String(begin, qsizetype(end - begin)));
}

void appendNumber(double x, QString& into) {
    if (!std::isfinite(x)) {
        into.append(QLatin1String("null"));
        return;
    }
    if (x == 0) { // -0 too
        into.append(QLatin1Char('0'));
        return;
    }
    char buffer[64];
    std::to_chars_result r;
    const double magnitude = std::fabs(x);
    if (std::round(x) == x && magnitude < 1e21) {
        if (magnitude < 9e18)
            r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(x));
        else
            r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    } else if (magnitude >= 0.0001 && magnitude < 1e21) {
        r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    } else {
        r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    }
    char* end = r.ptr;
    if (end - buffer >= 2 && end[-2] == '.' && end[-1] == '0') end -= 2;
    appendLatin1(into, buffer, end);
}

const char hexDigits[] = "0123456789abcdef";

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

    const char16_t* p;
    const char16_t* end;
    int depth = 0;
    std::u16string scratch;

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
            out = JSON(s);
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

    bool string(QString& out) {
        ++p; // the opening quotation mark
        const char16_t* start = p;
        bool surrogates = false;
        for (; p < end; ++p) {
            const char16_t u = *p;
            if (u == u'"') {
                out = QString(reinterpret_cast<const QChar*>(start), p - start);
                ++p;
                if (surrogates) repairSurrogates(out);
                return true;
            }
            if (u == u'\\') break;
            surrogates |= isSurrogate(u);
        }
        if (p >= end) return false;

        // Escapes present: collect the units.
        scratch.assign(start, p);
        while (p < end) {
            const char16_t u = *p++;
            if (u == u'"') {
                out = QString(reinterpret_cast<const QChar*>(scratch.data()), qsizetype(scratch.size()));
                if (surrogates) repairSurrogates(out);
                return true;
            }
            if (u != u'\\') {
                surrogates |= isSurrogate(u);
                scratch.push_back(u);
                continue;
            }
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
                surrogates |= isSurrogate(char16_t(unit));
                scratch.push_back(char16_t(unit));
                break;
            }
            default:
                return false;
            }
        }
        return false; // no closing quotation mark
    }

    bool array(JSON& out) {
        if (++depth > JSON::maxDepth) return false;
        ++p; // [
        skipWhitespace();
        JSONArray items;
        if (p < end && *p == u']') {
            ++p;
        } else {
            for (;;) {
                JSON item;
                if (!value(item)) return false;
                items.append(std::move(item));
                skipWhitespace();
                if (p >= end) return false;
                const char16_t u = *p++;
                if (u == u',') continue;
                if (u == u']') break;
                return false;
            }
        }
        --depth;
        out = JSON(std::move(items));
        return true;
    }

    bool object(JSON& out) {
        if (++depth > JSON::maxDepth) return false;
        ++p; // {
        skipWhitespace();
        JSONObject result;
        if (p < end && *p == u'}') {
            ++p;
        } else {
            QList<JSONObject::Pair>& pairs = result.ps;
            QHash<QString, qsizetype> index; // filled once the object outgrows a linear scan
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
                store(pairs, index, std::move(key), std::move(item));
                skipWhitespace();
                if (p >= end) return false;
                const char16_t u = *p++;
                if (u == u',') continue;
                if (u == u'}') break;
                return false;
            }
        }
        --depth;
        out = JSON(std::move(result));
        return true;
    }

    // The key setter's rule: a repeated key keeps its first position and takes the later value.
    static void store(QList<JSONObject::Pair>& pairs, QHash<QString, qsizetype>& index, QString&& key,
                      JSON&& item) {
        if (pairs.size() < linearKeyLimit) {
            const qsizetype at = indexOfKey(pairs, key);
            if (at >= 0)
                pairs[at].second = std::move(item);
            else
                pairs.append({std::move(key), std::move(item)});
            return;
        }
        if (index.isEmpty())
            for (qsizetype i = 0; i < pairs.size(); ++i)
                index.insert(canonicalKey(pairs[i].first), i);
        const QString canonical = canonicalKey(key);
        const auto found = index.constFind(canonical);
        if (found != index.constEnd()) {
            pairs[*found].second = std::move(item);
            return;
        }
        index.insert(canonical, pairs.size());
        pairs.append({std::move(key), std::move(item)});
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
    switch (kind()) {
    case Kind::Bool:
        into.append(std::get<bool>(v) ? QLatin1String("true") : QLatin1String("false"));
        break;
    case Kind::Number:
        appendNumber(std::get<double>(v), into);
        break;
    case Kind::String:
        quote(std::get<QString>(v), into);
        break;
    case Kind::Array: {
        into.append(QLatin1Char('['));
        bool first = true;
        for (const JSON& item : *arrayPtr()) {
            if (!first) into.append(QLatin1Char(','));
            first = false;
            item.write(into);
        }
        into.append(QLatin1Char(']'));
        break;
    }
    case Kind::Object: {
        into.append(QLatin1Char('{'));
        bool first = true;
        for (const auto& [key, item] : objectPtr()->pairs()) {
            if (!first) into.append(QLatin1Char(','));
            first = false;
            quote(key, into);
            into.append(QLatin1Char(':'));
            item.write(into);
        }
        into.append(QLatin1Char('}'));
        break;
    }
    case Kind::Null:
        into.append(QLatin1String("null"));
        break;
    }
}

QString JSON::format(double x) {
    QString out;
    appendNumber(x, out);
    return out;
}

void JSON::quote(const QString& s, QString& into) {
    into.append(QLatin1Char('"'));
    const char16_t* p = unitsOf(s);
    const char16_t* end = p + s.size();
    const char16_t* run = p; // units not yet copied that need no escaping
    auto flush = [&](const char16_t* upTo) {
        if (upTo > run) into.append(reinterpret_cast<const QChar*>(run), upTo - run);
    };
    for (; p < end; ++p) {
        const char16_t u = *p;
        if (u >= 0x20 && u != u'"' && u != u'\\' && !isSurrogate(u)) continue;
        if (isHighSurrogate(u) && p + 1 < end && isLowSurrogate(p[1])) {
            ++p;
            continue;
        }
        flush(p);
        run = p + 1;
        switch (u) {
        case u'\b':
            into.append(QLatin1String("\\b"));
            break;
        case u'\t':
            into.append(QLatin1String("\\t"));
            break;
        case u'\n':
            into.append(QLatin1String("\\n"));
            break;
        case u'\f':
            into.append(QLatin1String("\\f"));
            break;
        case u'\r':
            into.append(QLatin1String("\\r"));
            break;
        case u'"':
            into.append(QLatin1String("\\\""));
            break;
        case u'\\':
            into.append(QLatin1String("\\\\"));
            break;
        default:
            if (isSurrogate(u)) {
                into.append(QChar(replacementCharacter));
            } else {
                const char escape[] = {'\\', 'u', '0', '0', hexDigits[u >> 4], hexDigits[u & 0xF]};
                appendLatin1(into, escape, escape + sizeof escape);
            }
        }
    }
    flush(end);
    into.append(QLatin1Char('"'));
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
