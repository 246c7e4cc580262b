/*
 * Spells an error as its case name with the values that case carries, texts between quotation
 * marks but not escaped.
 */
#include "NetError.h"

namespace {
QString quoted(const QString& text) {
    return u'"' + text + u'"';
}
} // namespace

QString NetError::description() const {
    switch (kind_) {
    case Kind::server:
        return QStringLiteral("server(%1, %2)").arg(status_).arg(quoted(first_));
    case Kind::refused:
        // One call fills both places, so a "%2" inside the code is not replaced by the message.
        return QStringLiteral("refused(%1, %2)").arg(quoted(first_), quoted(second_));
    case Kind::bad:
        return QStringLiteral("bad(%1)").arg(quoted(first_));
    case Kind::offline:
        return QStringLiteral("offline");
    case Kind::signedOut:
        return QStringLiteral("signedOut");
    }
    return {};
}
