#pragma once
// Where secrets outlive the process. The program's store is the desktop's Secret Service; tests use the
// in-memory one behind the same seam. Calls block (the Secret Service is a D-Bus round trip), so they run on
// worker threads, never the UI thread. No implementation ever falls back to a file.

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret filed under `account`; nothing when there is none or it cannot be read.
    virtual std::optional<QString> get(const QString& account) = 0;
    // Replaces the secret (nothing: deletes it). False when the store could not do it; a missing item is no
    // failure of a delete.
    virtual bool set(const QString& account, const std::optional<QString>& value) = 0;
};

// Secrets kept for this process only.
class MemorySecretStore : public SecretStore {
public:
    std::optional<QString> get(const QString& account) override;
    bool set(const QString& account, const std::optional<QString>& value) override;

    // Every later write fails, as when the keyring refuses (tests).
    void failWrites(bool fail);
    // Everything held, by account (tests).
    QHash<QString, QString> items() const;

private:
    mutable std::mutex lock;
    QHash<QString, QString> secrets;
    bool failing = false;
};

// The Secret Service of the desktop session, through QtKeychain, as generic passwords of one service.
class SecretServiceStore : public SecretStore {
public:
    static constexpr char service[] = "app.velna.mac";

    explicit SecretServiceStore(QString serviceName = QString::fromLatin1(service));
    std::optional<QString> get(const QString& account) override;
    bool set(const QString& account, const std::optional<QString>& value) override;

private:
    QString serviceName;
};
