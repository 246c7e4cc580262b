/*
 * Keeps the eight palettes in one constant table, which ThemeID indexes with its enum value to
 * find its stored key, its name and its colours. Colours stay packed as numbers until paletteColor
 * unpacks them for the tokens.
 */
#include "Theme.h"

#include "Strings.h"

namespace {

// The position of a row is its theme's enum value, so the rows must stand in the order of
// ThemeID::Value; otherwise a theme would take another's key and colours.
struct ThemeRow {
    const char* raw;
    const char* name;
    Palette palette;
};

// Fields: bg, surface, raised, ink, ink2, ink3, line, lineStrong, accent, accentOn.
constexpr std::array<ThemeRow, 8> rows{{
    {"paper",
     "Paper",
     {0xF3EFE7, 0xF8F5EF, 0xFFFEFB, 0x1A1712, 0x4D473E, 0x625B50, 0xE7E1D5, 0xCFC6B5, 0x9A6A34, 0xFFFFFF}},
    {"sepia",
     "Sepia",
     {0xE8DABF, 0xF1E4CB, 0xF8EED9, 0x221A0E, 0x4A3B25, 0x615136, 0xDCCAA8, 0xC6B189, 0x7A4B24, 0xFFFFFF}},
    {"dune",
     "Dune",
     {0xE2D5C3, 0xECE0CF, 0xF6EDE0, 0x20170F, 0x4F3E31, 0x5D4D3E, 0xD8C9B6, 0xC1AD94, 0x7A4A2A, 0xFFFFFF}},
    // Mono's ink is pure black and its accent near-black.
    {"mono",
     "Mono",
     {0xF2F2F2, 0xF9F9F9, 0xFFFFFF, 0x000000, 0x444444, 0x616161, 0xE6E6E6, 0xBDBDBD, 0x111111, 0xFFFFFF}},
    {"ink",
     "Ink",
     {0x0F0E0C, 0x161512, 0x1E1C18, 0xF2EFE8, 0xBFB9AD, 0x9F998D, 0x2B2924, 0x3C3932, 0xE2BF8C, 0x111111}},
    {"midnight",
     "Midnight",
     {0x090D14, 0x0F1420, 0x161D2C, 0xE8ECF5, 0xAAB3C6, 0x959DAE, 0x222B3D, 0x323E56, 0xE0B97A, 0x111111}},
    {"dusk",
     "Dusk",
     {0x110D14, 0x17121B, 0x201A25, 0xF3EDF4, 0xC4B8C7, 0xA698AA, 0x2D2532, 0x3F3545, 0xE8B4A0, 0x111111}},
    {"oasis",
     "Oasis",
     {0x0A1212, 0x0F1918, 0x162221, 0xE9F2EF, 0xB3C4BF, 0x94A8A2, 0x213130, 0x2F4442, 0xDCBB8A, 0x111111}},
}};

} // namespace

QColor paletteColor(quint32 rgb, double opacity) {
    // 0xF3EFE7 splits into red 243, green 239 and blue 231.
    QColor color(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    color.setAlphaF(float(opacity));
    return color;
}

const std::array<ThemeID, 8>& ThemeID::allCases() {
    // Listed by hand; a theme left out here could not be found by fromRawValue.
    static const std::array<ThemeID, 8> all{paper, sepia, dune, mono, ink, midnight, dusk, oasis};
    return all;
}

std::optional<ThemeID> ThemeID::fromRawValue(QStringView raw) {
    // Compared case-sensitively: "paper" is found, "Paper" is not.
    for (ThemeID theme : allCases())
        if (raw == QLatin1String(rows[theme].raw)) return theme;
    return std::nullopt;
}

QString ThemeID::rawValue() const {
    return QString::fromLatin1(rows[value_].raw);
}

QString ThemeID::englishName() const {
    return QString::fromLatin1(rows[value_].name);
}

QString ThemeID::name() const {
    return Strings::text(englishName(), Strings::current());
}

const Palette& ThemeID::palette() const {
    return rows[value_].palette;
}
