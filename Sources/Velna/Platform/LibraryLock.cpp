#include "LibraryLock.h"

#include <QDir>
#include <QFileInfo>

LibraryLock::LibraryLock(const QString& databasePath) : file(path(databasePath)) {
    // The lock is held for the life of the process, so its age says nothing: only a dead owner makes it
    // stale.
    file.setStaleLockTime(0);
}

QString LibraryLock::path(const QString& databasePath) {
    return databasePath + QStringLiteral(".lock");
}

std::optional<QString> LibraryLock::take() {
    if (file.isLocked()) return std::nullopt;
    // The store makes the folder too, but the lock comes first.
    QDir().mkpath(QFileInfo(file.fileName()).absolutePath());
    if (file.tryLock(0)) return std::nullopt;
    if (file.error() != QLockFile::LockFailedError)
        return QStringLiteral("its lock file %1 cannot be made.").arg(file.fileName());
    qint64 pid = 0;
    QString host, application;
    if (file.getLockInfo(&pid, &host, &application) && pid > 0)
        return QStringLiteral("another Velna (process %1) is using it.").arg(pid);
    return QStringLiteral("another Velna is using it.");
}
