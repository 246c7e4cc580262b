#pragma once
// The menu-bar extra: a tray icon whose click drops the panel (a frameless popup near the icon) and whose
// context menu is the launcher menu. Made only where the desktop has a tray; the panel itself can be made
// anywhere.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class AppState;
class MenuBarPanel;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    // Whether the desktop shows tray icons.
    static bool isAvailable();

    // `openMainWindow` brings the main window up for the panel's actions; `fillMenu` fills the icon's menu
    // each time it opens, so it follows the interface language.
    MenuBarExtra(AppState& app, std::function<void()> openMainWindow, std::function<void(QMenu&)> fillMenu,
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    QSystemTrayIcon& icon() const { return *trayIcon; }
    // The popup window holding the themed panel; made on first use.
    QWidget& popup();
    MenuBarPanel& panel();
    // Drops the panel from the icon, or closes it when it is showing.
    void togglePanel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void dressMenu();

    AppState& app;
    std::function<void()> openMainWindow;
    QSystemTrayIcon* trayIcon;
    QMenu* menu;
    QPointer<QWidget> popupWindow;
    MenuBarPanel* panelView = nullptr;
    QElapsedTimer sinceHidden;
};
