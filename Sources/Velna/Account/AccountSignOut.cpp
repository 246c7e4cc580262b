// Signing out: what waits is sent first and nothing unsent is thrown away unless the user says so; then the
// session ends, the person is forgotten and the library emptied, with no run left to write into it. What is
// written while the session ends is never wiped: the library is kept instead.
#include "Account.h"

#include "AccountText.h"
#include "AuthClient.h"
#include "Background.h"
#include "Keychain.h"
#include "Library.h"
#include "Store.h"

using AccountText::say;

void Account::setSignOutBlocked(bool blocked) {
    if (signOutBlocked_ == blocked) return;
    signOutBlocked_ = blocked;
    Q_EMIT changed();
}

void Account::signOut(bool discard, std::function<void(bool signedOut)> done) {
    if (signingOut_ || !person_) {
        if (done) done(false);
        return;
    }
    signingOut_ = true;
    soon.stop();
    Q_EMIT changed();
    if (!discard) {
        // One run (or the end of the one under way, with one more pass) sends what waits.
        syncNow([this, done] { finishSignOut(std::nullopt, done); });
        return;
    }
    // What waits now is given up, and nothing written from here on: the run under way stops at its next
    // request, and nothing writes after it.
    Library* library = library_;
    const qint64 givenUpTo = library ? library->store().lastQueued() : 0;
    stopRun_ = true;
    runCancel_->cancel();
    if (running_) {
        waiting.append([this, givenUpTo, done] { finishSignOut(givenUpTo, done); });
        return;
    }
    finishSignOut(givenUpTo, done);
}

void Account::finishSignOut(std::optional<qint64> givenUpTo, std::function<void(bool)> done) {
    stopRun_ = false;
    const auto end = [this, done](bool signedOut) {
        signingOut_ = false;
        Q_EMIT changed();
        if (done) done(signedOut);
    };
    if (!givenUpTo && unsent() > 0) {
        Q_EMIT notice(
            say("Some changes have not reached your account yet. Connect to the internet, then sign out."));
        setSignOutBlocked(true);
        end(false);
        return;
    }
    timer.stop();
    endSession([this, givenUpTo, end] {
        setPerson(std::nullopt);
        setSignOutBlocked(false);
        Library* library = library_;
        Store::WipeOutcome outcome = Store::WipeOutcome::wiped;
        if (library) {
            // The session took its time to end, and the user may have written meanwhile: the editor saves
            // what it holds, and the wipe itself looks once more.
            Q_EMIT aboutToWipe();
            outcome = library->store().wipeUnlessUnsent(givenUpTo);
        }
        switch (outcome) {
        case Store::WipeOutcome::wiped:
            if (library) library->reload(false);
            Q_EMIT wiped();
            Q_EMIT notice(say("Signed out. Your notes are safe in your account."));
            break;
        case Store::WipeOutcome::kept:
            Q_EMIT notice(say("Signed out, but some changes had not reached your account, so your notes stay "
                              "on this computer."));
            break;
        case Store::WipeOutcome::failed:
            library->stored(false);
            break;
        }
        end(true);
    });
}

void Account::endSession(std::function<void()> then) {
    const std::shared_ptr<AuthClient> auth = auth_;
    const std::shared_ptr<Net::Cancel> cancel = cancel_;
    inBackground(
        worker, this,
        [auth, cancel] {
            Net::Session session(cancel);
            auth->signOut(session);
            auth->keychain().set(QString::fromLatin1(Keychain::personName), std::nullopt);
            auth->keychain().set(QString::fromLatin1(Keychain::personEmail), std::nullopt);
            return true;
        },
        [then = std::move(then)](bool) { then(); });
}
