#pragma once
// Interface language and the English/Arabic string table. Every visible text is written in English in the
// code; that English text is the key of its Arabic form. There are no symbolic message ids.

#include <QHash>
#include <QString>
#include <array>
#include <concepts>
#include <initializer_list>
#include <optional>

// The interface language. Its raw value ("en", "ar") is what the "lang" preference stores.
enum class Lang { en, ar };

inline constexpr std::array<Lang, 2> allLangs{Lang::en, Lang::ar};

QString rawValue(Lang lang);
// Any raw value other than "en" or "ar" gives no language.
std::optional<Lang> langFromRawValue(const QString& raw);

namespace Strings {

// The text to show for an English key: in Arabic the table's text when the key has a row, else the key
// itself. Keys match whole, case-sensitive, canonically equivalent. Safe from any thread.
QString text(const QString& key, Lang lang);

// English key to Arabic text, built once on first use and read-only afterwards.
const QHash<QString, QString>& ar();

// The process-wide language, for code with no app state at hand (search index titles, dock menu, theme
// names, editor block labels). It is en until the app state sets it. The app state is its only writer:
// it calls setCurrent when it is made and whenever its language changes. Main thread only, unguarded.
Lang current();
void setCurrent(Lang lang);

// One value filled into a template: a whole number (written in plain ASCII decimal) or a text.
struct Arg {
    Arg(const QString& text) : text(text) {}
    Arg(const char* utf8) : text(QString::fromUtf8(utf8)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Arg(T number) : text(QString::number(number)) {}
    QString text;
};

// Fills "%d" and "%@" in a template, in order, with the given values in one pass (a value that contains
// a placeholder is not filled again). No locale is involved, so digits stay ASCII in both languages.
// Placeholders beyond the given values are left as written.
QString fill(const QString& pattern, std::initializer_list<Arg> args);

// Looks the template up, then fills it.
QString text(const QString& key, Lang lang, std::initializer_list<Arg> args);

// A count of exactly 1 takes the singular key as is; every other count, 0 included, fills the "%d" key.
QString counted(qint64 count, const QString& one, const QString& many, Lang lang);

} // namespace Strings
