#pragma once
// Fault rules written as text, for people and scripts trying Velna against a failing server (velna-server
// --fault, and the control request while it runs):
//
//   KIND[=VALUE][:COUNT]@PATH[#FUNCTION]
//
// KIND      status[=STATUS]       an error reply with the service's error body; STATUS 100-599, 500 by
// default
//           refusal=CODE[/STATUS] a refusal with CODE (letters, digits, "_", "-", "."); STATUS 400 by default
//           delay=MS              the request is carried out after MS milliseconds (at most 600000)
//           notJson, html, dropBefore, dropAfter, partial, hold, expiredToken, missingToken (no value)
// COUNT     how many matching requests it applies to: 1 by default, "*" for every one
// PATH      the request path without its leading "/"; "*" matches any run of characters
// FUNCTION  only calls of this backend function ("sync:push")
//
// For example "dropAfter@api/mutation#sync:push", "status=503:*@api/*", "hold@v1/client/sessions/*/remove".
// No blank is allowed anywhere in a rule. The kinds are those of Fault, but `respond`, whose body a rule
// cannot carry.

#include "ServerFaults.h"

#include <QString>

#include <optional>

namespace LocalServer {

struct ParsedRule {
    std::optional<Fault> fault;
    QString error; // why the text is not a rule, when it is not
};

// The fault a rule's text describes, or why it describes none. Blanks around it are ignored.
ParsedRule parseRule(const QString& text);
// A fault as the rule text that gives it again (its count as it stands); empty for a kind no rule names.
QString ruleText(const Fault& fault);

} // namespace LocalServer
