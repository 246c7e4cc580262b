#pragma once
// The web addresses of sharing: a published page's address under its owner's public name, the invitation
// link of a join token, and which addresses the program hands to the browser. Every part that comes from the
// backend is checked or escaped, so no reply can point an address at another host.

#include <QString>
#include <QUrl>

#include <optional>

namespace PageAddress {

// A public name that can stand before the pages domain: one DNS label (1 to 63 ASCII letters, digits and
// hyphens, neither first nor last a hyphen).
bool validHandle(const QString& handle);

// The slug as one path segment: ASCII outside the unreserved set, and anything that is not a letter, mark or
// digit, percent-encoded; other letters kept as they are, so the address stays readable.
QString segment(const QString& slug);

// "https://<handle>.<domain>/<slug>", or "https://<domain>/<slug>" without a handle (absent or empty).
// Absent when the handle is not a valid label or the slug names no page ("", ".", "..").
std::optional<QString> url(const QString& slug, const std::optional<QString>& handle, const QString& domain);

// A page address the browser may be given: https on the pages domain or one name under it, nothing else.
bool opensPage(const QUrl& address, const QString& domain);

// "https://<siteHost>/workspace?join=<token>", the token percent-encoded.
QString joinLink(const QString& siteHost, const QString& token);

} // namespace PageAddress
