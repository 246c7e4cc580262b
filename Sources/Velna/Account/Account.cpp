#include "Account.h"

#include "Observable.h"

#include "Library.h"

Account::Account(QObject* parent) : QObject(parent) {
    soon.setParent(this);
    soon.setObjectName(QStringLiteral("soon"));
    soon.setSingleShot(true);
    soon.setInterval(syncDelayMs);
    connect(&soon, &QTimer::timeout, this, &Account::syncNow);
}

void Account::setPerson(const std::optional<Person>& person) {
    if (Observable::set(person_, person)) Q_EMIT changed();
}

void Account::setPhase(const Phase& phase) {
    if (Observable::set(phase_, phase)) Q_EMIT changed();
}

void Account::setSync(const SyncState& sync) {
    if (Observable::set(sync_, sync)) Q_EMIT changed();
}

void Account::setLastSync(const std::optional<QDateTime>& lastSync) {
    if (Observable::set(lastSync_, lastSync)) Q_EMIT changed();
}

void Account::setPending(const std::optional<Pending>& pending) {
    if (Observable::set(pending_, pending)) Q_EMIT changed();
}

void Account::attach(Library& library) {
    library_ = &library;
    library.setAfterWrite([account = QPointer<Account>(this)] {
        if (account) account->syncSoon();
    });
    // A stored session would be looked for here; without one nothing more happens at start-up.
}

void Account::syncSoon() {
    if (!person_) return;
    soon.start();
}

void Account::syncNow() {
    if (!person_ || !library_) return;
}

Library* Account::library() const {
    return library_;
}

void Account::handle(const QUrl& url) {
    Q_UNUSED(url);
}
