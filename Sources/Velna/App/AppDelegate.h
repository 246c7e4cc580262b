#pragma once
// What reaches the running application from outside: the launch callbacks, links and launcher actions (from
// this start's command line or handed over by a later start), continued user activities and the launcher
// menu's New Note. Main thread only.

#include "LaunchRequest.h"

#include <QObject>
#include <QVariantMap>

class QMenu;
class SearchProvider;
class SingleInstance;
class VelnaApp;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(VelnaApp& scenes, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Before the event loop: requests handed over by later starts come here from now on, and continued
    // activities go through continueActivity().
    void willFinishLaunching(SingleInstance* instance);
    // In the event loop's first turn: the screenshot mode when VELNA_SHOTS is present (any value), and
    // nothing else; otherwise the updater, the search indexer and the services provider start.
    void didFinishLaunching();

    // Links open in order, then New Note; a request with neither reopens the main window, unless it is one
    // from the background.
    void handle(const LaunchRequest& request);
    // A search result or a note picked up again: opens the note when it exists. Whether it was handled.
    bool continueActivity(const QString& type, const QVariantMap& userInfo);
    // The launcher menu: one item, New Note, in the current language.
    void fillDockMenu(QMenu& menu);
    // The desktop search's requests: a result opens as a link to its note does; a search launched from the
    // shell brings the window up with the command palette searching for the text.
    void serveSearches(SearchProvider& provider);
    void launchSearch(const QString& query);
    // Opens the main window (making it again when it was closed) and asks it for a new note.
    void dockNewNote();

private:
    VelnaApp& scenes;
};
