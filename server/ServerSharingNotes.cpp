// Where sharing meets the notes the backend keeps: the sync module's.
#include "ServerSharing.h"

#include "ServerSync.h"

namespace LocalServer {

namespace {

SyncModule* notesOf(State* server) {
    return server ? server->module<SyncModule>() : nullptr;
}

} // namespace

bool SharingModule::owns(const QString& user, const QString& noteId) const {
    const SyncModule* notes = notesOf(server);
    return notes && !noteId.isEmpty() && notes->row(user, QStringLiteral("note"), noteId) &&
           notes->owner(user, QStringLiteral("note"), noteId) == user;
}

void SharingModule::hand(const Share& share) {
    SyncModule* notes = notesOf(server);
    if (!notes) return;
    std::optional<QJsonObject> row = notes->row(share.owner, QStringLiteral("note"), share.noteId);
    if (!row) return;
    // The sharer's folders are not the invitee's: the note arrives at the top of their library.
    row->insert(QStringLiteral("folderId"), QJsonValue::Null);
    notes->put(share.user, QStringLiteral("note"), *row, share.owner);
    if (const std::optional<SyncModule::Body> body = notes->body(share.owner, share.noteId))
        notes->putBody(share.user, share.noteId, body->json);
}

void SharingModule::takeBack(const Share& share) {
    // Still shared with them through another invitation: it stays.
    for (const Share& other : shares_)
        if (other.user == share.user && other.noteId == share.noteId && other.owner == share.owner) return;
    if (SyncModule* notes = notesOf(server)) notes->unshare(share.user, QStringLiteral("note"), share.noteId);
}

} // namespace LocalServer
