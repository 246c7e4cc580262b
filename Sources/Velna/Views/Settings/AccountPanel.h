#pragma once
// The account section of the settings page: the signed-in person with the state of syncing and the buttons
// Sync now, Manage account and Sign out (with what waits to be sent, when anything does); or, signed out,
// why to sign in and each step of the browser sign-in. A standalone widget the settings page places.

#include "Account.h"

#include <QWidget>

class AppState;
class Initials;
class PrimaryButton;
class QLabel;
class QuietButton;
class SyncDot;

class AccountPanel : public QWidget {
    Q_OBJECT
public:
    explicit AccountPanel(AppState& app, QWidget* parent = nullptr);

    // The status text beside the dot, in the interface language.
    static QString state(const Account& account, double now);
    // True while a sign-out started here runs.
    bool leaving() const { return leaving_; }

    // The parts, for tests.
    QuietButton* syncButton() const { return syncNow; }
    QuietButton* manageButton() const { return manage; }
    QuietButton* signOutButton() const { return signOut; }
    QuietButton* discardButton() const { return discard; }
    PrimaryButton* signInButton() const { return signIn; }
    QuietButton* reopenButton() const { return reopen; }
    QuietButton* cancelButton() const { return cancel; }
    // The texts shown now, top to bottom, buttons included.
    QStringList shownTexts() const;

private:
    void build();
    void refresh();
    void startSignOut(bool discarding);

    AppState& app;
    bool leaving_ = false;

    QWidget* signedIn = nullptr;
    Initials* avatar = nullptr;
    QLabel* name = nullptr;
    QLabel* email = nullptr;
    SyncDot* dot = nullptr;
    QLabel* status = nullptr;
    QLabel* heldLine = nullptr;
    QuietButton* syncNow = nullptr;
    QuietButton* manage = nullptr;
    QuietButton* signOut = nullptr;
    QuietButton* discard = nullptr;

    QWidget* waiting = nullptr;
    QLabel* waitingText = nullptr;
    QuietButton* reopen = nullptr;
    QuietButton* cancel = nullptr;

    QWidget* finishing = nullptr;
    QLabel* finishingText = nullptr;

    QLabel* failure = nullptr;
    QWidget* signInPart = nullptr;
    PrimaryButton* signIn = nullptr;
    QLabel* explanation = nullptr;
};
