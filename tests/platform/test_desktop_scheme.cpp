// The desktop's light or dark setting from a portal of our own on a private session bus: live switches to
// dark, light, dark and no preference each reach a themed window at once; other settings change nothing.
#include "AppFixture.h"
#include "DesktopScheme.h"
#include "Themed.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;

// The portal's Settings interface, on a connection of its own as another process would have it. Read answers
// the value wrapped twice, as portals do.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(uint scheme)
        : scheme(scheme), bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fakePortal"_s)) {}
    ~FakePortal() override {
        bus.unregisterService(portalService);
        bus.unregisterObject(portalPath);
        QDBusConnection::disconnectFromBus(u"fakePortal"_s);
    }

    bool start() {
        return bus.registerObject(portalPath, this, QDBusConnection::ExportScriptableSlots) &&
               bus.registerService(portalService);
    }

    // Switches the colour scheme: 0 no preference, 1 prefer dark, 2 prefer light.
    void set(uint value) {
        scheme = value;
        send(u"org.freedesktop.appearance"_s, u"color-scheme"_s, value);
    }
    void send(const QString& group, const QString& key, uint value) {
        QDBusMessage changed = QDBusMessage::createSignal(portalPath, settingsInterface, u"SettingChanged"_s);
        changed << group << key << QVariant::fromValue(QDBusVariant(value));
        bus.send(changed);
    }

public Q_SLOTS:
    Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key) {
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme") return QDBusVariant(QVariant());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

private:
    uint scheme;
    QDBusConnection bus;
};

// A session bus of the test's own, so that the fake portal turns no other test's windows dark. Started before
// anything in the process uses the session bus, which then connects to it.
class PrivateBus {
public:
    bool start() {
        daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!daemon.waitForStarted(5000)) return false;
        while (!daemon.canReadLine())
            if (!daemon.waitForReadyRead(5000)) return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.readLine().trimmed());
        return true;
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }

private:
    QProcess daemon;
};

class DesktopSchemeTest : public AppFixture {
protected:
    void SetUp() override {
        if (!bus.start()) GTEST_SKIP() << "no dbus-daemon";
        AppFixture::SetUp();
    }
    PrivateBus bus;
};

TEST_F(DesktopSchemeTest, AThemedWindowFollowsThePortalLive) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    FakePortal portal(0);
    ASSERT_TRUE(portal.start());
    DesktopScheme& scheme = DesktopScheme::shared();
    QSignalSpy changes(&scheme, &DesktopScheme::changed);

    auto* view = new QLabel;
    Themed root(*app, view); // no theme chosen: the desktop's scheme decides
    root.show();

    // No preference leaves it to the lightness of the system palette.
    const bool paletteDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    const struct {
        uint value;
        bool dark;
    } steps[] = {{1, true}, {2, false}, {1, true}, {0, paletteDark}};
    for (const auto& step : steps) {
        portal.set(step.value);
        EXPECT_TRUE(QTest::qWaitFor([&] { return scheme.dark() == step.dark; }, 5000)) << step.value;
        EXPECT_EQ(app->systemDark(), step.dark) << step.value;
        EXPECT_EQ(Themed::tokens(view).theme, step.dark ? ThemeID::ink : ThemeID::paper) << step.value;
    }
    EXPECT_GE(changes.size(), 3);

    // Other settings of the portal change nothing. Signals arrive in order: had either kind below been
    // taken, the scheme would have turned light and dark again before the last one.
    portal.set(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.dark(); }, 5000));
    changes.clear();
    for (const auto& [group, key] : {std::pair(u"org.freedesktop.appearance"_s, u"accent-color"_s),
                                     std::pair(u"org.gnome.desktop.interface"_s, u"color-scheme"_s)}) {
        portal.send(group, key, 2);
        portal.send(group, key, 1);
    }
    portal.set(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheme.dark(); }, 5000));
    EXPECT_EQ(changes.size(), 1);
}

} // namespace

#include "test_desktop_scheme.moc"
