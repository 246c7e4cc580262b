/*
 * Remembers the badge label and broadcasts it as a launcher-entry signal on the session bus,
 * without waiting for any answer.
 */
#include "DockBadge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
std::optional<QString>& current() {
    static std::optional<QString> label;
    return label;
}
} // namespace

QString DockBadge::appUri() {
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty()) name = u"velna"_s;
    if (!name.endsWith(u".desktop")) name += u".desktop"_s;
    return u"application://"_s + name;
}

void DockBadge::setLabel(const std::optional<QString>& label) {
    // Stored before the bus is checked, so label() answers even without a session bus.
    current() = label;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bool isCount = false;
    // "3" sends count 3, visible; "new" or no label sends 0, hidden, which clears an earlier
    // badge.
    const qint64 count = label ? label->toLongLong(&isCount) : 0;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(path), QString::fromLatin1(interface), QString::fromLatin1(member));
    signal << appUri() << QVariantMap{{u"count"_s, count}, {u"count-visible"_s, isCount}};
    bus.send(signal);
}

std::optional<QString> DockBadge::label() {
    return current();
}
