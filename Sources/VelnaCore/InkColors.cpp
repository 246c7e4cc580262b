/*
 * Turns a stroke's colour text into the colour to draw on a light or a dark page. Tokens are
 * looked up by position, in the token list and then in a parallel table of light and dark colours.
 * Plain colours are parsed to 24 bits and measured for luminance, which decides whether they stay
 * as they are or give way to the ink colour.
 */
#include "InkColors.h"

#include <array>
#include <cmath>

namespace InkCodec {
namespace {

struct Pair {
    QLatin1StringView light;
    QLatin1StringView dark;
};

// In palette order.
constexpr std::array<Pair, 10> pairs{{
    {QLatin1StringView("#1a1712"), QLatin1StringView("#f2efe8")},
    {QLatin1StringView("#1d4ed8"), QLatin1StringView("#7aa2ff")},
    {QLatin1StringView("#c8281a"), QLatin1StringView("#ff7b6b")},
    {QLatin1StringView("#15803d"), QLatin1StringView("#5fd08a")},
    {QLatin1StringView("#c2570c"), QLatin1StringView("#ffa05c")},
    {QLatin1StringView("#7c3aed"), QLatin1StringView("#b794ff")},
    {QLatin1StringView("#ffd60a"), QLatin1StringView("#ffd60a")},
    {QLatin1StringView("#34d399"), QLatin1StringView("#34d399")},
    {QLatin1StringView("#f472b6"), QLatin1StringView("#f472b6")},
    {QLatin1StringView("#60a5fa"), QLatin1StringView("#60a5fa")},
}};

int hexDigit(QChar ch) {
    const char16_t u = ch.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Undoes the sRGB curve for one channel, taking 0 to 255 to a linear 0 to 1: straight near black,
// a power above.
double linear(quint32 byte) {
    const double c = byte / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminanceOf(quint32 rgb) {
    // The weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * linear(rgb >> 16 & 0xff) + 0.7152 * linear(rgb >> 8 & 0xff) + 0.0722 * linear(rgb & 0xff);
}

} // namespace

const QStringList& palette() {
    // The order ties each token to the entry of pairs at the same position, so both lists must
    // change together.
    static const QStringList tokens{QStringLiteral("@ink"),       QStringLiteral("@blue"),
                                    QStringLiteral("@red"),       QStringLiteral("@green"),
                                    QStringLiteral("@orange"),    QStringLiteral("@violet"),
                                    QStringLiteral("@hl-yellow"), QStringLiteral("@hl-green"),
                                    QStringLiteral("@hl-pink"),   QStringLiteral("@hl-blue")};
    return tokens;
}

std::optional<quint32> hexLow24(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    quint32 value = 0;
    for (QChar ch : digits) {
        const int d = hexDigit(ch);
        if (d < 0) return std::nullopt;
        // Masking at each digit drops the oldest ones and keeps the shift from overflowing:
        // "123456789" ends as 0x456789.
        value = (value << 4 | quint32(d)) & 0xffffff;
    }
    return value;
}

std::optional<quint32> plainColor(QStringView text) {
    // The length is tested first, so an empty text never reaches text[0].
    if (text.size() != 7 || text[0] != QLatin1Char('#')) return std::nullopt;
    return hexLow24(text.mid(1));
}

double luminance(QStringView color) {
    const std::optional<quint32> rgb = plainColor(color);
    return rgb ? luminanceOf(*rgb) : 0;
}

QString resolve(const QString& color, bool dark) {
    if (const std::optional<quint32> rgb = plainColor(color)) {
        const double l = luminanceOf(*rgb);
        // Black has luminance 0 and becomes "#f2efe8" on a dark page; white has 1 and becomes
        // "#1a1712" on a light one.
        if (dark && l < 0.05) return pairs[0].dark;
        if (!dark && l > 0.85) return pairs[0].light;
        return color;
    }
    const qsizetype index = palette().indexOf(color);
    const Pair& pair = pairs[index < 0 ? 0 : size_t(index)];
    return dark ? pair.dark : pair.light;
}

} // namespace InkCodec
