// The schedule around the sync engine: start-up, the debounce after local writes, one run at a time with at
// most one more pass asked for during it, the 20 s check, what a run's outcome does to the account, and the
// versions saved after a run.
#include "Account.h"

#include "AccountText.h"
#include "AuthClient.h"
#include "Background.h"
#include "BuildSettings.h"
#include "Ids.h"
#include "Keychain.h"
#include "Library.h"
#include "SyncEngine.h"
#include "TokenClaims.h"

#include <QElapsedTimer>
#include <QSet>

using AccountText::say;

namespace {

const QString kContent = QStringLiteral("content");

bool isReview(const QString& kind) {
    return kind == QLatin1String("review") || kind == QLatin1String("purgeReview");
}

// What the start-up task found out.
struct Restored {
    bool signedIn = false;
    std::optional<Person> person;
    std::optional<NetError> error;
};

// What the 20 s check found out.
struct Checked {
    bool changed = false;
    std::optional<QString> mark;
    qint64 pending = 0;
};

// The words of a run's outcome for the account's state.
Account::SyncState stateOf(const NetError& error) {
    switch (error.kind()) {
    case NetError::Kind::offline:
        return Account::SyncState::offline();
    case NetError::Kind::refused:
        return Account::SyncState::failed(error.code());
    case NetError::Kind::signedOut:
        return Account::SyncState::failed(say("Sign in again to keep syncing."));
    default:
        return Account::SyncState::failed(error.description());
    }
}

} // namespace

struct Account::PassResult {
    SyncReport report;
    std::optional<NetError> error;
    std::optional<QString> storeError; // the store could not take what came
    bool more = false;
    SyncTouched touched;   // the local rows the pass wrote
    QSet<QString> unsaved; // edited notes whose version could not be saved yet
};

void Account::attach(Library& library) {
    library_ = &library;
    library.setAfterWrite([account = QPointer<Account>(this)] {
        if (account) account->syncSoon();
    });

    const std::shared_ptr<AuthClient> auth = auth_;
    const std::shared_ptr<Net::Cancel> cancel = cancel_;
    inBackground(
        worker, this,
        [auth, cancel] {
            Restored restored;
            // Reading the stored session is a keyring round trip: never on the UI thread.
            if (!auth->signedIn()) return restored;
            restored.signedIn = true;
            Net::Session session(cancel);
            try {
                restored.person = auth->me(session);
                if (!restored.person) restored.signedIn = false;
            } catch (const NetError& error) {
                restored.error = error;
                if (error.kind() != NetError::Kind::signedOut)
                    restored.person = Person{
                        auth->keychain().get(QString::fromLatin1(Keychain::personName)).value_or(QString()),
                        auth->keychain().get(QString::fromLatin1(Keychain::personEmail)).value_or(QString()),
                        std::nullopt};
            }
            return restored;
        },
        [this](Restored restored) {
            if (!restored.signedIn) return;
            if (restored.error && restored.error->kind() == NetError::Kind::signedOut) {
                setPerson(std::nullopt);
                return;
            }
            setPerson(restored.person);
            startTimer();
            if (restored.error) {
                // No network now: the checks take over.
                setSync(SyncState::offline());
                return;
            }
            syncNow({}, true);
        });
}

void Account::startTimer() {
    timer.start();
}

void Account::syncSoon() {
    if (!person_) return;
    soon.start();
}

qint64 Account::unsent() const {
    Library* library = library_;
    if (!library) return 0;
    return library->store().unsentRecords();
}

qint64 Account::held() const {
    Library* library = library_;
    return library ? library->store().heldCount() : 0;
}

void Account::syncNow(std::function<void()> done, bool retryHeld) {
    if (!person_ || !library_ || (signingOut_ && !done)) {
        if (done) done();
        return;
    }
    if (done) waiting.append(std::move(done));
    retryHeld_ = retryHeld_ || retryHeld;
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    setSync(SyncState::syncing());
    startPass();
}

