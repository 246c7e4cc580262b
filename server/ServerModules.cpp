#include "ServerModules.h"

#include "ServerAssistant.h"
#include "ServerInk.h"
#include "ServerSharing.h"
#include "ServerSync.h"

namespace LocalServer {

void installModules(State& state) {
    // Each group of backend functions is a Module added here, so both servers answer it.
    state.addModule(std::make_unique<SyncModule>());
    state.addModule(std::make_unique<InkModule>());
    state.addModule(std::make_unique<Assistant>());
    state.addModule(std::make_unique<SharingModule>());
}

} // namespace LocalServer
