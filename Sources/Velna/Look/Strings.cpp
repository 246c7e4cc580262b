/*
 * Turns English keys into the text to show, first by looking up the Arabic table and then by
 * filling placeholders with the given values. Lookups take the language as an argument and do not
 * read the current one kept here.
 */
#include "Strings.h"

#include "StringsAr.h"

QString rawValue(Lang lang) {
    return lang == Lang::ar ? QStringLiteral("ar") : QStringLiteral("en");
}

std::optional<Lang> langFromRawValue(const QString& raw) {
    for (Lang lang : allLangs)
        if (raw == rawValue(lang)) return lang;
    return std::nullopt;
}

namespace Strings {

namespace {
Lang currentLang = Lang::en;
} // namespace

const QHash<QString, QString>& ar() {
    // A function-local static gives the once-only, thread-safe build; the full capacity is reserved so
    // filling it never rehashes.
    static const QHash<QString, QString> table = [] {
        const auto rows = StringsAr::rows();
        QHash<QString, QString> built;
        built.reserve(qsizetype(rows.size()));
        // Should a key occur twice, the later row replaces the earlier.
        for (const StringsAr::Row& row : rows)
            built.insert(QString::fromUtf8(row.en), QString::fromUtf8(row.ar));
        return built;
    }();
    return table;
}

QString text(const QString& key, Lang lang) {
    if (lang == Lang::en) return key;
    const QHash<QString, QString>& table = ar();
    // Tried as written first, so only a miss pays for normalising.
    auto found = table.constFind(key);
    if (found == table.constEnd()) {
        // The table's keys are composed (NFC); a decomposed spelling of the same text finds its row too.
        const QString composed = key.normalized(QString::NormalizationForm_C);
        if (composed != key) found = table.constFind(composed);
    }
    return found == table.constEnd() ? key : *found;
}

Lang current() {
    return currentLang;
}

void setCurrent(Lang lang) {
    currentLang = lang;
}

QString fill(const QString& pattern, std::initializer_list<Arg> args) {
    QString out;
    out.reserve(pattern.size() + 16);
    auto next = args.begin();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        const bool placeholder =
            c == u'%' && i + 1 < pattern.size() && (pattern.at(i + 1) == u'd' || pattern.at(i + 1) == u'@');
        // Once the values run out, placeholders are copied like other characters: "%d of %d" with
        // the single value 3 gives "3 of %d". Values left over are ignored.
        if (placeholder && next != args.end()) {
            out += (next++)->text;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString text(const QString& key, Lang lang, std::initializer_list<Arg> args) {
    return fill(text(key, lang), args);
}

QString counted(qint64 count, const QString& one, const QString& many, Lang lang) {
    // The singular text is not filled, so a placeholder in it would show as written.
    return count == 1 ? text(one, lang) : text(many, lang, {count});
}

} // namespace Strings
