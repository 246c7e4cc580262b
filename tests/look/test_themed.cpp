#include "AppFixture.h"
#include "DesktopScheme.h"
#include "MenuBarExtra.h"
#include "SlimScrollBar.h"
#include "Themed.h"
#include "VelnaApp.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QSystemTrayIcon>
#include <QTest>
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

namespace {
// A scroll bar whose style option a test can read.
struct OpenScrollBar : QScrollBar {
    using QScrollBar::QScrollBar;
    QStyleOptionSlider option() const {
        QStyleOptionSlider made;
        initStyleOption(&made);
        return made;
    }
    // The bar's own paint on a clear image, without the window's background.
    QImage painted() {
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    QRect part(QStyle::SubControl control) const {
        const QStyleOptionSlider made = option();
        return style()->subControlRect(QStyle::CC_ScrollBar, &made, control, this);
    }
};

// Whether two colours differ by at most `slack` in each component (blending rounds).
bool near(const QColor& a, const QColor& b, int slack = 3) {
    return qAbs(a.red() - b.red()) <= slack && qAbs(a.green() - b.green()) <= slack &&
           qAbs(a.blue() - b.blue()) <= slack && qAbs(a.alpha() - b.alpha()) <= slack;
}
} // namespace

// Every scroll bar is the slim one: no arrows, a thin thumb in the theme's quiet ink with no track at rest,
// a wider one on the theme's line colour under the pointer; across and down, in both directions.
TEST_F(ThemedRoot, ScrollBarsAreSlimAndInTheThemesColours) {
    auto* content = new QWidget;
    auto* down = new OpenScrollBar(Qt::Vertical, content);
    auto* across = new OpenScrollBar(Qt::Horizontal, content);
    Themed root(*app, content);
    root.resize(400, 400);
    down->setGeometry(0, 0, down->sizeHint().width(), 300);
    across->setGeometry(0, 0, 300, across->sizeHint().height());
    EXPECT_EQ(down->sizeHint().width(), SlimScrollBar::extent);
    EXPECT_EQ(across->sizeHint().height(), SlimScrollBar::extent);

    for (const Lang lang : {Lang::en, Lang::ar}) {
        app->setLang(lang);
        for (OpenScrollBar* bar : {down, across}) {
            bar->setRange(0, 100);
            bar->setPageStep(100); // a thumb of half the groove, at the start
            bar->setValue(0);
            SCOPED_TRACE(testing::Message()
                         << (bar == down ? "down" : "across") << (lang == Lang::ar ? " ar" : ""));
            for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine,
                                                   QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast})
                EXPECT_TRUE(bar->part(arrow).isEmpty());
            const QRect thumb = bar->part(QStyle::SC_ScrollBarSlider);
            const QRect groove = bar->part(QStyle::SC_ScrollBarGroove);
            ASSERT_FALSE(thumb.isEmpty());
            EXPECT_NEAR(bar == down ? thumb.height() : thumb.width(),
                        (bar == down ? groove.height() : groove.width()) / 2, 1);
            // The start is the reading start: the right end of a bar across, in Arabic.
            if (bar == across && lang == Lang::ar)
                EXPECT_EQ(thumb.right(), groove.right());
            else
                EXPECT_EQ(thumb.topLeft(), groove.topLeft());

            // Across the thumb's middle: where its paint begins, at rest and under the pointer.
            const QPoint middle = thumb.center();
            const auto sample = [&](int across_) {
                return bar == down ? QPoint(across_, middle.y()) : QPoint(middle.x(), across_);
            };
            const QPoint trackMiddle = bar == down
                                           ? QPoint(SlimScrollBar::extent / 2, groove.bottom() - 4)
                                           : QPoint(lang == Lang::ar ? groove.left() + 4 : groove.right() - 4,
                                                    SlimScrollBar::extent / 2);
            for (const ThemeID theme : ThemeID::allCases()) {
                app->setThemeChoice(theme);
                const Tokens tokens{theme};
                SCOPED_TRACE(theme.rawValue().toStdString());
                bar->setAttribute(Qt::WA_UnderMouse, false);
                const QImage rest = bar->painted();
                EXPECT_TRUE(near(rest.pixelColor(middle), SlimScrollBar::thumbColor(tokens, false, false)));
                EXPECT_EQ(rest.pixelColor(sample(2)).alpha(), 0); // thin: 6 of 12
                EXPECT_EQ(rest.pixelColor(trackMiddle).alpha(), 0);

                bar->setAttribute(Qt::WA_UnderMouse, true);
                const QImage hover = bar->painted();
                QColor thumbOverTrack = tokens.line();
                const QColor ink = SlimScrollBar::thumbColor(tokens, true, false);
                const qreal a = ink.alphaF();
                thumbOverTrack.setRgbF(ink.redF() * a + thumbOverTrack.redF() * (1 - a),
                                       ink.greenF() * a + thumbOverTrack.greenF() * (1 - a),
                                       ink.blueF() * a + thumbOverTrack.blueF() * (1 - a));
                EXPECT_TRUE(near(hover.pixelColor(middle), thumbOverTrack));
                EXPECT_TRUE(near(hover.pixelColor(sample(2)), thumbOverTrack)); // wide: 10 of 12
                EXPECT_TRUE(near(hover.pixelColor(trackMiddle), tokens.line()));
            }
            bar->setAttribute(Qt::WA_UnderMouse, false);
        }
    }
}

// The slim bar still works as a bar: its thumb drags, its track pages, both ways round in Arabic.
TEST_F(ThemedRoot, TheSlimBarsThumbDragsAndItsTrackPages) {
    for (const Lang lang : {Lang::en, Lang::ar}) {
        app->setLang(lang);
        auto* content = new QWidget;
        auto* across = new OpenScrollBar(Qt::Horizontal, content);
        Themed root(*app, content);
        across->setGeometry(0, 0, 300, SlimScrollBar::extent);
        across->setRange(0, 300);
        across->setPageStep(100);
        across->setValue(0);
        const int forward = lang == Lang::ar ? -1 : 1;
        const QPoint thumb = across->part(QStyle::SC_ScrollBarSlider).center();
        QTest::mousePress(across, Qt::LeftButton, {}, thumb);
        QTest::mouseMove(across, thumb + QPoint(forward * 40, 0));
        QTest::mouseRelease(across, Qt::LeftButton, {}, thumb + QPoint(forward * 40, 0));
        EXPECT_GT(across->value(), 0) << int(lang);
        const int dragged = across->value();
        const QRect ahead = across->part(QStyle::SC_ScrollBarAddPage);
        ASSERT_FALSE(ahead.isEmpty());
        QTest::mouseClick(across, Qt::LeftButton, {}, ahead.center());
        EXPECT_EQ(across->value(), std::min(300, dragged + 100)) << int(lang);
    }
}
