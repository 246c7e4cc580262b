#pragma once
// Faults the tests inject into the local server: for the next N requests whose path (and, for backend
// functions, function name) matches a rule, the server misbehaves in the rule's way instead of answering
// normally. Rules are tried in the order they were added; each matching request uses up one of its count.

#include "ServerHttp.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace LocalServer {

struct Fault {
    enum class Kind {
        status,     // the HTTP status, with the service's error body when `withBody`, else an empty body
        refusal,    // a refusal: the backend's envelope, or the authentication service's error body
        respond,    // exactly `status`, `contentType` and `body` (and `headers`), then `steps` as chunks
        notJson,    // 200 with text that is not JSON
        html,       // 200 with an HTML page (a captive portal)
        dropBefore, // the connection closes before the request is looked at
        dropAfter,  // the request is carried out, then the connection closes without a reply
        partial, // the request is carried out; half of the reply's body is sent, then the connection closes
        hold,    // the request waits, not yet carried out, until the test releases it
        delay,   // the request is carried out after `delayMs`
        expiredToken, // the request's token counts as expired (a token handed out is already expired)
        missingToken, // the request's token counts as missing (a token reply carries none)
    };

    Kind kind = Kind::status;
    QString path; // the request path without its leading "/"; "*" matches any run of characters
    std::optional<QByteArray> method; // only requests of this method
    std::optional<QString> function;  // only backend calls of this function ("sync:push")
    int count = 1;                    // how many matching requests it applies to; negative: all of them

    int status = 500;
    bool withBody = true;
    QString code, message;
    QByteArray body, contentType = "application/json";
    QList<Http::Header> headers;
    QList<Http::Step> steps; // respond: a chunked body that goes on with these, as they come due
    int delayMs = 0;

    static Fault make(Kind kind, const QString& path, int count = 1) {
        Fault fault;
        fault.kind = kind;
        fault.path = path;
        fault.count = count;
        return fault;
    }

    bool matches(const Http::Request& request, const QString& functionName) const;
};

// A path pattern in which "*" matches any run of characters, "/" included.
QRegularExpression pathPattern(const QString& glob);

class FaultRules {
public:
    void add(const Fault& fault) { rules.append(fault); }
    void clear() { rules.clear(); }
    // The rules in the order they are tried, used-up ones included.
    const QList<Fault>& list() const { return rules; }
    // The rule for this request, counted as used; nothing when none matches.
    std::optional<Fault> take(const Http::Request& request, const QString& functionName);

private:
    QList<Fault> rules;
};

} // namespace LocalServer
