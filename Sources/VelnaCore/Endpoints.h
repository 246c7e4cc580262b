#pragma once
// Where the program's servers are: the web site, the authentication service, the backend's query/mutation
// base and its HTTP-action base, and the domain under which published pages live. The addresses come from the
// build settings; for trying things locally the environment may replace them, and nothing else can (no
// setting or view redirects where tokens go).

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

struct Endpoints {
    QUrl site;    // the web application: "sign-in", "workspace/settings"
    QUrl auth;    // the authentication service's front-end API: "v1/…"
    QUrl backend; // the backend's function API: "api/query", "api/mutation"
    QUrl actions; // the backend's HTTP actions: "desktop/exchange", "ai/chat"
    QString pagesDomain;

    bool operator==(const Endpoints&) const = default;

    // The build settings, untouched by the environment. Each passes the check an override passes; one that
    // fails is left empty, so nothing is sent there.
    static Endpoints builtIn();
    // The addresses of this process: the build settings with the environment's overrides, read once on first
    // use. A rejected override is reported on standard error and the built-in address kept.
    static const Endpoints& current();
    // VELNA_SERVER sets all four addresses at once; VELNA_SITE_URL, VELNA_AUTH_URL, VELNA_BACKEND_URL and
    // VELNA_ACTIONS_URL then replace one each. A default that is not `acceptable` is left empty. Each
    // rejected value is described in `problems`.
    static Endpoints fromEnvironment(const QProcessEnvironment& environment, const Endpoints& defaults,
                                     QStringList* problems = nullptr);
    // All four addresses at one server (the project's local server).
    static Endpoints local(const QUrl& server, const QString& pagesDomain = builtIn().pagesDomain);

    // An address a token may be sent to: absolute https, or plain http to this machine's loopback address;
    // no user, query or fragment.
    static bool acceptable(const QUrl& address);
    static bool isLoopback(const QUrl& address);

    // The base with `path` appended as one component: one "/" between them, the "/" inside `path` kept
    // ("v1/client/sign_ins" adds three segments). `path` is taken as already percent-encoded.
    static QUrl append(const QUrl& base, const QString& path);

    // What the secrets are filed under: empty with the built-in addresses; otherwise every address that
    // differs from them, with its role ("auth=https://… backend=https://…"), or the one address when all four
    // are one server. A run where any token could go elsewhere then never reads or sends the user's tokens.
    QString secretScope(const Endpoints& builtIn = Endpoints::builtIn()) const;
};
