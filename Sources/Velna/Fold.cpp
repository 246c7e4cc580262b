/*
 * Folds text so that spellings differing in case, nonspacing marks, character width or certain
 * Arabic letter forms come out equal. slow() runs the whole chain through ICU and defines the
 * result. text() gives the same result faster: it returns lower-case ASCII as it is, looks other
 * units up in a table that slow() filled once, and hands the whole text to slow() when a character
 * may depend on its neighbours.
 */
#include "Fold.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <QHash>

#include <array>
#include <memory>
#include <optional>

namespace {

icu::UnicodeString toICU(QStringView text) {
    // Borrows the caller's characters instead of copying them, so the view must outlive the
    // result; `false` says that no terminating zero is promised.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromICU(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString caseFolded(const icu::UnicodeString& text) {
    icu::UnicodeString out(text);
    out.foldCase(U_FOLD_CASE_DEFAULT);
    return out;
}

// Decomposing first turns é into e and a separate accent, which is then dropped. The result stays
// decomposed. If normalization fails, marks that stand alone still go but é keeps its accent.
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

// ICU transliterators are not promised to be safe for concurrent use: one per thread.
icu::Transliterator* fullwidthToHalfwidth() {
    thread_local std::unique_ptr<icu::Transliterator> transliterator([] {
        UErrorCode error = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, error));
        // A failure leaves null for the rest of the thread's life, and toHalfwidth() then changes
        // nothing.
        return U_SUCCESS(error) ? made.release() : nullptr;
    }());
    return transliterator.get();
}

void toHalfwidth(icu::UnicodeString& text) {
    icu::Transliterator* transliterator = fullwidthToHalfwidth();
    if (!transliterator) return;
    thread_local const icu::UnicodeSet source = [transliterator] {
        icu::UnicodeSet set;
        transliterator->getSourceSet(set);
        set.freeze();
        return set;
    }();
    // The span covers the leading characters the transliterator has no rule for; when it reaches
    // the end, the costly call is skipped.
    if (source.span(text, 0, USET_SPAN_NOT_CONTAINED) < text.length()) transliterator->transliterate(text);
}

char16_t arabicLetter(char16_t c) {
    // Alef with hamza or madda becomes plain alef, alef maksura becomes yeh, teh marbuta becomes
    // heh. Decomposition has normally reduced the first three already; they matter when it failed.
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
    // Tatweel is a letter to Unicode, not a mark, so withoutMarks() leaves it in.
    text.remove(QChar(tatweel));
    for (QChar& c : text)
        c = QChar(arabicLetter(c.unicode()));
}

// What one UTF-16 code unit folds to on its own.
struct Table {
    enum Kind : quint8 {
        one,     // exactly one unit, in single[]
        none,    // removed
        several, // in longer
        context, // may fold differently beside its neighbours (or a surrogate): fold the whole text slowly
    };
    std::array<Kind, 0x10000> kind{};
    std::array<char16_t, 0x10000> single{};
    QHash<char16_t, QString> longer;
};

// Folding one character by itself equals folding it inside a text unless canonical reordering could move it
// past a neighbour: that needs a character with a combining class that survives the removal of marks.
bool dependsOnNeighbours(QStringView folded, char32_t original) {
    // An ordinary accent has a combining class too, but it is removed wherever it stands, so its
    // order does not matter.
    if (u_getCombiningClass(UChar32(original)) != 0 && u_charType(UChar32(original)) != U_NON_SPACING_MARK)
        return true;
    for (char32_t c : folded.toUcs4())
        if (u_getCombiningClass(UChar32(c)) != 0) return true;
    return false;
}

const Table& table() {
    // The two arrays take 192 KB, hence the heap. The first call pays for running slow() on each
    // unit that is not a surrogate; others arriving meanwhile wait for it.
    static const std::unique_ptr<Table> built = [] {
        auto t = std::make_unique<Table>();
        for (char32_t u = 0; u < 0x10000; ++u) {
            const char16_t c = char16_t(u);
            if (QChar::isSurrogate(c)) {
                t->kind[u] = Table::context;
                continue;
            }
            // slow() must never come back to table() or text(): the static is still being built
            // here.
            const QString folded = Fold::slow(QStringView(&c, 1));
            if (dependsOnNeighbours(folded, c))
                t->kind[u] = Table::context;
            else if (folded.isEmpty())
                t->kind[u] = Table::none;
            else if (folded.size() == 1) {
                t->kind[u] = Table::one;
                t->single[u] = folded.at(0).unicode();
            } else {
                t->kind[u] = Table::several;
                t->longer.insert(c, folded);
            }
        }
        return t;
    }();
    return *built;
}

// A character outside the Basic Multilingual Plane folded on its own; nothing when it may fold differently
// beside its neighbours.
std::optional<QString> supplementary(char32_t codePoint) {
    // One cache per thread needs no lock. It also remembers the characters that have no answer of
    // their own.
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
    // Case folding goes first because it can produce marks: İ becomes i and a combining dot, which
    // withoutMarks() then drops.
    icu::UnicodeString folded = withoutMarks(caseFolded(toICU(text)));
    toHalfwidth(folded);
    QString out = fromICU(folded);
    applyArabicRules(out);
    return out;
}

QString Fold::text(QStringView text) {
    // Most text is ASCII, where folding is lowering the capitals.
    qsizetype ascii = 0;
    // Stops at the first capital or non-ASCII unit: "abC" copies "ab" and takes only the C from
    // the table.
    while (ascii < text.size() && text[ascii].unicode() < 0x80 &&
           !(text[ascii].unicode() >= 'A' && text[ascii].unicode() <= 'Z'))
        ++ascii;
    if (ascii == text.size()) return text.toString();

    const Table& t = table();
    QString out;
    out.reserve(text.size());
    out.append(text.first(ascii));
    for (qsizetype i = ascii; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (t.kind[c]) {
        case Table::one:
            out.append(QChar(t.single[c]));
            break;
        case Table::none:
            break;
        case Table::several:
            out.append(t.longer.value(c));
            break;
        case Table::context: {
            const bool pair =
                QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (pair) {
                const std::optional<QString> folded =
                    supplementary(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
                // What was built so far is thrown away, since reordering may reach back into it.
                if (!folded) return slow(text);
                out.append(*folded);
                ++i;
            } else if (QChar::isSurrogate(c)) {
                out.append(QChar(c)); // a lone half folds to itself
            } else {
                return slow(text);
            }
            break;
        }
        }
    }
    return out;
}