void Account::startPass() {
    again_ = false;
    Library* library = library_;
    const std::shared_ptr<Store> store = library->sharedStore();
    const std::shared_ptr<AuthClient> auth = auth_;
    runCancel_ = std::make_shared<Net::Cancel>();
    const std::shared_ptr<Net::Cancel> cancel = runCancel_;
    const QSet<QString> edited = library->takeEdited();
    const bool retry = std::exchange(retryHeld_, false);
    const std::optional<QString> mark = std::exchange(markToKeep_, std::nullopt);
    SyncEngine::Options options;
    const Lang lang = Strings::current();
    options.conflictTitle = [lang](const QString& title) {
        return Strings::text(QStringLiteral("%@ (conflict)"), lang, {title});
    };

    inBackground(
        worker, this,
        [store, auth, cancel, edited, retry, mark, options] {
            PassResult result;
            Net::Session session(cancel);
            Backend backend = auth->backend(session);
            SyncEngine engine(*store, backend, options);
            if (retry) store->requeueHeld();
            try {
                engine.run(result.report);
            } catch (const NetError& error) {
                result.error = error;
            } catch (const Store::StoreError& error) {
                result.storeError = error.description();
            }
            result.more = engine.more();
            result.touched = engine.touched();
            if (result.error || result.storeError) {
                result.unsaved = edited;
                return result;
            }
            if (mark) engine.keepMark(*mark);
            // Whose library this is, for a later sign-in of someone else (libraries from before it was kept).
            if (!(*store)[QStringLiteral("accountUser")]) try {
                    if (const auto user = TokenClaims::subject(auth->token(session)))
                        store->set(QStringLiteral("accountUser"), *user);
                } catch (const NetError&) {
                }
            // A version of each note edited since the last run, once its text has reached the backend.
            for (const QString& id : edited) {
                const std::optional<Store::StoredBody> body = store->body(id);
                if (!body) continue; // gone: nothing to keep
                if (store->hasLocalChange(kContent, id)) {
                    result.unsaved.insert(id);
                    continue;
                }
                try {
                    backend.mutation(QStringLiteral("versions:save"),
                                     JSONObject{{QStringLiteral("noteId"), id},
                                                {QStringLiteral("json"), body->json},
                                                {QStringLiteral("kind"), QStringLiteral("auto")}});
                } catch (const NetError&) {
                    result.unsaved.insert(id);
                }
            }
            return result;
        },
        [this](PassResult result) { passEnded(std::move(result)); });
}

void Account::passEnded(PassResult result) {
    Library* library = library_;
    if (library) library->putBackEdited(result.unsaved);
    // Each pass shows what it brought, a failed one's partial results included: a long first sync fills the
    // library as it goes.
    if (result.report.changed()) readLater(result.touched);

    const bool failed = result.error || result.storeError;
    if (result.error) {
        setSync(stateOf(*result.error));
        if (result.error->kind() == NetError::Kind::signedOut) {
            // The session is gone: the interface signs out, the tokens and the library stay.
            setPerson(std::nullopt);
            timer.stop();
        }
    } else if (result.storeError) {
        setSync(SyncState::failed(*result.storeError));
    }

    if (!failed) {
        setSignOutBlocked(false);
        if (!result.more) {
            // A pass the caps cut short goes on at once, still syncing; otherwise this one ended well.
            setLastSync(QDateTime::fromMSecsSinceEpoch(qint64(nowMs())));
            const QList<Store::HeldEntry> held =
                library ? library->store().held() : QList<Store::HeldEntry>();
            // Refused changes wait here: that is no "Synced".
            setSync(held.isEmpty() ? SyncState::idle() : SyncState::failed(held.first().code));
        }
        if (!result.report.refused.isEmpty()) refused(result.report.refused.first());
    }

    passFailed_ = failed;
    passMore_ = result.more;
    continueRun();
}

void Account::continueRun() {
    // What comes next waits until the library has read what this pass wrote: the next pass and the reading
    // never contend for the store (a commit may hold it for a checkpoint's while), and the run is over only
    // once the library shows all of it.
    if (reading.isActive()) {
        continueOnceRead_ = true;
        return;
    }
    if (!passFailed_ && !stopRun_ && person_ && library_ && (again_ || passMore_)) {
        startPass();
        return;
    }
    endRun();
}

void Account::readLater(const SyncTouched& touched) {
    if (touched.everything) {
        unreadAll_ = true;
        unread_.clear();
        unreadFrom_ = 0;
    } else if (!unreadAll_) {
        // What was read already goes, so that a long run keeps only what it has still to read.
        unread_.remove(0, unreadFrom_);
        unreadFrom_ = 0;
        if (library_ && library_->holdsReviews()) {
            unread_ += touched.rows;
        } else {
            // A library that does not hold the reviews reads none of them: one named or a million, it counts
            // today's again. Should it come to hold them before this is read, it has read them all from the
            // store since the pass wrote them, and one read again finds it as the rest would be found. So of
            // a pass's reviews only the first is kept, where it came.
            bool review = false;
            for (const auto& row : touched.rows) {
                if (isReview(row.first) && std::exchange(review, true)) continue;
                unread_.append(row);
            }
        }
    }
    reading.start(0);
}

