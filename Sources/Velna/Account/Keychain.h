#pragma once
// The four secrets that outlive the process: the authentication service's client token, the signed-in
// session's id, and the user's name and e-mail for launches without network. Filed in a SecretStore under
// their key, or, when any server address differs from the built-in ones, under the key and those addresses,
// so a run against another server never reads or sends the user's real tokens. Blocking, like the store.

#include "SecretStore.h"

#include <QString>

#include <memory>
#include <optional>

class Keychain {
public:
    static constexpr char clientToken[] = "clerk.client";
    static constexpr char sessionId[] = "clerk.session";
    static constexpr char personName[] = "person.name";
    static constexpr char personEmail[] = "person.email";

    // `scope` empty: the plain keys (Endpoints::secretScope()).
    Keychain(std::shared_ptr<SecretStore> store, QString scope);

    // Nothing when there is no item or it cannot be read.
    std::optional<QString> get(const QString& key) const;
    // Nothing deletes the item. False when the store failed.
    bool set(const QString& key, const std::optional<QString>& value) const;

    // The account a key is filed under.
    QString account(const QString& key) const;

private:
    std::shared_ptr<SecretStore> store;
    QString scope;
};
