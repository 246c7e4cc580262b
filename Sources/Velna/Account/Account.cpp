#include "Account.h"

#include "Observable.h"

#include "AuthClient.h"
#include "Background.h"
#include "Handoff.h"
#include "Ids.h"
#include "Keychain.h"
#include "Library.h"
#include "SecretStore.h"
#include "Strings.h"
#include "Workspace.h"

namespace {

QString say(const char* english) {
    return Strings::text(QString::fromUtf8(english), Strings::current());
}

// What the trade of a hand-back link for a session came to.
struct SignInResult {
    std::optional<Person> person;
    std::optional<NetError> error;
    bool notKept = false; // the session could not be written to the keyring
};

} // namespace

Account::Account(QObject* parent) : QObject(parent), cancel_(std::make_shared<Net::Cancel>()) {
    soon.setParent(this);
    soon.setObjectName(QStringLiteral("soon"));
    soon.setSingleShot(true);
    soon.setInterval(syncDelayMs);
    connect(&soon, &QTimer::timeout, this, &Account::syncNow);
    worker.setMaxThreadCount(2);
    useServer(Endpoints::current(), std::make_shared<SecretServiceStore>());
}

Account::~Account() {
    cancel_->cancel();
}

void Account::useServer(const Endpoints& endpoints, std::shared_ptr<SecretStore> secrets) {
    auth_ = std::make_shared<AuthClient>(endpoints, Keychain(std::move(secrets), endpoints.secretScope()));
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

void Account::signIn(const std::optional<QString>& method) {
    const QString state = Handoff::random(24);
    const QString verifier = Handoff::random(32);
    setPending(Pending{state, verifier,
                       QDateTime::fromMSecsSinceEpoch(qint64(nowMs()) + qint64(handoffSeconds) * 1000)});
    setPhase(Phase::waiting());
    Workspace::open(Handoff::url(auth_->endpoints().site, state, Handoff::challenge(verifier), method));
}

void Account::handle(const QUrl& url, const std::function<void()>& bringForward) {
    const std::optional<Handoff::Link> link = Handoff::parse(url);
    if (!link) return;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(nowMs()));
    if (!pending_ || pending_->state != link->state || pending_->expires <= now) {
        setPhase(Phase::failed(say("That sign-in link is old. Start again from Velna.")));
        return;
    }
    const QString verifier = pending_->verifier;
    setPending(std::nullopt);
    setPhase(Phase::finishing());
    if (bringForward) bringForward();

    const std::shared_ptr<AuthClient> auth = auth_;
    const std::shared_ptr<Net::Cancel> cancel = cancel_;
    const QString code = link->code;
    inBackground(
        worker, this,
        [auth, cancel, code, verifier] {
            Net::Session session(cancel);
            SignInResult result;
            try {
                const QString ticket = Handoff::exchange(auth->endpoints().actions, code, verifier, session);
                Person person = auth->signIn(ticket, session);
                try {
                    if (std::optional<Person> fetched = auth->me(session)) person = *fetched;
                } catch (const NetError&) {
                    // The profile from the sign-in will do.
                }
                // For launches without network; losing these costs only the name shown meanwhile.
                auth->keychain().set(QString::fromLatin1(Keychain::personName), person.name);
                auth->keychain().set(QString::fromLatin1(Keychain::personEmail), person.email);
                result.person = person;
                result.notKept = auth->takeKeepFailure();
            } catch (const NetError& error) {
                result.error = error;
            }
            return result;
        },
        [this](SignInResult result) {
            if (result.error) {
                setPhase(Phase::failed(
                    result.error->kind() == NetError::Kind::offline
                        ? say("Velna could not reach the internet. Check the connection and try again.")
                        : say("Signing in did not finish. Try again.")));
                return;
            }
            setPerson(result.person);
            setPhase(Phase::idle());
            Q_EMIT notice(say("Signed in. Your notes are syncing."));
            if (result.notKept)
                Q_EMIT notice(
                    say("Your sign-in could not be saved in the keyring. Velna will ask you to sign in "
                        "again next time."));
            syncNow();
        });
}
