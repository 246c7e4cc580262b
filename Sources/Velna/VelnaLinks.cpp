/*
 * Sorts a link by its host: an auth link goes to the account whole, and otherwise a note id must
 * be found and exist in the library before anything happens.
 */
#include "VelnaLinks.h"

#include "AppState.h"

namespace VelnaLinks {

std::optional<QString> noteId(const QUrl& url) {
    if (url.host() != u"note") return std::nullopt;
    // Empty segments do not count, as in "velna://note/" and "velna://note//abc".
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) return std::nullopt;
    return segments.first();
}

void open(AppState& app, const QUrl& url, const std::function<void()>& bringForward) {
    if (url.host() == u"auth") {
        app.account().handle(url);
        return;
    }
    const std::optional<QString> id = noteId(url);
    if (!id || !app.library().note(*id)) return;
    // The window comes forward before the page changes; an empty function skips this step.
    if (bringForward) bringForward();
    app.router().go(Route::note(*id));
}

} // namespace VelnaLinks
