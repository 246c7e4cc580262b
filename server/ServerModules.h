#pragma once
// The backend modules every server runs (the in-process one of the tests and the velna-server program).

#include "ServerState.h"

namespace LocalServer {

void installModules(State& state);

} // namespace LocalServer
