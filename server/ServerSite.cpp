// The web site's pages that the program opens: the sign-in page (pick or create a user; "?as=<email>"
// approves at once), the hand-off that binds a one-time code to the program's challenge and hands the code
// back as a "velna://auth" link, and plain stand-ins for the other pages.
#include "ServerRoutes.h"

#include <QRegularExpression>
#include <QUrl>

namespace LocalServer::Routes {

namespace {

const QString handoffPath = QStringLiteral("/desktop/handoff?");

// The whole text has to match: 22 to 128 characters of the base64url alphabet. None of them has a
// meaning in an address or in HTML, so the callers below join checked tokens into links without
// encoding them. An unpadded SHA-256 challenge, at 43 characters, passes.
bool isToken(const QString& text) {
    static const QRegularExpression token(QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]{22,128}"));
    return token.match(text).hasMatch();
}

// Only the title is escaped here. The body and head go in as HTML, so a caller escapes whatever
// user text it puts into them.
QString page(const QString& title, const QString& body, const QString& head = {}) {
    return QStringLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title>%2</head>"
               "<body style=\"font-family:sans-serif;max-width:32em;margin:3em auto\"><h1>%1</h1>%3"
               "</body></html>")
        .arg(Http::escapeHtml(title), head, body);
}

// Encodes '/', '?', '&' and '=' as well, so a whole address can travel as one query value inside
// another address.
QByteArray encoded(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

// Without "as" this shows the list of users and a form; both lead back here with "as" filled in.
// With "as" it approves that user and redirects to the hand-off, which trades the approval for a
// code.
Http::Response signIn(State& state, const QList<QPair<QString, QString>>& query) {
    // Only the program's own hand-off is a place to go back to, rebuilt from its two tokens so nothing else
    // of the given text reaches the Location header.
    const QString given = formValue(query, QStringLiteral("redirect_url"));
    // Cut before the prefix is checked, which does no harm: a text shorter than the prefix gives
    // an empty rest, and the result counts only once startsWith below has held.
    const auto inner = formPairs(given.mid(handoffPath.size()).toUtf8());
    const QString stateText = formValue(inner, QStringLiteral("state"));
    const QString challenge = formValue(inner, QStringLiteral("challenge"));
    if (!given.startsWith(handoffPath) || !isToken(stateText) || !isToken(challenge))
        return Http::Response::html(
            400, page(QStringLiteral("Sign in"), QStringLiteral("<p>Nothing to sign in to.</p>")));
    const QString redirect =
        handoffPath + QStringLiteral("state=") + stateText + QStringLiteral("&challenge=") + challenge;
    const QString as = formValue(query, QStringLiteral("as")).trimmed();
    if (!as.isEmpty()) {
        const User* user = state.userByEmail(as);
        // The pointer leads into the state's user list, which a later addUser may move, so it is
        // used up in the next statement and not kept.
        if (!user) user = &state.addUser(as, formValue(query, QStringLiteral("name")));
        return Http::Response::redirect(redirect.toUtf8() + "&approval=" + encoded(state.approve(user->id)));
    }
    const QByteArray back = "/sign-in?redirect_url=" + encoded(redirect);
    QString body = QStringLiteral("<p>Choose who signs in to Velna.</p><ul>");
    for (const User& user : state.users()) {
        const QString name = (user.firstName + u' ' + user.lastName).trimmed();
        // One arg call with four values, not a chain of calls: the encoded address contains
        // sequences such as "%2F" and "%3D", which a later call in a chain would take for the
        // markers %2 and %3.
        body += QStringLiteral("<li><a href=\"%1&amp;as=%2\">%3</a> %4</li>")
                    .arg(QString::fromUtf8(back), QString::fromUtf8(encoded(user.email)),
                         Http::escapeHtml(name), Http::escapeHtml(user.email));
    }
    // A GET form replaces the query of its action with its own fields, so the way back has to be a
    // hidden field. It is escaped for HTML but not percent-encoded, because the browser encodes it
    // on sending.
    body += QStringLiteral("</ul><form method=\"get\" action=\"/sign-in\">"
                           "<input type=\"hidden\" name=\"redirect_url\" value=\"%1\">"
                           "<p><label>Name <input name=\"name\"></label></p>"
                           "<p><label>E-mail <input name=\"as\" type=\"email\" required></label></p>"
                           "<p><button>Create and sign in</button></p></form>")
                .arg(Http::escapeHtml(redirect));
    return Http::Response::html(200, page(QStringLiteral("Sign in"), body));
}

// Usually visited twice: first without an approval, which leads to the sign-in page, then with the
// one signIn added. The state text is not interpreted, just carried through to the final link.
Http::Response handoff(State& state, const QList<QPair<QString, QString>>& query) {
    const QString stateText = formValue(query, QStringLiteral("state"));
    const QString challenge = formValue(query, QStringLiteral("challenge"));
    if (!isToken(stateText) || !isToken(challenge))
        return Http::Response::html(
            400, page(QStringLiteral("Sign in"), QStringLiteral("<p>This link is broken.</p>")));
    // This uses the approval up, so reloading the finished page leads to sign-in again. It comes
    // after the token checks so that a broken link does not spend an approval.
    const std::optional<QString> user = state.approvedUser(formValue(query, QStringLiteral("approval")));
    if (!user) {
        const QString back =
            handoffPath + QStringLiteral("state=") + stateText + QStringLiteral("&challenge=") + challenge;
        return Http::Response::redirect("/sign-in?redirect_url=" + encoded(back));
    }
    const QString link = QStringLiteral("velna://auth?code=") + state.bindCode(challenge, *user) +
                         QStringLiteral("&state=") + stateText;
    const QString escaped = Http::escapeHtml(link);
    // The refresh after 0 seconds opens the link by itself; the visible anchor remains for a
    // browser that does not follow it.
    return Http::Response::html(
        200, page(QStringLiteral("Back to Velna"),
                  QStringLiteral("<p><a id=\"velna\" href=\"%1\">Open Velna</a> to finish signing in.</p>")
                      .arg(escaped),
                  QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1\">").arg(escaped)));
}

} // namespace

Http::Response site(State& state, const Http::Request& request) {
    if (request.method != "GET") return Http::Response::text(405, "Method not allowed");
    const QString path = request.path();
    const qsizetype start = request.target.indexOf('?');
    const auto query = formPairs(start < 0 ? QByteArray() : request.target.mid(start + 1));
    if (path == u"sign-in") return signIn(state, query);
    if (path == u"desktop/handoff") return handoff(state, query);
    static const QStringList stubs{QString(), QStringLiteral("workspace"),
                                   QStringLiteral("workspace/settings"), QStringLiteral("support")};
    if (stubs.contains(path))
        return Http::Response::html(
            200, page(QStringLiteral("Velna"),
                      QStringLiteral("<p>This page of the web application is not served by "
                                     "the local server.</p>")));
    return Http::Response::html(404, page(QStringLiteral("Not found"), {}));
}

} // namespace LocalServer::Routes
