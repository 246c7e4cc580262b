#include "VelnaApp.h"

#include "AppDelegate.h"
#include "AppState.h"
#include "Library.h"
#include "MenuBarExtra.h"
#include "SingleInstance.h"
#include "Shell.h"
#include "Themed.h"
#include "VelnaCommands.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <memory>

VelnaApp::VelnaApp(QObject* parent) : QObject(parent), delegate_(new AppDelegate(*this, this)) {}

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
    made->setWindowTitle(QStringLiteral("Velna"));
    made->setAttribute(Qt::WA_DeleteOnClose);
    made->setMinimumSize(minimumSize);
    made->resize(defaultSize);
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
    return made;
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
        switch (instance->start(arguments)) {
        case SingleInstance::Outcome::forwarded:
            return 0;
        case SingleInstance::Outcome::listening:
            break;
        case SingleInstance::Outcome::failed:
            // A running instance that does not answer: this one runs on its own rather than not at all.
            std::printf("Velna could not reach the copy of Velna already running; starting anyway.\n");
            std::fflush(stdout);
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
