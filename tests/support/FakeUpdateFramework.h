#pragma once
// The update framework as the updater sees it: records what it is asked and lets a test play its callbacks.

#include "UpdateFramework.h"

#include <QUrl>

class FakeFramework : public UpdateFramework {
public:
    explicit FakeFramework(Delegate& delegate) : delegate(delegate) {}
    bool canCheck() const override { return can; }
    void start() override {
        ++starts;
        setCanCheck(true);
    }
    std::optional<QDateTime> lastCheckDate() const override { return last; }
    void checkForUpdates() override { ++checks; }
    bool automaticChecks() const override { return automatic; }
    void setAutomaticChecks(bool on) override { automatic = on; }

    void setCanCheck(bool value) {
        can = value;
        Q_EMIT canCheckChanged();
    }
    // A check found an update; the framework asks and tells as its user interface does.
    bool found(const QString& version, bool userInitiated) {
        const Update update{version, QUrl(QStringLiteral("https://velna.app/download"))};
        bool shows = true;
        if (!userInitiated && delegate.supportsGentleReminders())
            shows = delegate.frameworkShouldShowScheduledUpdate(update, false);
        delegate.willShowUpdate(shows, update, State{userInitiated});
        return shows;
    }

    Delegate& delegate;
    bool can = false;
    std::optional<QDateTime> last;
    bool automatic = true;
    int starts = 0;
    int checks = 0;
};
