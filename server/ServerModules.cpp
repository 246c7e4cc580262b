#include "ServerModules.h"

namespace LocalServer {

void installModules(State& state) {
    // Each group of backend functions is a Module added here, so both servers answer it.
    Q_UNUSED(state);
}

} // namespace LocalServer
