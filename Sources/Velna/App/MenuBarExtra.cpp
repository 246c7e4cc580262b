/*
 * Keeps a tray icon with two ways in: a trigger click toggles a popup panel, and the context menu
 * is refilled and recoloured as it opens. The popup is built on first demand, then hidden and
 * shown again rather than remade. The event filter times each hide of the popup, and togglePanel()
 * reads that time to tell a click that just closed the panel from one that should open it.
 */
#include "MenuBarExtra.h"

#include "AppState.h"
#include "MenuBarIcon.h"
#include "MenuBarPanel.h"
#include "ReadingOrder.h"
#include "Themed.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int gapToIcon = 4;
constexpr int reopenGuardMs = 250;
} // namespace

bool MenuBarExtra::isAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

MenuBarExtra::MenuBarExtra(AppState& app, std::function<void()> openMainWindow,
                           std::function<void(QMenu&)> fillMenu, QObject* parent)
    : QObject(parent), app(app), openMainWindow(std::move(openMainWindow)),
      trayIcon(new QSystemTrayIcon(MenuBarIcon::image(), this)), menu(new QMenu) {
    const auto retitle = [this] {
        trayIcon->setToolTip(Strings::text(QStringLiteral("Velna"), this->app.lang()));
    };
    retitle();
    connect(&app, &AppState::changed, this, retitle);
    // The same menu is filled again at each opening, so fillMenu has to replace the items, not add
    // to them.
    connect(menu, &QMenu::aboutToShow, this, [this, fillMenu] {
        fillMenu(*menu);
        dressMenu();
    });
    dressMenu();
    fillMenu(*menu);
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) togglePanel();
    });
    trayIcon->show();
}

MenuBarExtra::~MenuBarExtra() {
    // Neither the popup nor the menu has a parent to delete it. The panel goes with the popup that
    // holds it.
    delete popupWindow;
    delete menu;
}

QWidget& MenuBarExtra::popup() {
    if (!popupWindow) {
        popupWindow = new ReadingWindow(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(popupWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        panelView = new MenuBarPanel(app, openMainWindow);
        layout->addWidget(new Themed(app, panelView));
        // Ties the window to the panel's size hint, so it follows the panel when its content
        // changes.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        connect(panelView, &MenuBarPanel::acted, popupWindow, &QWidget::hide);
        popupWindow->installEventFilter(this);
    }
    return *popupWindow;
}

MenuBarPanel& MenuBarExtra::panel() {
    popup();
    return *panelView;
}

void MenuBarExtra::togglePanel() {
    QWidget& window = popup();
    if (window.isVisible()) {
        window.hide();
        return;
    }
    // A click on the icon while the panel is open first closes the popup (the click lands outside it); that
    // same click must not open it again.
    if (sinceHidden.isValid() && sinceHidden.elapsed() < reopenGuardMs) return;
    // The order matters: the rebuilt content decides the size, and place() reads that size to
    // centre the window and keep it on the screen.
    panelView->rebuild();
    window.adjustSize();
    place();
    window.show();
    window.activateWindow();
}

bool MenuBarExtra::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popupWindow && event->type() == QEvent::Hide) sinceHidden.start();
    return QObject::eventFilter(watched, event);
}

// The menu is a window of its own, outside any themed root: it takes the effective theme's palette.
void MenuBarExtra::dressMenu() {
    menu->setPalette(Themed::paletteFor(Tokens{Themed::effectiveTheme(app.themeChoice(), app.systemDark())}));
}

// Under the icon when it sits in the upper half of its screen, above it otherwise; kept on the screen.
void MenuBarExtra::place() {
    QWidget& window = popup();
    const QRect iconRect = trayIcon->geometry();
    // Not every tray reports where its icon is; the cursor, which has just clicked it, then stands
    // in as a one-pixel anchor.
    const QRect anchor = iconRect.isValid() ? iconRect : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), window.size());
    const QSize size = window.size();
    int x = anchor.center().x() - size.width() / 2;
    // For an icon at the top of a 1080-high area, 24 high from y 0, bottom() is 23 and the panel
    // starts at 27.
    int y = anchor.center().y() < area.center().y() ? anchor.bottom() + gapToIcon
                                                    : anchor.top() - gapToIcon - size.height();
    // The inner max matters when the panel is larger than the area: std::clamp needs its upper
    // bound not below its lower one. The panel then starts at the left or top edge.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height()));
    window.move(x, y);
}
