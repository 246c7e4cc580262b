/*
 * Swaps a known SQLite message for a plainer sentence, translates it, and sets it into the
 * sentence that says the change was not saved.
 */
#include "WriteFailure.h"

#include <QHash>

QString writeFailureText(const QString& reason, Lang lang) {
    // SQLite's words for the failures a user can meet once the library is open.
    static const QHash<QString, QString> known{
        {QStringLiteral("database or disk is full"), QStringLiteral("The disk is full.")},
        {QStringLiteral("attempt to write a readonly database"),
         QStringLiteral("The library file can no longer be written to.")},
        {QStringLiteral("disk I/O error"), QStringLiteral("The disk could not be read or written.")},
        {QStringLiteral("unable to open database file"),
         QStringLiteral("The library file cannot be reached.")},
        {QStringLiteral("database is locked"), QStringLiteral("Another program is using the library.")},
        {QStringLiteral("database disk image is malformed"), QStringLiteral("The library file is damaged.")},
    };
    const auto found = known.constFind(reason);
    // The whole reason must match, letter case included: "disk I/O error" is found, but the same
    // words with a detail added are not, and such a reason is shown untranslated as it came.
    const QString said = found != known.constEnd() ? Strings::text(*found, lang) : reason;
    return Strings::text(QStringLiteral("Velna could not save this change. %@"), lang, {said});
}
