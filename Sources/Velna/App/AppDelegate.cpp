/*
 * Wires the program's outside entry points to its main window: launch arguments, activities,
 * desktop searches, notes made from other applications and the dock menu. Links from forwarded
 * launches and from search results meet in handle, while activities go through continueActivity;
 * both end in VelnaLinks with a callback that opens the window. willFinishLaunching sets up the
 * handlers for launches and activities, didFinishLaunching the parts that need the library.
 */
#include "AppDelegate.h"

#include "AppState.h"
#include "Notifications.h"
#include "Palette.h"
#include "SearchProvider.h"
#include "Shell.h"
#include "SingleInstance.h"
#include "UserActivity.h"
#include "Services.h"
#include "Shots.h"
#include "Spotlight.h"
#include "Updater.h"
#include "VelnaApp.h"
#include "VelnaLinks.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>

AppDelegate::AppDelegate(VelnaApp& scenes, QObject* parent) : QObject(parent), scenes(scenes) {}

AppDelegate::~AppDelegate() {
    // The handler captures this object, so it must not outlast it.
    UserActivities::setHandler({});
}

void AppDelegate::willFinishLaunching(SingleInstance* instance) {
    if (instance)
        connect(instance, &SingleInstance::received, this,
                [this](const QStringList& arguments) { handle(LaunchRequest::parse(arguments)); });
    UserActivities::setHandler([this](const QString& type, const QVariantMap& userInfo) {
        return continueActivity(type, userInfo);
    });
}

void AppDelegate::didFinishLaunching() {
    // Being set is enough, even to an empty value; then neither the updater, the search provider
    // nor the services are started here.
    if (qEnvironmentVariableIsSet("VELNA_SHOTS")) {
        Shots::run();
        return;
    }
    Updater::shared().start();
    AppState& app = scenes.state();
    Spotlight& spotlight = Spotlight::shared();
    spotlight.start(app.library());
    auto* search = new SearchProvider(spotlight.searchIndex(), this);
    // The callbacks are set before the object is registered, so the first search finds them in
    // place.
    serveSearches(*search);
    // In place before the services provider claims the bus name, which a search may have started us for.
    search->registerObject();
    // A note made from another application shows in the window, which comes up for it.
    auto* services = new Services(
        app.library(), [&app](const QString& id) { app.router().go(Route::note(id)); }, this);
    services->bringToFront = [this] { scenes.openMainWindow(); };
    services->registerOnBus();
}

void AppDelegate::serveSearches(SearchProvider& provider) {
    provider.openLink = [this](const QUrl& link) {
        LaunchRequest request;
        request.links = {link};
        handle(request);
    };
    provider.launchSearch = [this](const QString& query) { launchSearch(query); };
}

void AppDelegate::launchSearch(const QString& query) {
    // Opened first, because the search field is looked up inside the main window below; without a
    // palette there, the query is dropped.
    scenes.openMainWindow();
    scenes.state().setPaletteOpen(true);
    const auto* root = scenes.mainWindow()->findChild<RootView*>();
    if (auto* palette = root ? qobject_cast<PaletteOverlay*>(root->palette()) : nullptr)
        palette->searchField()->setText(query);
}

void AppDelegate::handle(const LaunchRequest& request) {
    if (request.isEmpty()) {
        // An empty request is a plain launch, which shows the window unless it asked for the
        // background.
        if (!request.background) scenes.openMainWindow();
        return;
    }
    // A link asks to see something: the window comes up to show it.
    for (const QUrl& link : request.links)
        VelnaLinks::open(scenes.state(), link, [this] { scenes.openMainWindow(); });
    if (request.newNote) dockNewNote();
}

bool AppDelegate::continueActivity(const QString& type, const QVariantMap& userInfo) {
    QVariant id;
    if (type == QLatin1String(UserActivity::searchItemType))
        id = userInfo.value(QLatin1String(UserActivity::searchItemIdKey));
    else if (type == QLatin1String(UserActivity::noteType))
        id = userInfo.value(QLatin1String(UserActivity::noteIdKey));
    // An unknown type leaves the id invalid, so it is refused here along with an id that is no
    // string.
    if (id.typeId() != QMetaType::QString) return false;
    return VelnaLinks::openNote(scenes.state(), id.toString(), [this] { scenes.openMainWindow(); });
}

void AppDelegate::fillDockMenu(QMenu& menu) {
    // Cleared so that a refill neither doubles the entries nor keeps titles in an earlier
    // language.
    menu.clear();
    QAction* newNote = menu.addAction(Strings::text(QStringLiteral("New Note"), Strings::current()));
    connect(newNote, &QAction::triggered, this, &AppDelegate::dockNewNote);
    menu.addSeparator();
    QAction* quit = menu.addAction(Strings::text(QStringLiteral("Quit Velna"), Strings::current()));
    // Queued, so the program quits from the event loop, after the menu has finished handling the
    // click.
    connect(quit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
}

void AppDelegate::dockNewNote() {
    // The window comes up first, also from the tray with the window closed, so there is a root view to
    // answer and the note shows.
    scenes.openMainWindow();
    Notifications::shared().postNewNote();
}
