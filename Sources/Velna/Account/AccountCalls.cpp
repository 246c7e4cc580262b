// The account's backend calls for sharing, publishing, version history and notebooks, and the wording of
// their failures.
#include "Account.h"

#include "AuthClient.h"
#include "BuildSettings.h"
#include "Strings.h"

#include <QMetaObject>
#include <QPointer>

namespace {

// Runs one call on `pool` with a backend of its own; the outcome comes back through `account`, which owns the
// pool and so outlives the work, and reaches `done` only while the receiver lives.
void run(QThreadPool& pool, Account* account, std::shared_ptr<AuthClient> auth,
         std::shared_ptr<Net::Cancel> cancel, const QString& kind, const QString& name,
         const BackendCall::Args& args, QObject* receiver, BackendCall::Done done) {
    // Made on the calling thread while the receiver still exists; the job carries only this weak
    // pointer and never touches the receiver itself.
    QPointer<QObject> alive(receiver);
    // Everything is captured by value, because the caller's references may be gone before a pool
    // thread picks the job up.
    pool.start([account, auth = std::move(auth), cancel = std::move(cancel), kind, name, args, alive,
                done = std::move(done)] {
        BackendCall::Result result;
        try {
            Net::Session session(cancel);
            Backend backend = auth->backend(session);
            result.value = BackendCall::send(backend, kind, name, args);
        } catch (...) {
            // No exception may leave a pool job, so every type is caught, not just NetError, and
            // travels to the UI thread as a pointer that words() can open again.
            result.error = std::current_exception();
        }
        // Queued to the account's thread. If the account is destroyed before the event is
        // delivered, Qt discards it and done is not called.
        QMetaObject::invokeMethod(
            account,
            [alive, done, result] {
                // Checked here rather than on the worker, where the receiver could still be
                // deleted between the check and the call.
                if (alive && done) done(result);
            },
            Qt::QueuedConnection);
    });
}

QString say(const char* english) {
    return Strings::text(QString::fromUtf8(english), Strings::current());
}

} // namespace

void Account::query(const QString& name, const BackendCall::Args& args, QObject* receiver,
                    BackendCall::Done done) {
    // Uses the calls pool, so these requests do not take up the three threads of the worker pool.
    run(calls, this, auth_, cancel_, QStringLiteral("query"), name, args, receiver, std::move(done));
}

void Account::mutation(const QString& name, const BackendCall::Args& args, QObject* receiver,
                       BackendCall::Done done) {
    run(calls, this, auth_, cancel_, QStringLiteral("mutation"), name, args, receiver, std::move(done));
}

QString Account::words(const NetError& error) {
    switch (error.kind()) {
    case NetError::Kind::refused: {
        // The code alone decides, exactly as written; the message never reaches the user.
        const QString& code = error.code();
        if (code == u"SLUG_TAKEN") return say("That address is taken. Choose another.");
        if (code == u"SLUG_RESERVED" || code == u"SLUG_BLOCKED")
            return say("That address is reserved. Choose another.");
        if (code == u"INVALID_SLUG") return say("Use letters, digits and single hyphens, 3 to 60 of them.");
        // The two macros must be string literals: they are joined with the sentence at compile
        // time, and say() receives the finished text.
        if (code == u"HANDLE_REQUIRED")
            return say("Choose your public name on " VELNA_WEB_HOST " first: your pages live at <name>." //
                       VELNA_PAGES_DOMAIN ".");
        if (code == u"PLAN_LIMIT")
            return say("Your plan has reached its limit for this. Upgrade on " VELNA_WEB_HOST ".");
        if (code == u"NOT_FOUND")
            return say("This note has not reached your account yet. Wait a moment for it to sync.");
        if (code == u"SUSPENDED" || code == u"INVITE_BLOCKED" || code == u"DAILY_LIMIT")
            return say("Sharing is paused on this account for now.");
        if (code == u"BAD_REQUEST") return say("That did not look right. Check it and try again.");
        // A code not listed above ends in the general sentence at the bottom, as do server and bad
        // errors.
        break;
    }
    case NetError::Kind::offline:
        return say("You are offline. Connect to the internet and try again.");
    case NetError::Kind::signedOut:
        return say("Sign in again to do that.");
    case NetError::Kind::server:
    case NetError::Kind::bad:
        break;
    }
    return say("Something went wrong. Try again.");
}

QString Account::words(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to see what type an exception_ptr holds. A null one must not be
        // rethrown, so it falls through to the general sentence, as does anything that is not a
        // NetError.
        if (error) std::rethrow_exception(error);
    } catch (const NetError& netError) {
        return words(netError);
    } catch (...) {
    }
    return say("Something went wrong. Try again.");
}
