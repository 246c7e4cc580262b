#pragma once
// The eight colour themes, their palettes and the tokens views draw with.

#include <QColor>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <optional>

// Ten sRGB colours, each 0xRRGGBB.
struct Palette {
    quint32 bg = 0;
    quint32 surface = 0;
    quint32 raised = 0;
    quint32 ink = 0;
    quint32 ink2 = 0;
    quint32 ink3 = 0;
    quint32 line = 0;
    quint32 lineStrong = 0;
    quint32 accent = 0;
    quint32 accentOn = 0;

    bool operator==(const Palette&) const = default;
};

// An sRGB colour from 0xRRGGBB at the given opacity.
QColor paletteColor(quint32 rgb, double opacity = 1.0);

class ThemeID {
public:
    // Declaration order is the order themes are offered in; the first four are light.
    enum Value : quint8 { paper, sepia, dune, mono, ink, midnight, dusk, oasis };

    constexpr ThemeID(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<ThemeID, 8>& allCases();
    // The theme stored under this key ("paper", "ink", ...); nothing for any other text.
    static std::optional<ThemeID> fromRawValue(QStringView raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    bool isDark() const { return value_ >= ink; }
    // The English display name; it is also the key of its translations.
    QString englishName() const;
    // The display name in the current interface language.
    QString name() const;
    const Palette& palette() const;

private:
    Value value_;
};

inline size_t qHash(ThemeID theme, size_t seed = 0) {
    return ::qHash(quint8(theme), seed);
}

// What a view draws with: the colours of one theme. Views outside any themed root see paper.
struct Tokens {
    ThemeID theme = ThemeID::paper;

    QColor bg() const { return paletteColor(theme.palette().bg); }
    QColor surface() const { return paletteColor(theme.palette().surface); }
    QColor raised() const { return paletteColor(theme.palette().raised); }
    QColor ink() const { return paletteColor(theme.palette().ink); }
    QColor ink2() const { return paletteColor(theme.palette().ink2); }
    QColor ink3() const { return paletteColor(theme.palette().ink3); }
    QColor line() const { return paletteColor(theme.palette().line); }
    QColor lineStrong() const { return paletteColor(theme.palette().lineStrong); }
    QColor accent() const { return paletteColor(theme.palette().accent); }
    QColor accentOn() const { return paletteColor(theme.palette().accentOn); }

    // Hovered rows and controls.
    QColor wash() const { return paletteColor(theme.palette().ink, theme.isDark() ? 0.065 : 0.05); }
    // Pressed controls.
    QColor washStrong() const { return paletteColor(theme.palette().ink, theme.isDark() ? 0.11 : 0.085); }
    // Selected or highlighted items.
    QColor accentSoft() const { return paletteColor(theme.palette().accent, theme.isDark() ? 0.16 : 0.12); }

    bool operator==(const Tokens& other) const { return theme == other.theme; }
};
