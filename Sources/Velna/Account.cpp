/*
 * Holds the account's state and turns local writes into delayed sync requests. The setters share
 * one helper that emits changed() only when a value differs. attach() hooks the library's writes
 * to syncSoon(), whose single-shot timer ends in syncNow(); without a person neither goes further.
 */
#include "Account.h"

#include "Library.h"

Account::Account(QObject* parent) : QObject(parent) {
    soon.setParent(this);
    soon.setObjectName(QStringLiteral("soon"));
    soon.setSingleShot(true);
    soon.setInterval(syncDelayMs);
    connect(&soon, &QTimer::timeout, this, &Account::syncNow);
}

template <typename T> void Account::assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Q_EMIT changed();
}

void Account::setPerson(const std::optional<Person>& person) {
    assign(person_, person);
}

void Account::setPhase(const Phase& phase) {
    assign(phase_, phase);
}

void Account::setSync(const SyncState& sync) {
    assign(sync_, sync);
}

void Account::setLastSync(const std::optional<QDateTime>& lastSync) {
    assign(lastSync_, lastSync);
}

void Account::setPending(const std::optional<Pending>& pending) {
    assign(pending_, pending);
}

void Account::attach(Library& library) {
    library_ = &library;
    // The library keeps this hook and may call it after the account is gone; the QPointer is null
    // by then.
    library.setAfterWrite([account = QPointer<Account>(this)] {
        if (account) account->syncSoon();
    });
    // A stored session would be looked for here; without one nothing more happens at start-up.
}

void Account::syncSoon() {
    if (!person_) return;
    // Starting a running timer restarts it, so a burst of writes gives one timeout, syncDelayMs
    // after the last.
    soon.start();
}

void Account::syncNow() {
    if (!person_ || !library_) return;
    if (running) {
        again = true;
        return;
    }
}

Library* Account::library() const {
    return library_;
}
