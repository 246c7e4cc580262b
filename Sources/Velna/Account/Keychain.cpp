/*
 * Turns each key into an account name, then hands the call to the shared store.
 */
#include "Keychain.h"

Keychain::Keychain(std::shared_ptr<SecretStore> store, QString scope)
    : store(std::move(store)), scope(std::move(scope)) {}

std::optional<QString> Keychain::get(const QString& key) const {
    return store->get(account(key));
}

bool Keychain::set(const QString& key, const std::optional<QString>& value) const {
    return store->set(account(key), value);
}

QString Keychain::account(const QString& key) const {
    // Scope "x" files "person.name" under "person.name@x".
    return scope.isEmpty() ? key : key + u'@' + scope;
}
