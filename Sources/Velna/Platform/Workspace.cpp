/*
 * Sends addresses out through a replaceable opener, and asks the desktop's file manager over D-Bus
 * to select a file. When that request cannot be made or fails, the containing folder goes through
 * the same opener.
 */
#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace {
Workspace::Opener& opener() {
    static Workspace::Opener current;
    return current;
}
} // namespace

namespace Workspace {

void open(const QUrl& url) {
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void setOpener(Opener replacement) {
    opener() = std::move(replacement);
}

void reveal(const QString& filePath) {
    const QFileInfo file(filePath);
    const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    // A file manager started for the call may take a moment; one that never answers gets the folder opened.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10'000));
    // The call does not block, so the folder is captured by value to outlive this function. The
    // watcher has no parent and must delete itself, deferred because its own signal is still being
    // delivered.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* done) {
                         if (done->isError()) open(folder);
                         done->deleteLater();
                     });
}

} // namespace Workspace
