/*
 * Works out which server addresses the process uses and joins paths onto them. Defaults and
 * environment overrides pass through the same check and the same trimming, so an address kept by
 * fromEnvironment is either empty or an accepted base without a trailing slash. current() does
 * this once per process and holds the result. secretScope compares such a set with the built-in
 * one to name the place where secrets are filed.
 */
#include "Endpoints.h"

#include <QHostAddress>

#include <cstdio>

namespace {

QUrl trimmed(const QUrl& address) {
    // One form for a base: no trailing "/", so appending always adds exactly one.
    QUrl base = address;
    // Read and written back in encoded form, so an escape such as %2F in the path is not turned
    // into a separator. A path of "/a//" becomes "/a", and "/" becomes empty.
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    base.setPath(path, QUrl::StrictMode);
    return base;
}

// The override under `name`, when set and acceptable.
void override(const QProcessEnvironment& environment, const char* name, QUrl& into, QStringList* problems) {
    const QString value = environment.value(QString::fromLatin1(name));
    // An unset variable and one set to nothing are alike: `into` keeps its value and no problem is
    // noted.
    if (value.isEmpty()) return;
    const QUrl address(value, QUrl::StrictMode);
    if (!Endpoints::acceptable(address)) {
        if (problems)
            *problems << QStringLiteral("%1 is not an https address, or an http address on this computer: %2")
                             .arg(QString::fromLatin1(name), value);
        return;
    }
    into = trimmed(address);
}

Endpoints buildSettings() {
    return Endpoints{QUrl(QStringLiteral(VELNA_SITE_URL)), QUrl(QStringLiteral(VELNA_AUTH_URL)),
                     QUrl(QStringLiteral(VELNA_BACKEND_URL)), QUrl(QStringLiteral(VELNA_ACTIONS_URL)),
                     QStringLiteral(VELNA_PAGES_DOMAIN)};
}

} // namespace

Endpoints Endpoints::builtIn() {
    return fromEnvironment(QProcessEnvironment(), buildSettings());
}

const Endpoints& Endpoints::current() {
    // A function-local static is initialized once, even with several threads calling, so problems
    // are printed a single time and later changes to the environment have no effect.
    static const Endpoints endpoints = [] {
        QStringList problems;
        Endpoints e = fromEnvironment(QProcessEnvironment::systemEnvironment(), buildSettings(), &problems);
        for (const QString& problem : problems)
            std::fprintf(stderr, "Velna: %s\n", qPrintable(problem));
        return e;
    }();
    return endpoints;
}

Endpoints Endpoints::fromEnvironment(const QProcessEnvironment& environment, const Endpoints& defaults,
                                     QStringList* problems) {
    // The defaults pass the same check as the overrides; one that fails is left empty, so nothing goes there.
    Endpoints e = defaults;
    for (auto [name, address] :
         {std::pair{"site", &e.site}, {"auth", &e.auth}, {"backend", &e.backend}, {"actions", &e.actions}}) {
        // An address that was never configured is not a problem to report.
        if (address->isEmpty()) continue;
        if (acceptable(*address)) {
            *address = trimmed(*address);
            continue;
        }
        if (problems)
            *problems << QStringLiteral("the built-in %1 address is not an https address, or an http address "
                                        "on this computer: %2")
                             .arg(QString::fromLatin1(name), address->toString());
        *address = QUrl();
    }
    // Starts empty so that a missing or rejected VELNA_SERVER can be told from an accepted one; in
    // both of those cases the defaults stay.
    QUrl server;
    override(environment, "VELNA_SERVER", server, problems);
    // Must come before the single overrides, since it replaces all four addresses. With
    // VELNA_SERVER and VELNA_AUTH_URL both accepted, auth takes its own address and the other
    // three the server's.
    if (!server.isEmpty()) e = local(server, defaults.pagesDomain);
    override(environment, "VELNA_SITE_URL", e.site, problems);
    override(environment, "VELNA_AUTH_URL", e.auth, problems);
    override(environment, "VELNA_BACKEND_URL", e.backend, problems);
    override(environment, "VELNA_ACTIONS_URL", e.actions, problems);
    return e;
}

Endpoints Endpoints::local(const QUrl& server, const QString& pagesDomain) {
    const QUrl base = trimmed(server);
    return Endpoints{base, base, base, base, pagesDomain};
}

bool Endpoints::isLoopback(const QUrl& address) {
    const QString host = address.host();
    if (host == u"localhost") return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

bool Endpoints::acceptable(const QUrl& address) {
    if (!address.isValid() || address.isRelative() || address.host().isEmpty()) return false;
    if (!address.userInfo().isEmpty() || address.hasQuery() || address.hasFragment()) return false;
    if (address.scheme() == u"https") return true;
    return address.scheme() == u"http" && isLoopback(address);
}

QUrl Endpoints::append(const QUrl& base, const QString& path) {
    QUrl address = base;
    QString joined = base.path(QUrl::FullyEncoded);
    // Accepts a base with or without its trailing slash: "/api" and "/api/" with "query" both give
    // "/api/query".
    if (!joined.endsWith(u'/')) joined += u'/';
    joined += path;
    address.setPath(joined, QUrl::StrictMode);
    return address;
}

QString Endpoints::secretScope(const Endpoints& builtIn) const {
    const std::pair<const char*, const QUrl*> mine[] = {
        {"site", &site}, {"auth", &auth}, {"backend", &backend}, {"actions", &actions}};
    const QUrl* theirs[] = {&builtIn.site, &builtIn.auth, &builtIn.backend, &builtIn.actions};
    QStringList changed;
    // The roles are visited in a fixed order, so equal settings give the same text in every run.
    // That text is a storage key: changing the order or the format would leave earlier secrets
    // under a name no longer asked for.
    for (int i = 0; i < 4; ++i)
        if (*mine[i].second != *theirs[i])
            changed << QString::fromLatin1(mine[i].first) + u'=' +
                           mine[i].second->toString(QUrl::FullyEncoded);
    if (changed.isEmpty()) return {};
    // One server for everything (VELNA_SERVER alone) is filed under its address, as it always was.
    if (changed.size() == 4 && site == auth && auth == backend && backend == actions)
        return auth.toString(QUrl::FullyEncoded);
    return changed.join(u' ');
}
