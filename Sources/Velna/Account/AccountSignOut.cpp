// Signing out: what waits is sent first and nothing unsent is thrown away unless the user says so; then the
// session ends, the person is forgotten and the library emptied, with no run left to write into it.
#include "Account.h"

#include "AccountText.h"
#include "AuthClient.h"
#include "Background.h"
#include "Keychain.h"
#include "Library.h"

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
        syncNow([this, done] { finishSignOut(false, done); });
        return;
    }
    // What waits is given up: the run under way stops at its next request, and nothing writes after it.
    stopRun_ = true;
    runCancel_->cancel();
    if (running_) {
        waiting.append([this, done] { finishSignOut(true, done); });
        return;
    }
    finishSignOut(true, done);
}

void Account::finishSignOut(bool discard, std::function<void(bool)> done) {
    stopRun_ = false;
    const auto end = [this, done](bool signedOut) {
        signingOut_ = false;
        Q_EMIT changed();
        if (done) done(signedOut);
    };
    if (!discard && unsent() > 0) {
        Q_EMIT notice(
            say("Some changes have not reached your account yet. Connect to the internet, then sign out."));
        setSignOutBlocked(true);
        end(false);
        return;
    }
    timer.stop();
    endSession([this, end] {
        setPerson(std::nullopt);
        if (Library* library = library_) {
            library->store().wipe();
            library->reload(false);
        }
        setSignOutBlocked(false);
        Q_EMIT wiped();
        Q_EMIT notice(say("Signed out. Your notes are safe in your account."));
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
