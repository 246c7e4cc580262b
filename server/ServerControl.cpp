/*
 * Lets the fault rules of a running server be listed, added and cleared, and held requests
 * released, over HTTP. isControl tells such requests by their path. Listener::control first turns
 * away callers from other computers, then matches path and method together.
 */
#include "ServerControl.h"

#include "ServerFaultText.h"
#include "ServerListener.h"

namespace LocalServer {

namespace Control {

bool isControl(const Http::Request& request) {
    const QString at = request.path();
    // The slash keeps the match to whole segments: "_faults/release" belongs here, "_faultsx" does
    // not.
    return at == QLatin1String(path) || at.startsWith(QLatin1String(path) + u'/');
}

bool allowed(const QHostAddress& peer) {
    bool v4 = false;
    const quint32 address = peer.toIPv4Address(&v4); // also an IPv4 address carried in IPv6
    return v4 ? QHostAddress(address).isLoopback() : peer.isLoopback();
}

} // namespace Control

Http::Response Listener::control(const QHostAddress& peer, const Http::Request& request) {
    if (!Control::allowed(peer))
        return Http::Response::text(403, "Fault rules are changed from this computer only.\n");
    const QString at = request.path();
    const QString base = QLatin1String(Control::path);
    if (at == base && request.method == "GET") {
        QByteArray listed;
        // A test may add rules from its own thread while this reads them.
        std::lock_guard guard(lock);
        for (const Fault& fault : rules.list())
            // Rules the tests add in code may be of a kind no text names.
            if (const QString text = ruleText(fault); fault.count != 0 && !text.isEmpty())
                listed += text.toUtf8() + '\n';
        return Http::Response::text(200, listed);
    }
    if (at == base && request.method == "POST") {
        QList<Fault> added;
        const QStringList lines = QString::fromUtf8(request.body).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed().isEmpty()) continue;
            const ParsedRule parsed = parseRule(lines[i]);
            if (!parsed.fault)
                return Http::Response::text(
                    400, QStringLiteral("Line %1: %2.\n").arg(i + 1).arg(parsed.error).toUtf8());
            added.append(*parsed.fault);
        }
        // Only reached when every line parsed, so a refused body changes nothing.
        for (const Fault& fault : added)
            addFault(fault);
        return Http::Response::text(200, QStringLiteral("Added %1.\n").arg(added.size()).toUtf8());
    }
    if (at == base && request.method == "DELETE") {
        clearFaults();
        return Http::Response::text(200, "Cleared.\n");
    }
    if (at == base + QStringLiteral("/release") && request.method == "POST") {
        const QString pattern = QString::fromUtf8(request.body).trimmed();
        release(pattern.isEmpty() ? QStringLiteral("*") : pattern);
        return Http::Response::text(200, "Released.\n");
    }
    // A known path with the wrong method gets 405; an unknown one gets 404 below.
    if (at == base || at == base + QStringLiteral("/release"))
        return Http::Response::text(405, "Method not allowed\n");
    return Http::Response::text(404, "Not found\n");
}

} // namespace LocalServer
