#pragma once
// What the user's browser does in a sign-in, done over HTTP against the local server: open the sign-in page
// with "as=<email>" (approved at once), follow the redirect to the hand-off page and read the "velna://auth"
// link off it. Blocking; the server runs on its own thread.

#include "Endpoints.h"
#include "LocalServer.h"
#include "Net.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace Browser {

// A GET of the address, following the server's redirects; the final reply.
Net::Reply get(const QUrl& address);
// The hand-back link the browser would open after `email` signs in on the sign-in page at `signInPage`.
std::optional<QUrl> signIn(const QUrl& signInPage, const QString& email);
// A sign-in ticket for `email`, as the program gets one: a hand-off of its own, the browser, the exchange.
QString ticket(const LocalServer::InProcess& server, const QString& email);
// The four addresses at the server.
inline Endpoints endpoints(const LocalServer::InProcess& server) {
    return Endpoints::local(server.url());
}

} // namespace Browser
