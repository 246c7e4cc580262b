/*
 * Carries out a sign-in without a browser. ticket makes a state and a verifier, signIn reads the
 * hand-back link off the page that get ends on, and the code in the link is exchanged with the
 * same verifier. A missing link or a different state gives an empty ticket.
 */
#include "Browser.h"

#include "Handoff.h"

#include <QRegularExpression>

namespace Browser {

Net::Reply get(const QUrl& address) {
    Net::Session session;
    QUrl at = address;
    // Five requests at most, so a redirect loop ends with an empty reply.
    for (int hops = 0; hops < 5; ++hops) {
        Net::Request request;
        request.url = at;
        const Net::Reply reply = Net::send(request, session);
        if (reply.status != 302) return reply;
        at = at.resolved(QUrl::fromEncoded(reply.header("Location")));
    }
    return {};
}

std::optional<QUrl> signIn(const QUrl& signInPage, const QString& email) {
    QUrl approving = signInPage;
    // The email is encoded by itself: a+b becomes a%2Bb, where a bare plus could be read as a
    // space.
    approving.setQuery(signInPage.query(QUrl::FullyEncoded) + QStringLiteral("&as=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(email)),
                       QUrl::StrictMode);
    const Net::Reply page = get(approving);
    static const QRegularExpression link(QStringLiteral("href=\"(velna://auth\\?[^\"]*)\""));
    const QRegularExpressionMatch found = link.match(QString::fromUtf8(page.body));
    if (!found.hasMatch()) return std::nullopt;
    // The page writes the link HTML-escaped.
    return QUrl(found.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
}

QString ticket(const LocalServer::InProcess& server, const QString& email) {
    const QString state = Handoff::random(24), verifier = Handoff::random(32);
    const std::optional<QUrl> link =
        signIn(Handoff::url(server.url(), state, Handoff::challenge(verifier)), email);
    if (!link) return {};
    const std::optional<Handoff::Link> parsed = Handoff::parse(*link);
    if (!parsed || parsed->state != state) return {};
    Net::Session session;
    return Handoff::exchange(server.url(), parsed->code, verifier, session);
}

} // namespace Browser
