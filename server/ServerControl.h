#pragma once
// Fault rules changed while the server runs, by a request from this computer (rules as in ServerFaultText.h):
//   GET    /_faults          the rules still in force, one per line, in the order they are tried
//   POST   /_faults          adds the rules of the body, one per line; none when one of them is not a rule
//   DELETE /_faults          clears the rules
//   POST   /_faults/release  carries out the held requests whose path matches the body ("*" when empty)
// Such a request from any other address is refused (403). Control requests are neither logged nor faulted.

#include "ServerHttp.h"

#include <QHostAddress>

namespace LocalServer::Control {

inline constexpr char path[] = "_faults";

bool isControl(const Http::Request& request);
// Only this computer changes the rules.
bool allowed(const QHostAddress& peer);

} // namespace LocalServer::Control
