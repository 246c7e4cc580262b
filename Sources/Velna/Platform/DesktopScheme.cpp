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
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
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

void DesktopScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == appearance && key == colorScheme) adopt(schemeFrom(value.variant()));
}

void DesktopScheme::adopt(std::optional<bool> dark) {
    const bool before = this->dark();
    portalDark = dark;
    if (this->dark() != before) Q_EMIT changed();
}
