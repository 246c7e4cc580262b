#pragma once
// The browser sign-in hand-off, with a proof key (RFC 7636, S256): the program sends the browser only the
// challenge of a random verifier, gets back a "velna://auth?code=…&state=…" link, and reveals the verifier
// only when it trades the code for a sign-in ticket. Keeps nothing between calls.

#include "Endpoints.h"
#include "Net.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace Handoff {

// The exchange may take this long in all, and its reply is small (Net::smallReplyBytes).
constexpr int exchangeTimeoutMs = 60'000;

// `bytes` random bytes from the system's secure source, in base64url: 24 give 32 characters, 32 give 43.
QString random(int bytes);
// Base64 with "-" for "+", "_" for "/" and no "=" padding.
QString base64url(const QByteArray& bytes);
// base64url of the SHA-256 of the verifier's UTF-8 bytes.
QString challenge(const QString& verifier);
// 22 to 128 characters of A-Z, a-z, 0-9, "_" and "-".
bool isToken(const QString& text);

// The browser sign-in page: the site's "sign-in" with "redirect_url" set to
// "/desktop/handoff?state=…&challenge=…" (its inner "&" written "%26"), then "method" when one is given.
QUrl url(const QUrl& site, const QString& state, const QString& challenge,
         const std::optional<QString>& method = std::nullopt);

struct Link {
    QString code;
    QString state;
    bool operator==(const Link&) const = default;
};
// A "velna://auth" link's first "code" and first "state", both tokens; nothing for anything else.
std::optional<Link> parse(const QUrl& link);

// Trades the code and the verifier for a sign-in ticket at the backend's "desktop/exchange". Blocking.
// Throws NetError::server(status, "exchange") for every reply but a 200 with a string "ticket", and what
// Net::send throws.
QString exchange(const QUrl& actions, const QString& code, const QString& verifier, Net::Session& session);

} // namespace Handoff
