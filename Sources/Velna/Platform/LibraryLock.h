#pragma once
// One process per library: a lock file beside the database, taken before the store opens and held until the
// process ends. A lock left by a process that died is taken over. Behind the single-instance socket, this is
// what keeps two processes (each with its own mirrors) from writing over each other's rows.

#include <QLockFile>
#include <QString>

#include <optional>

class LibraryLock {
public:
    explicit LibraryLock(const QString& databasePath);

    // The lock file of the database at databasePath.
    static QString path(const QString& databasePath);

    // Takes the lock. Nothing when it is held; otherwise why not, as words that finish "Velna could not open
    // its library: ".
    std::optional<QString> take();

private:
    QLockFile file;
};
