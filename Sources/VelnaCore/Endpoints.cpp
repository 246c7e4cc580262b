#include "Endpoints.h"

#include <QHostAddress>

#include <cstdio>

namespace {

QUrl trimmed(const QUrl& address) {
    // One form for a base: no trailing "/", so appending always adds exactly one.
    QUrl base = address;
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    base.setPath(path, QUrl::StrictMode);
    return base;
}

// The override under `name`, when set and acceptable.
void override(const QProcessEnvironment& environment, const char* name, QUrl& into, QStringList* problems) {
    const QString value = environment.value(QString::fromLatin1(name));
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

} // namespace

Endpoints Endpoints::builtIn() {
    return Endpoints{trimmed(QUrl(QStringLiteral(VELNA_SITE_URL))),
                     trimmed(QUrl(QStringLiteral(VELNA_AUTH_URL))),
                     trimmed(QUrl(QStringLiteral(VELNA_BACKEND_URL))),
                     trimmed(QUrl(QStringLiteral(VELNA_ACTIONS_URL))), QStringLiteral(VELNA_PAGES_DOMAIN)};
}

const Endpoints& Endpoints::current() {
    static const Endpoints endpoints = [] {
        QStringList problems;
        Endpoints e = fromEnvironment(QProcessEnvironment::systemEnvironment(), builtIn(), &problems);
        for (const QString& problem : problems)
            std::fprintf(stderr, "Velna: %s\n", qPrintable(problem));
        return e;
    }();
    return endpoints;
}

Endpoints Endpoints::fromEnvironment(const QProcessEnvironment& environment, const Endpoints& defaults,
                                     QStringList* problems) {
    Endpoints e = defaults;
    QUrl server;
    override(environment, "VELNA_SERVER", server, problems);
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
    if (!joined.endsWith(u'/')) joined += u'/';
    joined += path;
    address.setPath(joined, QUrl::StrictMode);
    return address;
}

QString Endpoints::secretScope() const {
    if (auth == builtIn().auth) return {};
    return auth.toString(QUrl::FullyEncoded);
}
