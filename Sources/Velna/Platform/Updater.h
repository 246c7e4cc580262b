#pragma once
// The one wrapper of the update framework: decides whether updates are handled in this process at all,
// starts the framework, mirrors its can-check flag, the last check date and an update found by a background
// check into observable fields (for the update command and the settings page), and answers the framework's
// questions so that such an update waits as a badge "1" instead of interrupting with a window. Main thread.

#include "UpdateFramework.h"

#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Updater : public QObject, private UpdateFramework::Delegate {
    Q_OBJECT
public:
    // What the updater is made from; the defaults are this build and this process.
    struct Setup {
        // Whether the build names a feed.
        bool feedPresent = !UpdateFramework::feed().isEmpty();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes the framework (not started) around its delegate.
        std::function<std::unique_ptr<UpdateFramework>(UpdateFramework::Delegate&)> makeFramework =
            [](UpdateFramework::Delegate& delegate) {
                return UpdateFramework::make(UpdateFramework::feed(), delegate);
            };
        // Whether this application is the active one.
        std::function<bool()> isActive;
    };

    // The process's updater, made on first use from this build and the environment.
    static Updater& shared();

    Updater();
    explicit Updater(Setup setup, QObject* parent = nullptr);
    ~Updater() override;

    // A build without a feed has no updates; VELNA_DATA or VELNA_SHOTS (set at all, even empty) hold them
    // back unless VELNA_FORCE_UPDATER is exactly "1".
    static bool available(bool feedPresent, const QProcessEnvironment& environment);

    // Fixed when made.
    bool isAvailable() const { return available_; }
    // As the framework last reported; false until it reports.
    bool canCheck() const { return canCheck_; }
    // An update a background check found that the user has not attended to yet.
    const std::optional<QString>& pendingVersion() const { return pendingVersion_; }
    const std::optional<QDateTime>& lastCheck() const { return lastCheck_; }

    // Starts the framework once, when updates are available.
    void start();
    // A check the user asked for; the last check becomes now either way.
    void checkNow();
    // The framework's switch for its daily checks; false before it was started.
    bool automaticChecks() const;
    // Turning the checks off also drops a pending reminder.
    void setAutomaticChecks(bool on);

Q_SIGNALS:
    // One of the observable fields changed.
    void changed();

private:
    bool supportsGentleReminders() override { return true; }
    bool frameworkShouldShowScheduledUpdate(const UpdateFramework::Update& update,
                                            bool immediateFocus) override;
    void willShowUpdate(bool frameworkShows, const UpdateFramework::Update& update,
                        const UpdateFramework::State& state) override;
    void didReceiveUserAttention(const UpdateFramework::Update&) override { clearReminder(); }
    void willFinishUpdateSession() override { clearReminder(); }

    void clearReminder();
    // Hands the framework's current can-check flag to the main thread, one turn of the event loop later.
    void reportCanCheck();
    template <typename T> void assign(T& field, const T& value);

    Setup setup;
    bool available_ = false;
    bool canCheck_ = false;
    std::optional<QString> pendingVersion_;
    std::optional<QDateTime> lastCheck_;
    std::unique_ptr<UpdateFramework> controller;
};
