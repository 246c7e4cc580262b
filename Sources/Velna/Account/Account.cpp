/*
 * Sets up the account's timers and worker pool and carries a browser sign-in from start to finish.
 * signIn() stores a fresh hand-off and opens the site; handle() matches the returning link against
 * it, trades the code for a session on the worker, and finishes on the UI thread. There
 * mayUpload() decides whether the library may go to the new account before the person is set and
 * syncing starts. Worker jobs get copies and shared pointers and leave the account's members to
 * the UI thread.
 */
#include "Account.h"

#include "AccountText.h"
#include "Observable.h"

#include "AuthClient.h"
#include "Background.h"
#include "Handoff.h"
#include "Ids.h"
#include "Keychain.h"
#include "Library.h"
#include "SecretStore.h"
#include "Strings.h"
#include "TokenClaims.h"
#include "Workspace.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

using AccountText::say;

// What the trade of a hand-back link for a session came to.
struct SignInResult {
    // Set whenever error is not, so the code that receives the result tests error first and then
    // dereferences this unchecked.
    std::optional<Person> person;
    std::optional<QString> user; // the signed-in user's id, when the backend token told
    std::optional<NetError> error;
    bool notKept = false; // the session could not be written to the keyring
};

bool askToUpload(const QString& who) {
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Velna"),
        Strings::text(QStringLiteral("This library holds notes of another account. Upload them to %@?"),
                      Strings::current(), {who}));
    QPushButton* upload = box.addButton(say("Upload"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(say("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.exec();
    // Closing the box without choosing counts as Cancel, since only a click on Upload gives true.
    return box.clickedButton() == upload;
}

} // namespace

Account::Account(QObject* parent)
    : QObject(parent), cancel_(std::make_shared<Net::Cancel>()), runCancel_(std::make_shared<Net::Cancel>()) {
    soon.setParent(this);
    soon.setObjectName(QStringLiteral("soon"));
    soon.setSingleShot(true);
    soon.setInterval(syncDelayMs);
    // syncNow() has two defaulted parameters that a direct connection to timeout could not fill
    // in, hence the lambda.
    connect(&soon, &QTimer::timeout, this, [this] { syncNow(); });
    timer.setParent(this);
    timer.setObjectName(QStringLiteral("checkTimer"));
    timer.setInterval(checkIntervalMs);
    connect(&timer, &QTimer::timeout, this, &Account::check);
    reading.setParent(this);
    reading.setSingleShot(true);
    // A zero interval fires on the next turn of the event loop, so input and painting get their
    // turn between two slices of rows.
    reading.setInterval(0);
    connect(&reading, &QTimer::timeout, this, &Account::readSynced);
    // Up to three jobs may overlap, so one started later can finish earlier.
    worker.setMaxThreadCount(3);
    confirmUpload = askToUpload;
    useServer(Endpoints::current(), std::make_shared<SecretServiceStore>());
}

Account::~Account() {
    // The pools wait for their running jobs when they are destroyed, right after this body.
    // Cancelling first keeps that wait from lasting as long as the requests would.
    cancel_->cancel();
    runCancel_->cancel();
}

void Account::useServer(const Endpoints& endpoints, std::shared_ptr<SecretStore> secrets) {
    // Jobs already started hold their own pointer to the previous client and finish with it; only
    // later calls see the new one.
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

Library* Account::library() const {
    return library_;
}

void Account::signIn(const std::optional<QString>& method) {
    const QString state = Handoff::random(24);
    const QString verifier = Handoff::random(32);
    // The verifier stays here and the browser gets only its challenge, so the code that comes back
    // can be traded only together with this record. Storing it replaces an open hand-off, whose
    // link then counts as old.
    setPending(Pending{state, verifier,
                       QDateTime::fromMSecsSinceEpoch(qint64(nowMs()) + qint64(handoffSeconds) * 1000)});
    setPhase(Phase::waiting());
    Workspace::open(Handoff::url(auth_->endpoints().site, state, Handoff::challenge(verifier), method));
}

void Account::handle(const QUrl& url, const std::function<void()>& bringForward) {
    const std::optional<Handoff::Link> link = Handoff::parse(url);
    // What is no sign-in link at all is dropped without a word.
    if (!link) return;
    // One that no sign-in waits for (none started, or this one already taken) is old.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(nowMs()));
    // A link arriving exactly at the expiry time is already too late. The open hand-off is left in
    // place on a mismatch, so a stray link does not stop the right one from completing afterwards.
    if (!pending_ || pending_->state != link->state || pending_->expires <= now) {
        setPhase(Phase::failed(say("That sign-in link is old. Start again from Velna.")));
        return;
    }
    // Copied out first, because clearing the hand-off destroys it. Clearing before the trade
    // begins means the same link delivered twice is refused the second time.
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
                    // A failed or empty answer leaves the person from signIn() in place; the
                    // sign-in itself has already succeeded.
                    if (std::optional<Person> fetched = auth->me(session)) person = *fetched;
                } catch (const NetError&) {
                    // The profile from the sign-in will do.
                }
                // For launches without network; losing these costs only the name shown meanwhile.
                auth->keychain().set(QString::fromLatin1(Keychain::personName), person.name);
                auth->keychain().set(QString::fromLatin1(Keychain::personEmail), person.email);
                result.person = person;
                result.notKept = auth->takeKeepFailure();
                try {
                    result.user = TokenClaims::subject(auth->token(session));
                } catch (const NetError&) {
                    // Unknown for now: a library of another account is asked about all the same.
                }
            } catch (const NetError& error) {
                // Reached when the exchange or the sign-in fails; the two inner handlers keep
                // lesser failures from ending up here.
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
            // Asked before setPerson(), because nothing syncs while the person is absent: no notes
            // go up until the question is answered.
            if (!mayUpload(result.user.value_or(QString()), *result.person)) {
                // Not this library: the new session ends here, and the other account's notes stay put.
                setPhase(Phase::idle());
                // Returns at once and ends the session on the worker, so the notice appears
                // without waiting for it.
                endSession([] {});
                Q_EMIT notice(say("Sign in with the other account and sign out there first."));
                return;
            }
            setPerson(result.person);
            setPhase(Phase::idle());
            Q_EMIT notice(say("Signed in. Your notes are syncing."));
            if (result.notKept)
                Q_EMIT notice(
                    say("Your sign-in could not be saved in the keyring. Velna will ask you to sign in "
                        "again next time."));
            startTimer();
            syncNow();
        });
}

// Compares the id stored by the last accepted sign-in with the new one. With "u1" stored, signing
// in as "u1" passes silently, while "u2", or an empty id because the token did not tell, leads to
// the question if the library has content. With no id stored there is no question.
bool Account::mayUpload(const QString& user, const Person& person) {
    Library* library = library_;
    if (!library) return true;
    Store& store = library->store();
    const QString key = QStringLiteral("accountUser");
    const std::optional<QString> previous = store[key];
    // Waiting changes count as content: five empty lists with unsent() at 1 still lead to the
    // question.
    const bool empty = library->notes().isEmpty() && library->folders().isEmpty() &&
                       library->decks().isEmpty() && library->cards().isEmpty() &&
                       library->reviews().isEmpty() && unsent() == 0;
    if (previous && *previous != user && !empty) {
        // Without a callback the answer is no. A refusal returns before the stored id is touched,
        // so the next sign-in is compared with the same account.
        if (!confirmUpload || !confirmUpload(person.email.isEmpty() ? person.name : person.email))
            return false;
        // All of it goes to the new account, which has none of it.
        store.queueEverything();
    }
    // An unknown id never overwrites a known one.
    if (!user.isEmpty()) store.set(key, user);
    return true;
}
