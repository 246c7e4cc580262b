#pragma once
// What a backend token says about whom it was issued to.

#include "JSON.h"
#include "Utf8.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace TokenClaims {
// The "sub" claim of a JSON web token: the user's id. Nothing for a token of another shape.
inline std::optional<QString> subject(const QString& jwt) {
    const QStringList pieces = jwt.split(u'.');
    if (pieces.size() != 3) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        pieces[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const std::optional<JSON> claims = JSON::parse(Utf8::decode(*decoded));
    const std::optional<JSON> sub = claims ? (*claims)[QStringLiteral("sub")] : std::nullopt;
    return sub ? sub->string() : std::nullopt;
}
} // namespace TokenClaims
