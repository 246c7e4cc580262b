/*
 * Gathers library changes, language changes and, if watched, queue events into request(), whose
 * zero-interval timer runs the callback once from the event loop.
 */
#include "PageRefresh.h"

#include "AppState.h"
#include "QueueWatch.h"

PageRefresh::PageRefresh(AppState& app, QObject* owner, std::function<void()> refresh, Due due)
    : QObject(owner), app(app), refresh(std::move(refresh)), lang(int(app.lang())) {
    timer.setSingleShot(true);
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [this] { this->refresh(); });
    connect(&app.library(), &Library::versionChanged, this, &PageRefresh::request);
    // The app state also changes for toasts and panels; only the language changes what pages say.
    connect(&app, &AppState::changed, this, [this] {
        if (int(this->app.lang()) == lang) return;
        lang = int(this->app.lang());
        request();
    });
    if (due == Due::watched) {
        auto* watch = new QueueWatch(app.library(), this);
        connect(watch, &QueueWatch::passed, this, &PageRefresh::request);
    }
}

void PageRefresh::request() {
    // A pending timer already covers this request, so ten changes in one turn give one refresh.
    if (!timer.isActive()) timer.start();
}

void PageRefresh::flush() {
    if (!timer.isActive()) return;
    // Stopped first, so the refresh does not run a second time on timeout.
    timer.stop();
    refresh();
}
