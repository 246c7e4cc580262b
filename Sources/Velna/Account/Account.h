#pragma once
// The user's account: who is signed in, the browser sign-in in progress, and the schedule that syncs the
// library with the backend. Main thread only.

#include "AnswerStream.h"
#include "BackendCall.h"
#include "Endpoints.h"
#include "Person.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AuthClient;
class Library;
struct SyncTouched;
class SecretStore;
namespace Net {
class Cancel;
}

class Account : public QObject {
    Q_OBJECT
public:
    // Sign-in progress.
    struct Phase {
        enum class Kind { idle, waiting, finishing, failed };
        Kind kind = Kind::idle;
        QString text; // failed: the sentence to show, already in the interface language

        static Phase idle() { return {}; }
        static Phase waiting() { return {Kind::waiting, {}}; }
        static Phase finishing() { return {Kind::finishing, {}}; }
        static Phase failed(const QString& text) { return {Kind::failed, text}; }
        bool operator==(const Phase&) const = default;
    };

    // The state of syncing shown by the account views.
    struct SyncState {
        enum class Kind { idle, syncing, offline, failed };
        Kind kind = Kind::idle;
        QString text; // failed: a refusal code, a sentence or an error's text

        static SyncState idle() { return {}; }
        static SyncState syncing() { return {Kind::syncing, {}}; }
        static SyncState offline() { return {Kind::offline, {}}; }
        static SyncState failed(const QString& text) { return {Kind::failed, text}; }
        bool operator==(const SyncState&) const = default;
    };

    // The open browser hand-off.
    struct Pending {
        QString state;
        QString verifier;
        QDateTime expires;
        bool operator==(const Pending&) const = default;
    };

    // How long after the last local write a sync starts.
    static constexpr int syncDelayMs = 1500;
    // How often, while signed in and idle, the backend is asked whether anything changed.
    static constexpr int checkIntervalMs = 20'000;
    // How long a browser hand-off waits for its link.
    static constexpr int handoffSeconds = 600;

    // Talks to the servers of Endpoints::current() and keeps its secrets in the desktop's Secret Service.
    explicit Account(QObject* parent = nullptr);
    ~Account() override;

    // Other servers and another secret store, before any sign-in (tests).
    void useServer(const Endpoints& endpoints, std::shared_ptr<SecretStore> secrets);
    // The authentication client, which lends its tokens to every backend call. Its calls block: use it from
    // worker threads only.
    const std::shared_ptr<AuthClient>& auth() const { return auth_; }

    // Absent means signed out everywhere in the interface; nothing syncs meanwhile.
    const std::optional<Person>& person() const { return person_; }
    void setPerson(const std::optional<Person>& person);
    Phase phase() const { return phase_; }
    void setPhase(const Phase& phase);
    SyncState sync() const { return sync_; }
    void setSync(const SyncState& sync);
    // The end of the last successful sync run of this process.
    const std::optional<QDateTime>& lastSync() const { return lastSync_; }
    void setLastSync(const std::optional<QDateTime>& lastSync);
    const std::optional<Pending>& pending() const { return pending_; }
    void setPending(const std::optional<Pending>& pending);
    // Null until attached, and again once the library is gone: the account never keeps it alive.
    Library* library() const;

    // Keeps the library weakly and makes every local write schedule a sync, replacing any after-write hook
    // already installed. Then, off the UI thread: with a stored session, restores the person (from the
    // authentication service, else from the names kept for launches without network), starts the check timer
    // and, when the service answered, syncs once with the refused changes sent again.
    void attach(Library& library);

    // ---- Syncing.

    // A sync 1.5 s from now; each call pushes the start back. Nothing while signed out.
    void syncSoon();
    // Syncs now, off the UI thread. While a run is under way it only asks for one more pass after it (any
    // number of requests make one). `done` runs on the UI thread once the run that carries this request has
    // ended, however it ended (at once when nothing can run: signed out, no library). `retryHeld` queues the
    // changes the backend refused once more (the account panel's "Sync now", start-up).
    void syncNow(std::function<void()> done = {}, bool retryHeld = false);
    // A sync run is under way (with any passes asked for during it). Idle: not running.
    bool running() const { return running_; }
    // Records with changes that have not reached the backend: queued, and held after a refusal. Zero
    // without a library.
    qint64 unsent() const;
    // Changes the backend refused, waiting on this computer until the next "Sync now".
    qint64 held() const;

    // ---- Signing out.

    // Sends what waits first, then ends the session, forgets the person and empties the library. Refused
    // while changes have not reached the backend (a toast says why, and signOutBlocked() turns true), unless
    // `discard` says to drop them: then a run under way is stopped first. A change written while the session
    // ends keeps the whole library (a toast says so). `done` tells whether the session ended.
    void signOut(bool discard = false, std::function<void(bool signedOut)> done = {});
    bool signingOut() const { return signingOut_; }
    // The last sign-out was refused for changes still waiting; cleared by the next sign-out or good run.
    bool signOutBlocked() const { return signOutBlocked_; }

