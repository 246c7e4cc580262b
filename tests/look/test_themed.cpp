#include "AppFixture.h"
#include "DesktopScheme.h"
#include "MenuBarExtra.h"
#include "Themed.h"
#include "VelnaApp.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

using ThemedRoot = AppFixture;

TEST_F(ThemedRoot, EffectiveThemeFollowsTheChoiceElseTheDesktop) {
    auto* view = new QLabel;
    Themed root(*app, view);

    const struct {
        std::optional<ThemeID> choice;
        bool dark;
        ThemeID shown;
        quint32 accent;
    } cases[] = {
        {std::nullopt, true, ThemeID::ink, 0xE2BF8C},
        {std::nullopt, false, ThemeID::paper, 0x9A6A34},
        {ThemeID::sepia, true, ThemeID::sepia, 0x7A4B24},
        {ThemeID::midnight, false, ThemeID::midnight, 0xE0B97A},
    };
    for (const auto& c : cases) {
        app->setThemeChoice(c.choice);
        app->setSystemDark(c.dark);
        EXPECT_EQ(Themed::effectiveTheme(c.choice, c.dark), c.shown);
        EXPECT_EQ(Themed::tokens(view).theme, c.shown);
        // Controls take the accent as their tint.
        EXPECT_EQ(view->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF, c.accent);
        EXPECT_EQ(view->palette().color(QPalette::Window), Tokens{c.shown}.bg());
    }

    QWidget outside;
    EXPECT_EQ(Themed::tokens(&outside).theme, ThemeID::paper);
    EXPECT_EQ(Themed::of(&outside), nullptr);
    EXPECT_EQ(Themed::of(view), &root);
}

TEST_F(ThemedRoot, ArabicTurnsTheWholeTreeRightToLeftAtOnce) {
    auto* content = new QWidget;
    auto* early = new QLabel(content);
    Themed root(*app, content);
    QSignalSpy turned(&root, &Themed::tokensChanged);

    app->setLang(Lang::ar);
    EXPECT_EQ(turned.count(), 1);
    EXPECT_EQ(early->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(early->locale().name(), QLocale("ar").name());
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    // Views built later, as pages are on every route change, turn too.
    auto* later = new QLabel;
    later->setParent(content);
    EXPECT_EQ(later->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(later->locale().name(), QLocale("ar").name());

    app->toast("unrelated");
    app->setPaletteOpen(true);
    EXPECT_EQ(turned.count(), 1);

    app->setLang(Lang::en);
    EXPECT_EQ(turned.count(), 2);
    EXPECT_EQ(early->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(later->locale().name(), "en_US");
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

TEST_F(ThemedRoot, WritesTheDesktopSchemeWhenItAppears) {
    const bool desktopDark = DesktopScheme::shared().dark();
    app->setSystemDark(!desktopDark);
    Themed root(*app, new QWidget);
    EXPECT_EQ(app->systemDark(), !desktopDark); // not before it is shown
    root.show();
    EXPECT_EQ(app->systemDark(), desktopDark);
}

TEST_F(ThemedRoot, ReplacingTheContentKeepsOneChildShown) {
    QPointer<QWidget> first = new QWidget;
    Themed root(*app, first);
    auto* second = new QLabel("root view");
    root.setContent(second);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(root.content(), second);
    EXPECT_EQ(second->parentWidget(), &root);
}

// The menu bar and the menus are windows outside the themed root: in a dark theme they are dark too, and
// they follow a switch of theme while the window is open.
TEST_F(ThemedRoot, MenusOutsideTheRootFollowTheTheme) {
    VelnaApp scenes(*app);
    scenes.openMainWindow();
    QMenuBar* bar = scenes.mainWindow()->menuBar();
    const QList<QMenu*> menus = bar->findChildren<QMenu*>();
    ASSERT_FALSE(menus.isEmpty());
    MenuBarExtra extra(
        *app, [] {}, [](QMenu& menu) { menu.addAction("New Note"); });
    QMenu* iconMenu = extra.icon().contextMenu();
    ASSERT_TRUE(iconMenu);

    for (const ThemeID theme :
         {ThemeID::ink, ThemeID::paper, ThemeID::midnight, ThemeID::dusk, ThemeID::oasis}) {
        app->setThemeChoice(theme);
        const Tokens tokens{theme};
        EXPECT_EQ(bar->palette().color(QPalette::Window), tokens.bg()) << theme.rawValue().toStdString();
        EXPECT_EQ(bar->palette().color(QPalette::ButtonText), tokens.ink());
        for (QMenu* menu : menus) {
            EXPECT_EQ(menu->palette().color(QPalette::Window), tokens.bg()) << menu->title().toStdString();
            EXPECT_EQ(menu->palette().color(QPalette::WindowText), tokens.ink());
            EXPECT_EQ(menu->palette().color(QPalette::Highlight), tokens.accent());
        }
        // The tray's menu takes the theme as it opens.
        Q_EMIT iconMenu->aboutToShow();
        EXPECT_EQ(iconMenu->palette().color(QPalette::Window), tokens.bg());
        EXPECT_EQ(iconMenu->palette().color(QPalette::Text), tokens.ink());
    }
}
