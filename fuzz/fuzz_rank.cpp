// Rank strings from outside (rows of other devices): between any two keys lies a well-formed key after the
// lower one and, where there is room, before the upper one; and a list kept sorted by inserting between
// neighbours stays sorted.
//
// Input: "r" then the operations of a list (each byte a place to insert at); otherwise the lower key, a NUL
// and the upper key, each absent when empty after a leading "-".

#include "FuzzInput.h"
#include "Rank.h"

#include <QList>

#include <cstring>
#include <optional>

namespace {
bool isDigit(QChar c) {
    return c.unicode() > 0 && c.unicode() < 0x80 && std::strchr(Rank::digits, char(c.unicode()));
}

bool wellFormed(const QString& key) {
    if (key.isEmpty() || key.endsWith(u'0')) return false;
    for (const QChar c : key)
        if (!isDigit(c)) return false;
    return true;
}

// A key read as its digits: each printable ASCII character that is not a digit counts as 0.
QString digitsOf(const QString& key) {
    QString out;
    for (const QChar c : key)
        out += isDigit(c) ? c : QChar(u'0');
    return out;
}

bool printableAscii(const QString& key) {
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F) return false;
    return true;
}

// No key that ends in a digit other than 0 fits between lower and upper: upper is lower followed by 0s.
bool noRoom(const QString& lower, const QString& upper) {
    if (!upper.startsWith(lower)) return false;
    for (qsizetype i = lower.size(); i < upper.size(); ++i)
        if (upper[i] != u'0') return false;
    return true;
}

QString show(const std::optional<QString>& key) {
    return key ? "\"" + *key + "\"" : QStringLiteral("absent");
}

void betweenTwo(const QString& input) {
    const qsizetype nul = input.indexOf(QChar(0));
    const QString first = nul < 0 ? input : input.first(nul);
    const QString second = nul < 0 ? QString() : input.sliced(nul + 1);
    const auto bound = [](const QString& text) -> std::optional<QString> {
        if (text == u"-") return std::nullopt;
        return text;
    };
    const std::optional<QString> lower = bound(first), upper = bound(second);
    const QString key = Rank::between(lower, upper);
    const QString detail = "between " + show(lower) + " and " + show(upper) + ": " + key;
    FUZZ_CHECK(wellFormed(key), detail);
    FUZZ_CHECK(Rank::between(lower, upper) == key, detail);
    if ((lower && !printableAscii(*lower)) || (upper && !printableAscii(*upper))) return;
    const QString low = lower ? digitsOf(*lower) : QString();
    FUZZ_CHECK(key > low, detail);
    if (upper) {
        const QString high = digitsOf(*upper);
        if (low < high && !noRoom(low, high)) FUZZ_CHECK(key < high, detail);
    }
}

void keepSorted(const uint8_t* data, size_t size) {
    QList<QString> keys;
    for (size_t i = 0; i < size; ++i) {
        const qsizetype at = qsizetype(data[i]) % (keys.size() + 1);
        const std::optional<QString> lower = at > 0 ? std::optional(keys[at - 1]) : std::nullopt;
        const std::optional<QString> upper = at < keys.size() ? std::optional(keys[at]) : std::nullopt;
        const QString key = Rank::between(lower, upper);
        const QString detail = "between " + show(lower) + " and " + show(upper) + ": " + key;
        FUZZ_CHECK(wellFormed(key), detail);
        FUZZ_CHECK(!lower || *lower < key, detail);
        FUZZ_CHECK(!upper || key < *upper, detail);
        keys.insert(at, key);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 'r')
        keepSorted(data + 1, size - 1);
    else
        betweenTwo(fuzzText(data, size));
    return 0;
}
