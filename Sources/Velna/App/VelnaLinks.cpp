/*
 * Sends sign-in links to the account and tries any other link as a note link.
 */
#include "VelnaLinks.h"

#include "AppState.h"
#include "NoteLink.h"

namespace VelnaLinks {

void open(AppState& app, const QUrl& url, const std::function<void()>& bringForward) {
    if (url.host() == u"auth") {
        app.account().handle(url, bringForward);
        return;
    }
    if (const std::optional<QString> id = NoteLink::noteId(url)) openNote(app, *id, bringForward);
}

bool openNote(AppState& app, const QString& id, const std::function<void()>& bringForward) {
    // Checked first, so an unknown id neither raises the window nor changes the route.
    if (!app.library().note(id)) return false;
    if (bringForward) bringForward();
    app.router().go(Route::note(id));
    return true;
}

} // namespace VelnaLinks
