// Writing compact JSON text: the writer reserves room for each piece in a buffer kept per thread and fills it
// through a pointer; the finished text is copied out once, into a string of its exact size. Growing the
// string itself would copy it again at every step and touch fresh memory each time.
#include "JSON.h"
#include "JSONUnits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace jsonunits;

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of n ending just before end; gives where they start.
template <class Unit> Unit* writeDigitsBackwards(std::uint64_t n, Unit* end) {
    while (n >= 100) {
        const unsigned pair = unsigned(n % 100) * 2;
        n /= 100;
        *--end = Unit(digitPairs[pair + 1]);
        *--end = Unit(digitPairs[pair]);
    }
    if (n >= 10) {
        *--end = Unit(digitPairs[n * 2 + 1]);
        *--end = Unit(digitPairs[n * 2]);
    } else {
        *--end = Unit('0' + n);
    }
    return end;
}

int digitCount(std::uint64_t n) {
    int count = 1;
    for (; n >= 10000; n /= 10000)
        count += 4;
    return count + (n >= 10) + (n >= 100) + (n >= 1000);
}

constexpr qsizetype maxNumberLength = 32;

// The text of a number into out (room for maxNumberLength units); gives its end. Whole numbers below 2^53
// are written digit by digit; every other number by the shortest round-trip text of std::to_chars.
template <class Unit> Unit* formatNumber(double x, Unit* out) {
    if (!std::isfinite(x)) {
        for (const char c : {'n', 'u', 'l', 'l'})
            *out++ = Unit(c);
        return out;
    }
    const double magnitude = std::fabs(x);
    if (magnitude < 9007199254740992.0) {
        const auto whole = static_cast<std::int64_t>(x);
        if (double(whole) == x) { // -0 too, as 0
            if (whole < 0) *out++ = Unit('-');
            const std::uint64_t n = whole < 0 ? std::uint64_t(-whole) : std::uint64_t(whole);
            Unit* const last = out + digitCount(n);
            writeDigitsBackwards(n, last);
            return last;
        }
    }
    char buffer[maxNumberLength] = {};
    char* const limit = buffer + sizeof buffer;
    std::to_chars_result r;
    if (magnitude >= 9007199254740992.0 && magnitude < 1e21) { // whole, as every double of this size
        if (magnitude < 9e18)
            r = std::to_chars(buffer, limit, static_cast<long long>(x));
        else
            r = std::to_chars(buffer, limit, x, std::chars_format::fixed);
    } else if (magnitude >= 0.0001 && magnitude < 1e21) {
        r = std::to_chars(buffer, limit, x, std::chars_format::fixed);
    } else {
        r = std::to_chars(buffer, limit, x, std::chars_format::scientific);
    }
    const char* end = r.ptr;
    if (end - buffer >= 2 && end[-2] == '.' && end[-1] == '0') end -= 2;
    for (const char* c = buffer; c < end; ++c)
        *out++ = Unit(*c);
    return out;
}

// The buffer a thread writes into; a writer never calls out, so one is enough. Trimmed after a large text.
struct WriteBuffer {
    std::unique_ptr<char16_t[]> units;
    qsizetype capacity = 0;
};

WriteBuffer& writeBuffer() {
    thread_local WriteBuffer instance;
    return instance;
}

} // namespace

class JSONWriter {
public:
    JSONWriter() : buffer(writeBuffer()), at(buffer.units.get()), limit(at + buffer.capacity) {}

    ~JSONWriter() {
        static constexpr qsizetype keptUnits = 1 << 19;
        if (buffer.capacity > keptUnits) buffer = WriteBuffer();
    }

    QString text() const { return QString(reinterpret_cast<const QChar*>(buffer.units.get()), length()); }
    void appendTo(QString& into) const {
        if (into.isEmpty())
            into = text();
        else
            into.append(reinterpret_cast<const QChar*>(buffer.units.get()), length());
    }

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
            const JSONArray& items = *x.arrayPtr();
            room(2);
            *at++ = u'[';
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (i) put(u',');
                value(items[i]);
            }
            put(u']');
            break;
        }
        case JSON::Kind::Object: {
            const auto& pairs = x.objectPtr()->pairs();
            room(2);
            *at++ = u'{';
            for (qsizetype i = 0; i < pairs.size(); ++i) {
                if (i) put(u',');
                quote(pairs[i].first);
                put(u':');
                value(pairs[i].second);
            }
            put(u'}');
            break;
        }
        case JSON::Kind::Null:
            ascii("null");
            break;
        }
    }

    void number(double x) {
        room(maxNumberLength);
        at = formatNumber(x, at);
    }

    void quote(const QString& s) {
        const char16_t* p = unitsOf(s);
        const char16_t* const end = p + s.size();
        room(s.size() + 2);
        *at++ = u'"';
        const char16_t* run = p; // units not yet copied that need no escaping
        for (;; ++p) {
            p = skipOrdinary<true>(p, end);
            if (p >= end) break;
            const char16_t u = *p;
            if (isHighSurrogate(u) && p + 1 < end && isLowSurrogate(p[1])) {
                ++p;
                continue;
            }
            copy(run, p);
            run = p + 1;
            // Room for the escape and for what is left of the text, which the first reservation counted.
            room(6 + (end - run) + 1);
            if (const char16_t letter = escapeLetterOf(u)) {
                escape(letter);
            } else if (isSurrogate(u)) {
                *at++ = replacementCharacter;
            } else {
                for (const char16_t c : {u'\\', u'u', u'0', u'0'})
                    *at++ = c;
                *at++ = char16_t(hexDigits[u >> 4]);
                *at++ = char16_t(hexDigits[u & 0xF]);
            }
        }
        copy(run, end);
        *at++ = u'"';
    }

private:
    WriteBuffer& buffer;
    char16_t* at;
    char16_t* limit;

    qsizetype length() const { return at - buffer.units.get(); }

    // Makes room for n more units at the write position.
    void room(qsizetype n) {
        if (limit - at >= n) return;
        const qsizetype used = length();
        const qsizetype capacity = std::max({used + n, 2 * buffer.capacity, qsizetype(4096)});
        auto units = std::make_unique_for_overwrite<char16_t[]>(size_t(capacity));
        if (used) std::memcpy(units.get(), buffer.units.get(), size_t(used) * sizeof(char16_t));
        buffer.units = std::move(units);
        buffer.capacity = capacity;
        at = buffer.units.get() + used;
        limit = buffer.units.get() + capacity;
    }

    // Both callers have made room already.
    void copy(const char16_t* from, const char16_t* to) {
        std::memcpy(at, from, size_t(to - from) * sizeof(char16_t));
        at += to - from;
    }

    void put(char16_t u) {
        room(1);
        *at++ = u;
    }

    void escape(char16_t u) {
        *at++ = u'\\';
        *at++ = u;
    }

    void ascii(const char* text) {
        const qsizetype n = qsizetype(std::strlen(text));
        room(n);
        for (qsizetype i = 0; i < n; ++i)
            *at++ = char16_t(text[i]);
    }
};

QString JSON::text() const {
    JSONWriter writer;
    writer.value(*this);
    return writer.text();
}

void JSON::write(QString& into) const {
    JSONWriter writer;
    writer.value(*this);
    writer.appendTo(into);
}

QString JSON::format(double x) {
    char16_t buffer[maxNumberLength];
    const char16_t* end = formatNumber(x, buffer);
    return QString(reinterpret_cast<const QChar*>(buffer), end - buffer);
}

void JSON::quote(const QString& s, QString& into) {
    JSONWriter writer;
    writer.quote(s);
    writer.appendTo(into);
}
