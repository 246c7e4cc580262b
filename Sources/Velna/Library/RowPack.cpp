#include "RowPack.h"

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
    template <typename Number> void number(Number value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Ids are ASCII: one byte a character where that holds.
    void text(const QString& s) {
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
        ok = number(f) && number(v) && f == form && v == formVersion;
    }
    template <typename Number> bool number(Number& value) {
        if (!ok || end - p < qsizetype(sizeof value)) return ok = false;
        std::memcpy(&value, p, sizeof value);
        p += sizeof value;
        return true;
    }
    bool text(QString& s) {
        char narrow = 0;
        qint32 size = 0;
        if (!number(narrow) || !number(size) || size < 0) return ok = false;
        const qsizetype width = narrow ? 1 : qsizetype(sizeof(QChar));
        if ((end - p) / width < size) return ok = false;
        if (narrow) {
            s = QString::fromLatin1(p, size);
        } else {
            s = QString(size, Qt::Uninitialized);
            std::memcpy(s.data(), p, size_t(size) * sizeof(QChar));
        }
        p += size * width;
        return true;
    }
    bool text(std::optional<QString>& s, const RowPack::TextPool* pool = nullptr) {
        char has = 0;
        if (!number(has)) return false;
        if (!has) return true;
        s.emplace();
        if (!pool || pool->isEmpty()) return text(*s);
        if (!text(scratch)) return false;
        const auto found = pool->constFind(scratch);
        *s = found != pool->cend() ? *found : QString(scratch.constData(), scratch.size());
        return true;
    }
    bool real(std::optional<double>& x) {
        char has = 0;
        if (!number(has)) return false;
        if (!has) return true;
        x.emplace();
        return number(*x);
    }
    bool done() const { return ok && p == end; }

    bool ok = true;

private:
    QString scratch;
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

template <> std::optional<CardFacts> RowPack::unpack<CardFacts>(QByteArrayView packed, const TextPool& pool) {
    Reader r(packed, cardForm);
    CardFacts card;
    quint64 rest = 0;
    r.text(card.id);
    r.text(card.noteId, &pool);
    r.text(card.deckId, &pool);
    r.number(card.due);
    r.number(card.createdAt);
    r.real(card.deletedAt);
    r.number(card.state);
    r.number(rest);
    if (!r.done()) return std::nullopt;
    card.rest = rest;
    return card;
}
