// Writing compact JSON text: the writer reserves room for each piece in a buffer kept per thread and fills it
// through a pointer; the finished text is copied out once, into a string of its exact size. Growing the
// string itself would copy it again at every step and touch fresh memory each time.
#include "JSON.h"
#include "JSONNumbers.h"
#include "JSONUnits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace jsonnumbers;
using namespace jsonunits;

namespace {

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
