#pragma once
// The application's scenes: the main window "main" and the menu-bar extra, around the one app state; and the
// process's start-up.

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSize>

class AppDelegate;
class AppState;
class Library;
class MenuBarExtra;
class QApplication;

class VelnaApp : public QObject {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1280, 820};
    static constexpr QSize minimumSize{860, 560};

    // The process's scenes, around AppState::shared(): it is made when the scenes first need it, after the
    // delegate is in place.
    explicit VelnaApp(QObject* parent = nullptr);
    // Scenes around a state the caller keeps alive.
    explicit VelnaApp(AppState& app, QObject* parent = nullptr);
    ~VelnaApp() override;

    AppState& state() const;
    AppDelegate& delegate() const { return *delegate_; }

    // The main window; null while it is closed (closing it ends it, as it ends its views).
    QMainWindow* mainWindow() const { return window; }
    // Shows the main window, making it again when it was closed, and brings it forward.
    void openMainWindow();
    // Brings the application forward: raises the main window when it is open; opens nothing.
    void activate();

    // The menu-bar extra, made when the desktop has a tray. Without one there is no icon, and closing the
    // main window ends the program, since nothing could reach it afterwards.
    MenuBarExtra* menuBarExtra() const { return extra; }
    void makeMenuBarExtra();

    // The process: forwards the command line to a running instance and ends, or starts the application and
    // runs its event loop. Gives the exit code.
    static int main(QApplication& application);

private:
    QMainWindow* makeMainWindow();
    static void warmUpAfterFirstPaint(QWidget& window, Library& library);

    AppState* given = nullptr; // none: the shared state
    AppDelegate* delegate_;
    QPointer<QMainWindow> window;
    MenuBarExtra* extra = nullptr;
};