    // Asked when someone signs in on a library that holds another account's data: whether to upload it to
    // the account of `who` (a name or e-mail). Shows a question by default; tests replace it.
    std::function<bool(const QString& who)> confirmUpload;

    // Starts a browser sign-in: a new hand-off (replacing one still open) and the sign-in page opened in the
    // browser. `method` names a sign-in method for the page; nothing asks for one.
    void signIn(const std::optional<QString>& method = std::nullopt);
    // Completes a browser sign-in from its hand-back link (velna://auth?code=…&state=…): a link that is not
    // one is ignored; one that no open hand-off matches (none, or another) fails the sign-in as old; else the
    // code is traded for a session off the UI thread. `bringForward` brings the window up for an accepted
    // link.
    void handle(const QUrl& url, const std::function<void()>& bringForward = {});

    // Backend calls of the features beyond sync (AccountCalls.cpp). Each call runs off the UI thread and
    // hands its value or its error to `done` on this thread, only while `receiver` still exists. No retry,
    // cache, deadline or sign-in check of their own: signed out, they fail with NetError::signedOut.
    void query(const QString& name, const BackendCall::Args& args, QObject* receiver, BackendCall::Done done);
    void mutation(const QString& name, const BackendCall::Args& args, QObject* receiver,
                  BackendCall::Done done);
    // The one sentence for the user, in the interface language, for any error such a call ends with.
    static QString words(const NetError& error);
    static QString words(const std::exception_ptr& error);

    // The assistant's answer to the conversation (oldest first, ending with the question), about the open
    // note if any, in `lang`. Returns at once: the token is fetched off the UI thread, then the answer is
    // read on this one. The caller owns the stream; deleting it stops the answer.
    std::unique_ptr<AnswerStream> ask(const QList<AskEntry>& history, const std::optional<Note>& note,
                                      Lang lang);

Q_SIGNALS:
    void changed();
    // A sentence for the user, already in the interface language, to show as a toast.
    void notice(const QString& text);
    // A sync changed local data, and the library has read what it wrote.
    void synced();
    // Sign-out is about to empty the library: what waits to be saved must be saved now, or it is wiped.
    void aboutToWipe();
    // Sign-out emptied the library (and read it again).
    void wiped();

private:
    struct PassResult;
    // One pass of a run, on the worker; the next step back on the UI thread.
    void startPass();
    void passEnded(PassResult result);
    // The next pass, or the end of the run, once the library has read what the last pass wrote.
    void continueRun();
    void endRun();
    // The rows a pass wrote, read into the library a slice at a time.
    void readLater(const SyncTouched& touched);
    void readSynced();
    // One tick of the check timer.
    void check();
    void startTimer();
    // The first refusal code of a run that has words for the user.
    void refused(const QString& code);
    // After a sign-in: whether this library may go up to the account of `user` (asks when it held another's).
    bool mayUpload(const QString& user, const Person& person);
    // Ends the session and wipes the library unless a change waits: any at all, or, once the user gave up
    // those waiting, any queued after `givenUpTo`.
    void finishSignOut(std::optional<qint64> givenUpTo, std::function<void(bool)> done);
    // Ends the session with the service and forgets the person, on the worker; `then` runs back here.
    void endSession(std::function<void()> then);
    void setSignOutBlocked(bool blocked);

    std::optional<Person> person_;
    Phase phase_;
    SyncState sync_;
    std::optional<QDateTime> lastSync_;
    QPointer<Library> library_;
    std::optional<Pending> pending_;
    QTimer soon;  // the pending debounced sync
    QTimer timer; // the check every 20 s
    bool running_ = false;
    bool again_ = false;     // another pass was asked for during this one
    bool retryHeld_ = false; // the next pass queues refused changes again first
    bool signingOut_ = false;
    bool stopRun_ = false; // a sign-out that discards stopped the run: no further pass
    bool signOutBlocked_ = false;
    QTimer reading;                             // reads the next slice of unread rows
    QList<std::pair<QString, QString>> unread_; // rows synced passes wrote, by outbox kind and id
    qsizetype unreadFrom_ = 0;                  // the first not read yet
    bool unreadAll_ = false;                    // a pass wrote more than it named: read everything
    bool continueOnceRead_ = false;             // the pass ended: what follows waits for its rows to be read
    bool passFailed_ = false;                   // the last pass failed
    bool passMore_ = false;                     // the last pass stopped at a cap with work left
    std::optional<QString> markToKeep_;         // the backend's change mark that started the run asked for
    QList<std::function<void()>> waiting;       // told when the run ends
    // Rows read a slice, at the pace of the last slices.
    static constexpr qsizetype fewestSliceRows = 50, mostSliceRows = 2500;
    qsizetype sliceRows_ = fewestSliceRows;
    std::shared_ptr<AuthClient> auth_;
    std::shared_ptr<Net::Cancel> cancel_;    // ends this account's requests in flight when it goes
    std::shared_ptr<Net::Cancel> runCancel_; // ends the run under way
    QThreadPool worker; // declared last, so it goes first: it waits for the work that posts back here
    QThreadPool calls;  // the backend calls of query() and mutation(); the same holds
};
