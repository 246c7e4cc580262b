#pragma once
// Brings a page up to date once per turn of the event loop, however many changes came in it: the library's
// version (a write here, a sync), the interface language, and, for pages that show what is due, a card
// falling due or the day ending. The page updates its views in place, so a field being typed in stays.

#include <QObject>
#include <QTimer>

#include <functional>

class AppState;

class PageRefresh : public QObject {
public:
    enum class Due { ignored, watched };

    PageRefresh(AppState& app, QObject* owner, std::function<void()> refresh, Due due = Due::watched);

    // Asks for a refresh on the next turn of the event loop.
    void request();
    bool pending() const { return timer.isActive(); }
    // Runs the refresh asked for, now.
    void flush();

private:
    AppState& app;
    std::function<void()> refresh;
    QTimer timer;
    int lang = -1;
};
