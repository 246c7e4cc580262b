#include "SecretStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

// Runs one job to its end on this thread (the job's replies arrive through this thread's event loop).
void run(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a plain-text file in place of the keyring
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

std::optional<QString> MemorySecretStore::get(const QString& account) {
    std::lock_guard guard(lock);
    const auto found = secrets.constFind(account);
    if (found == secrets.cend()) return std::nullopt;
    return *found;
}

bool MemorySecretStore::set(const QString& account, const std::optional<QString>& value) {
    std::lock_guard guard(lock);
    if (failing) return false;
    if (value)
        secrets.insert(account, *value);
    else
        secrets.remove(account);
    return true;
}

void MemorySecretStore::failWrites(bool fail) {
    std::lock_guard guard(lock);
    failing = fail;
}

QHash<QString, QString> MemorySecretStore::items() const {
    std::lock_guard guard(lock);
    return secrets;
}

SecretServiceStore::SecretServiceStore(QString serviceName) : serviceName(std::move(serviceName)) {}

std::optional<QString> SecretServiceStore::get(const QString& account) {
    QKeychain::ReadPasswordJob job(serviceName);
    job.setKey(account);
    run(job);
    if (job.error() != QKeychain::NoError) return std::nullopt;
    return job.textData();
}

bool SecretServiceStore::set(const QString& account, const std::optional<QString>& value) {
    QKeychain::DeletePasswordJob remove(serviceName);
    remove.setKey(account);
    run(remove);
    const bool removed = remove.error() == QKeychain::NoError || remove.error() == QKeychain::EntryNotFound;
    if (!value) return removed;
    if (!removed) return false;
    QKeychain::WritePasswordJob write(serviceName);
    write.setKey(account);
    write.setTextData(*value);
    run(write);
    return write.error() == QKeychain::NoError;
}
