#include "SecretStore.h"

#include <QCoreApplication>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <future>

namespace {

// QtKeychain queues every job of the process through one object that lives on the thread that first used it,
// and hears back from the keyring through that thread's event loop. So every job runs on this one thread of
// its own, whichever thread asks; the asking thread waits for the outcome.
class SecretThread {
public:
    static SecretThread& shared() {
        static SecretThread* const one = new SecretThread; // lives as long as the process
        return *one;
    }

    struct Outcome {
        QKeychain::Error error = QKeychain::NoError;
        QString text;
    };

    // Makes the job on the secret thread (`make` sets it up), runs it and waits for its end.
    Outcome run(std::function<QKeychain::Job*()> make) {
        Q_ASSERT(QThread::currentThread() != &thread);
        auto outcome = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> done = outcome->get_future();
        QMetaObject::invokeMethod(
            home,
            [make, outcome] {
                QKeychain::Job* job = make();
                job->setAutoDelete(true);
                job->setInsecureFallback(false); // never a plain-text file in place of the keyring
                QObject::connect(job, &QKeychain::Job::finished, [outcome](QKeychain::Job* finished) {
                    Outcome o{finished->error(), {}};
                    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                        o.text = read->textData();
                    outcome->set_value(o);
                });
                job->start();
            },
            Qt::QueuedConnection);
        return done.get();
    }

private:
    SecretThread() {
        thread.setObjectName(QStringLiteral("secrets"));
        thread.start();
        home = new QObject;
        home->moveToThread(&thread);
        qAddPostRoutine([] { shared().stop(); });
    }
    void stop() {
        thread.quit();
        thread.wait();
    }

    QThread thread;
    QObject* home = nullptr;
};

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
    const QString service = serviceName;
    const SecretThread::Outcome read = SecretThread::shared().run([service, account] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (read.error != QKeychain::NoError) return std::nullopt;
    return read.text;
}

bool SecretServiceStore::set(const QString& account, const std::optional<QString>& value) {
    const QString service = serviceName;
    const SecretThread::Outcome removed = SecretThread::shared().run([service, account] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    const bool gone = removed.error == QKeychain::NoError || removed.error == QKeychain::EntryNotFound;
    if (!value || !gone) return gone;
    const QString text = *value;
    const SecretThread::Outcome written = SecretThread::shared().run([service, account, text] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(text);
        return job;
    });
    return written.error == QKeychain::NoError;
}