void Account::readSynced() {
    Library* library = library_;
    // The next pass may be writing a page: rather than wait for its transaction, the window comes back.
    constexpr int busyMs = 2;
    if (library && library->store().busy()) {
        reading.start(busyMs);
        return;
    }
    if (unreadAll_ && library) {
        library->reload(false);
    } else if (library) {
        // A slice of rows at a time, and only so many a turn of the event loop: the window stays live while a
        // large first sync is read in. Each slice costs the window one round of follow-ups (the home page,
        // the margin, the due count), so a slice is as large as fits the turn at the pace the last ones
        // went. Reviews the library does not hold cost it a count of today's, once a slice, whatever their
        // number, and a body the sync took leaves its note's row as it was: both ride along with the rows
        // that are read, and the slice still tells the library that something changed. A turn's reading is
        // short: the layout and repaint that follow it belong to the same turn, and longer readings made whole
        // turns outlast what a keystroke may wait.
        constexpr qint64 turnNs = 4'000'000;
        const bool reviewsHeld = library->holdsReviews();
        QElapsedTimer turn;
        turn.start();
        do {
            Library::RowChanges slice;
            bool any = false;
            const qsizetype most = sliceRows_;
            qsizetype read = 0;
            for (; unreadFrom_ < unread_.size() && read < most; ++unreadFrom_) {
                const auto& [kind, id] = unread_[unreadFrom_];
                any = true;
                if (kind == kContent) continue;
                slice.add(kind, id);
                if (reviewsHeld || !isReview(kind)) ++read;
            }
            if (!any) break;
            const qint64 before = turn.nsecsElapsed();
            library->refresh(slice);
            // The next slice at the pace of this one, growing or shrinking at most twofold a slice.
            const qint64 took = std::max<qint64>(turn.nsecsElapsed() - before, 1);
            if (read == most) {
                const qsizetype fits = qsizetype(double(read) * double(turnNs) / double(took));
                sliceRows_ =
                    std::clamp(fits, std::max(fewestSliceRows, most / 2), std::min(mostSliceRows, most * 2));
            }
        } while (unreadFrom_ < unread_.size() && turn.nsecsElapsed() < turnNs && !library->store().busy());
        if (unreadFrom_ < unread_.size()) {
            reading.start(0);
            return;
        }
    }
    unread_.clear();
    unreadFrom_ = 0;
    unreadAll_ = false;
    Q_EMIT synced();
    if (std::exchange(continueOnceRead_, false)) continueRun();
}

void Account::endRun() {
    running_ = false;
    Q_EMIT changed();
    const QList<std::function<void()>> told = std::exchange(waiting, {});
    for (const auto& done : told)
        done();
}

void Account::check() {
    Library* library = library_;
    if (!person_ || running_ || !library || signingOut_) return;
    const std::shared_ptr<Store> store = library->sharedStore();
    const std::shared_ptr<AuthClient> auth = auth_;
    const std::shared_ptr<Net::Cancel> cancel = cancel_;
    inBackground(
        worker, this,
        [store, auth, cancel] {
            Checked checked;
            Net::Session session(cancel);
            Backend backend = auth->backend(session);
            SyncEngine engine(*store, backend);
            try {
                const QString mark = engine.changeMark();
                checked.changed = engine.isNewMark(mark);
                if (checked.changed) checked.mark = mark;
            } catch (const NetError&) {
                checked.changed = true; // ask by syncing, which tells what went wrong
            }
            checked.pending = store->pendingCount();
            return checked;
        },
        [this](Checked checked) {
            if (!checked.changed && checked.pending == 0) return;
            // Kept once the run it starts has ended well: after a failed one the change is still to come.
            if (checked.mark && !running_) markToKeep_ = checked.mark;
            syncNow();
        });
}

void Account::refused(const QString& code) {
    if (code == u"PLAN_LIMIT")
        Q_EMIT notice(say(
            "Your plan is full. Some notes stay on this computer until you upgrade on " VELNA_WEB_HOST "."));
    else if (code == u"STORAGE_LIMIT")
        Q_EMIT notice(say("Your account is out of space."));
    else if (code == u"CONTENT_TOO_LARGE")
        Q_EMIT notice(say("A note is too long to sync. Split it into two."));
}
