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
        app.account().handle(url, bringForward);
        return;
    }
    if (const std::optional<QString> id = noteId(url)) openNote(app, *id, bringForward);
}

bool openNote(AppState& app, const QString& id, const std::function<void()>& bringForward) {
    if (!app.library().note(id)) return false;
    if (bringForward) bringForward();
    app.router().go(Route::note(id));
    return true;
}

} // namespace VelnaLinks
