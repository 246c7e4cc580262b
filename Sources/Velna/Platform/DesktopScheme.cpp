#include "DesktopScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants; 1 is "prefer dark", 2 "prefer light", 0 no preference.
std::optional<bool> schemeFrom(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

} // namespace

DesktopScheme& DesktopScheme::shared() {
    static DesktopScheme* const scheme = new DesktopScheme;
    return *scheme;
}

DesktopScheme::DesktopScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // The slot takes the whole message: on Qt 6.4 a slot with typed arguments (QString, QString,
    // QDBusVariant) does not connect, and the theme would never follow a live switch.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                QStringLiteral("ssv"), this, SLOT(settingChanged(QDBusMessage)));
    // Asked without waiting: start-up never stalls on a portal that is slow to start.
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearance << colorScheme;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError()) adopt(schemeFrom(QVariant::fromValue(reply.value())));
        call->deleteLater();
    });
}

bool DesktopScheme::dark() const {
    if (portalDark) return *portalDark;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void DesktopScheme::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    if (arguments[0].toString() == appearance && arguments[1].toString() == colorScheme)
        adopt(schemeFrom(arguments[2]));
}

void DesktopScheme::adopt(std::optional<bool> dark) {
    const bool before = this->dark();
    portalDark = dark;
    if (this->dark() != before) Q_EMIT changed();
}
