#pragma once
// The software-update framework the updater wraps: a controller made without starting and started by hand,
// an observable can-check flag, the date of the last check, a switch for its own daily checks, a check the
// user starts, and a delegate its user interface asks about updates found by scheduled checks (so that they
// can be offered gently instead of in a window). It checks a feed address from the build settings over
// HTTP and points the user at the download page; it downloads and installs nothing itself.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class UpdateFramework : public QObject {
    Q_OBJECT
public:
    // One update a check found.
    struct Update {
        QString displayVersion;
        QUrl page; // where the user gets it
    };
    struct State {
        bool userInitiated = false;
    };

    // What the framework's user interface asks and tells. Called on the main thread.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Whether the delegate offers updates found by scheduled checks itself, gently.
        virtual bool supportsGentleReminders() = 0;
        // Asked for an update a scheduled check found: whether the framework shows it in its own window.
        virtual bool frameworkShouldShowScheduledUpdate(const Update& update, bool immediateFocus) = 0;
        // The framework is about to offer an update; frameworkShows says whether it shows it itself.
        virtual void willShowUpdate(bool frameworkShows, const Update& update, const State& state) = 0;
        // The user dealt with the update the framework showed.
        virtual void didReceiveUserAttention(const Update& update) = 0;
        // The framework is done with the current update.
        virtual void willFinishUpdateSession() = 0;
    };

    // The feed address of this build; empty when the build ships none.
    static QUrl feed();

    // A framework over the feed, not started. The delegate must outlive it.
    static std::unique_ptr<UpdateFramework> make(const QUrl& feed, Delegate& delegate);

    // Whether a check can be started now. canCheckChanged() may be emitted from any thread.
    virtual bool canCheck() const = 0;
    // Begins the scheduled checks, as the automatic-check switch says.
    virtual void start() = 0;
    // When updates were last checked; none when they never were.
    virtual std::optional<QDateTime> lastCheckDate() const = 0;
    // A check the user asked for; its outcome is shown in the framework's own window.
    virtual void checkForUpdates() = 0;
    // The framework's own switch for its daily checks, kept by the framework.
    virtual bool automaticChecks() const = 0;
    virtual void setAutomaticChecks(bool on) = 0;

Q_SIGNALS:
    void canCheckChanged();
};
