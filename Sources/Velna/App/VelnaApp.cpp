#include "VelnaApp.h"

#include "AppDelegate.h"
#include "AppState.h"
#include "HistorySheet.h"
#include "Library.h"
#include "MenuBarExtra.h"
#include "NoteBar.h"
#include "SharePanel.h"
#include "Shell.h"
#include "SingleInstance.h"
#include "Themed.h"
#include "VelnaCommands.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class CloseWatch : public QObject {
public:
    CloseWatch(AppState& app, QObject* parent) : QObject(parent), app(app) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) app.saveEditor();
        return QObject::eventFilter(watched, event);
    }

private:
    AppState& app;
};

} // namespace

VelnaApp::VelnaApp(QObject* parent) : QObject(parent), delegate_(new AppDelegate(*this, this)) {
    // The note bar's share panel and version history, for the note as it is stored when they open.
    NoteBar::setSharePanel([](AppState& app, const QString& noteId, std::function<void()>) -> QWidget* {
        const std::optional<Note> note = app.library().note(noteId);
        return note ? new SharePanel(app, *note) : nullptr;
    });
    NoteBar::setHistorySheet([](AppState& app, const QString& noteId, std::function<void()> close) -> QWidget* {
        const std::optional<Note> note = app.library().note(noteId);
        return note ? new HistorySheet(app, *note, std::move(close)) : nullptr;
    });
}

VelnaApp::VelnaApp(AppState& app, QObject* parent) : VelnaApp(parent) {
    given = &app;
}

VelnaApp::~VelnaApp() {
    delete window;
}

AppState& VelnaApp::state() const {
    return given ? *given : AppState::shared();
}

QMainWindow* VelnaApp::makeMainWindow() {
    AppState& app = state();
    auto* made = new QMainWindow;
    made->setObjectName(QStringLiteral("main"));
    const auto retitle = [made, &app] {
        made->setWindowTitle(Strings::text(QStringLiteral("Velna"), app.lang()));
    };
    retitle();
    connect(&app, &AppState::changed, made, retitle);
    made->setAttribute(Qt::WA_DeleteOnClose);
    made->setMinimumSize(minimumSize);
    made->resize(defaultSize);
    // Closing the window ends its editor: what was typed is written first.
    made->installEventFilter(new CloseWatch(app, made));
    auto* themed = new Themed(app, new RootView(app));
    made->setCentralWidget(themed);
    QMenuBar* bar = made->menuBar();
    VelnaCommands::install(app, *bar);
    // The menu bar sits outside the themed root and its menus are windows of their own: they take the
    // theme's palette from it, so a dark theme has dark menus.
    const auto dressMenus = [bar, themed] {
        const QPalette palette = Themed::paletteFor(themed->effectiveTokens());
        bar->setPalette(palette);
        for (QMenu* menu : bar->findChildren<QMenu*>())
            menu->setPalette(palette);
    };
    connect(themed, &Themed::tokensChanged, bar, dressMenus);
    dressMenus();
    warmUpAfterFirstPaint(*made, app.library());
    return made;
}

namespace {
// Watches a window until its first paint is over, then lets the library prepare what searching needs: the
// first paint waits for nothing it does not show.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget& window, Library& library) : QObject(&window), library(library) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == parent()) {
            qApp->removeEventFilter(this);
            // Queued behind what the paint itself left queued, so that the paint is over before it begins.
            QTimer::singleShot(0, &library, [library = &library] {
                QTimer::singleShot(0, library, [library] { library->warmUp(); });
            });
            deleteLater();
        }
        return false;
    }

private:
    Library& library;
};
} // namespace

void VelnaApp::warmUpAfterFirstPaint(QWidget& window, Library& library) {
    new FirstPaintWatch(window, library);
}

void VelnaApp::openMainWindow() {
    if (!window) window = makeMainWindow();
    window->show();
    if (window->isMinimized()) window->showNormal();
    activate();
}

void VelnaApp::activate() {
    if (!window || !window->isVisible()) return;
    window->raise();
    window->activateWindow();
}

void VelnaApp::makeMenuBarExtra() {
    if (extra || !MenuBarExtra::isAvailable()) return;
    extra = new MenuBarExtra(
        state(), [this] { openMainWindow(); }, [this](QMenu& menu) { delegate_->fillDockMenu(menu); }, this);
    // With the icon there, closing the window leaves the program running behind it.
    QApplication::setQuitOnLastWindowClosed(false);
}

int VelnaApp::main(QApplication& application) {
    QApplication::setOrganizationName(QStringLiteral("Velna"));
    QApplication::setApplicationName(QStringLiteral("Velna"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velna"));
    const QStringList arguments = application.arguments().mid(1);
    // The screenshot mode replaces the launch work, the single instance and the scenes with it.
    const bool shots = qEnvironmentVariableIsSet("VELNA_SHOTS");

    std::unique_ptr<SingleInstance> instance;
    if (!shots) {
        const QString dataFolder = QFileInfo(Library::defaultURL().toLocalFile()).absolutePath();
        instance = std::make_unique<SingleInstance>(SingleInstance::serverName(dataFolder));
        const auto say = [](const char* sentence) {
            std::fprintf(stderr, "%s\n", sentence);
            std::fflush(stderr);
        };
        switch (instance->start(arguments)) {
        case SingleInstance::Outcome::forwarded:
            return EXIT_SUCCESS;
        case SingleInstance::Outcome::listening:
            break;
        // A second process never opens the library a running one holds: what it was asked is not done.
        case SingleInstance::Outcome::tooLarge:
            say("Velna cannot open this request: it is larger than 64 KiB.");
            return EXIT_FAILURE;
        case SingleInstance::Outcome::unanswered:
            say("Velna could not pass this request on: the Velna already running on this library did not "
                "answer in time.");
            return EXIT_FAILURE;
        case SingleInstance::Outcome::failed:
            // Nobody runs, but the socket cannot be made: run without it; the library's lock still keeps
            // out a second process.
            say("Velna could not make its socket for links; links opened from now on will not reach it.");
            instance.reset();
            break;
        }
    }

    // The delegate is in place before anything reads the app state; the first read makes it.
    VelnaApp scenes;
    AppDelegate& delegate = scenes.delegate();
    delegate.willFinishLaunching(instance.get());
    if (!shots) {
        if (!LaunchRequest::parse(arguments).background) scenes.openMainWindow();
        scenes.makeMenuBarExtra();
    }
    QTimer::singleShot(0, &scenes, [&] {
        delegate.didFinishLaunching();
        if (!shots) {
            const LaunchRequest request = LaunchRequest::parse(arguments);
            if (!request.isEmpty()) delegate.handle(request);
        }
    });
    return application.exec();
}
