#include "Fold.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace {

icu::UnicodeString toICU(QStringView text) {
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.constData()), int32_t(text.size()));
}

QString fromICU(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString caseFolded(const icu::UnicodeString& text) {
    icu::UnicodeString out(text);
    out.foldCase(U_FOLD_CASE_DEFAULT);
    return out;
}

icu::UnicodeString withoutMarks(const icu::UnicodeString& text) {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(error);
    const icu::UnicodeString decomposed = U_SUCCESS(error) ? nfd->normalize(text, error) : text;
    const icu::UnicodeString& source = U_SUCCESS(error) ? decomposed : text;
    icu::UnicodeString out;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// Made once: making one takes a lock of ICU's that every thread making its own would wait on.
const icu::Transliterator* widthPrototype() {
    static const std::unique_ptr<icu::Transliterator> made([] {
        UErrorCode error = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, error));
        return U_SUCCESS(error) ? t.release() : nullptr;
    }());
    return made.get();
}

// ICU transliterators are not promised to be safe for concurrent use: one per thread, each a copy.
icu::Transliterator* fullwidthToHalfwidth() {
    thread_local std::unique_ptr<icu::Transliterator> transliterator(
        widthPrototype() ? widthPrototype()->clone() : nullptr);
    return transliterator.get();
}

void toHalfwidth(icu::UnicodeString& text) {
    icu::Transliterator* transliterator = fullwidthToHalfwidth();
    if (!transliterator) return;
    static const icu::UnicodeSet source = [] {
        icu::UnicodeSet set;
        widthPrototype()->getSourceSet(set);
        set.freeze();
        return set;
    }();
    if (source.span(text, 0, USET_SPAN_NOT_CONTAINED) < text.length()) transliterator->transliterate(text);
    // The half-width sound marks stand for the combining ones (パ becomes ﾊﾟ), which the removal of marks
    // that follows then drops, as it drops them from full-width kana.
    for (int32_t i = 0; i < text.length(); ++i) {
        if (text.charAt(i) == 0xFF9E)
            text.setCharAt(i, 0x3099);
        else if (text.charAt(i) == 0xFF9F)
            text.setCharAt(i, 0x309A);
    }
}

char16_t arabicLetter(char16_t c) {
    switch (c) {
    case 0x0623:
    case 0x0625:
    case 0x0622:
        return 0x0627;
    case 0x0649:
        return 0x064A;
    case 0x0629:
        return 0x0647;
    default:
        return c;
    }
}

constexpr char16_t tatweel = 0x0640;

void applyArabicRules(QString& text) {
    text.remove(QChar(tatweel));
    for (QChar& c : text)
        c = QChar(arabicLetter(c.unicode()));
}

// Folding one character by itself equals folding it inside a text unless canonical reordering could move it
// past a neighbour: that needs a character with a combining class that survives the removal of marks.
bool dependsOnNeighbours(QStringView folded, char32_t original) {
    if (u_getCombiningClass(UChar32(original)) != 0 && u_charType(UChar32(original)) != U_NON_SPACING_MARK)
        return true;
    for (char32_t c : folded.toUcs4())
        if (u_getCombiningClass(UChar32(c)) != 0) return true;
    return false;
}

// What each UTF-16 code unit folds to on its own, learnt the first time it is met. An entry is 0 until then,
// and then one of: a single unit, removed, several units (a text made for good, never freed), or "fold the
// whole text slowly" (a unit whose folding depends on its neighbours, or a surrogate).
namespace Entry {
constexpr quint64 one = 1, removed = 2, context = 3, several = 4, kindMask = 7;
}

std::array<std::atomic<quint64>, 0x10000> table{};

quint64 learn(char16_t c) {
    quint64 entry = Entry::context;
    if (!QChar::isSurrogate(c)) {
        const QString folded = Fold::slow(QStringView(&c, 1));
        if (dependsOnNeighbours(folded, c))
            entry = Entry::context;
        else if (folded.isEmpty())
            entry = Entry::removed;
        else if (folded.size() == 1)
            entry = quint64(folded.at(0).unicode()) << 3 | Entry::one;
        else
            entry = quint64(reinterpret_cast<quintptr>(new QString(folded))) | Entry::several;
    }
    quint64 expected = 0;
    if (table[c].compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) return entry;
    // Another thread learnt it first.
    if ((entry & Entry::kindMask) == Entry::several)
        delete reinterpret_cast<QString*>(quintptr(entry & ~Entry::kindMask));
    return expected;
}

// A character outside the Basic Multilingual Plane folded on its own; nothing when it may fold differently
// beside its neighbours.
std::optional<QString> supplementary(char32_t codePoint) {
    thread_local QHash<char32_t, std::optional<QString>> known;
    const auto found = known.constFind(codePoint);
    if (found != known.constEnd()) return *found;
    const char16_t units[2] = {QChar::highSurrogate(codePoint), QChar::lowSurrogate(codePoint)};
    QString folded = Fold::slow(QStringView(units, 2));
    std::optional<QString> result;
    if (!dependsOnNeighbours(folded, codePoint)) result = std::move(folded);
    known.insert(codePoint, result);
    return result;
}

} // namespace

QString Fold::slow(QStringView text) {
    // Width first: a half-width letter with its sound mark must meet the full-width letter that holds it.
    icu::UnicodeString folded = caseFolded(toICU(text));
    toHalfwidth(folded);
    QString out = fromICU(withoutMarks(folded));
    applyArabicRules(out);
    return out;
}

QString Fold::text(QStringView text) {
    // Most text is ASCII, where folding is lowering the capitals.
    qsizetype ascii = 0;
    while (ascii < text.size() && text[ascii].unicode() < 0x80 &&
           !(text[ascii].unicode() >= 'A' && text[ascii].unicode() <= 'Z'))
        ++ascii;
    if (ascii == text.size()) return text.toString();

    // Written in place; a character that folds to several units makes room for them.
    QString out(text.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    qsizetype at = 0;
    std::copy(text.utf16(), text.utf16() + ascii, to);
    at = ascii;
    const auto append = [&](QStringView units) {
        if (at + units.size() + (text.size() - 1) > out.size()) {
            out.resize(std::max(out.size() * 2, at + units.size() + text.size()));
            to = reinterpret_cast<char16_t*>(out.data());
        }
        std::copy(units.utf16(), units.utf16() + units.size(), to + at);
        at += units.size();
    };
    for (qsizetype i = ascii; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            to[at++] = c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c;
            continue;
        }
        quint64 entry = table[c].load(std::memory_order_acquire);
        if (!entry) entry = learn(c);
        switch (entry & Entry::kindMask) {
        case Entry::one:
            to[at++] = char16_t(entry >> 3);
            break;
        case Entry::removed:
            break;
        case Entry::several:
            append(*reinterpret_cast<const QString*>(quintptr(entry & ~Entry::kindMask)));
            break;
        default: {
            const bool pair =
                QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (pair) {
                const std::optional<QString> folded =
                    supplementary(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
                if (!folded) return slow(text);
                append(*folded);
                ++i;
            } else if (QChar::isSurrogate(c)) {
                to[at++] = c; // a lone half folds to itself
            } else {
                return slow(text);
            }
            break;
        }
        }
    }
    out.truncate(at);
    return out;
}
