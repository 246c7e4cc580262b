// Where sharing meets the notes the backend keeps.
#include "ServerSharing.h"

namespace LocalServer {

bool SharingModule::owns(const QString& user, const QString& noteId) const {
    Q_UNUSED(user);
    return !noteId.isEmpty();
}

void SharingModule::hand(const Share& share) {
    Q_UNUSED(share);
}

void SharingModule::takeBack(const Share& share) {
    Q_UNUSED(share);
}

} // namespace LocalServer
