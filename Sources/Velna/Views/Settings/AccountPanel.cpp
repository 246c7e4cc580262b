/*
 * Shows the account's state and passes the buttons on to Account. build makes every part once, and
 * refresh alone decides which of them show and what they say, from the person, the phase and the
 * sync state. It runs on each change of the account or the app state, every 30 seconds and around
 * a sign-out. The panel keeps one fact of its own, leaving_, which is true from the click that
 * starts a sign-out until Account calls back.
 */
#include "AccountPanel.h"

#include "AccountRow.h"
#include "AppState.h"
#include "AuthClient.h"
#include "BuildSettings.h"
#include "Fonts.h"
#include "Initials.h"
#include "Kit.h"
#include "SyncDot.h"
#include "Themed.h"
#include "When.h"
#include "Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Wrapped text in a colour of the theme (or a fixed one), read when painted so a theme change shows at once.
class ToneLabel : public QLabel {
public:
    using Tone = std::function<QColor(const Tokens&)>;
    ToneLabel(const QFont& font, Tone tone, QWidget* parent) : QLabel(parent), tone(std::move(tone)) {
        setFont(font);
        setWordWrap(true);
        // Names, addresses and messages from elsewhere appear as written, with any markup in them
        // shown as text.
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QColor color = tone(Themed::tokens(this));
        // setPalette brings on another paint, so it is called only when the colour differs; the
        // paint that follows finds it equal and settles.
        if (palette().color(QPalette::WindowText) != color) {
            QPalette p = palette();
            p.setColor(QPalette::WindowText, color);
            setPalette(p);
        }
        QLabel::paintEvent(event);
    }

private:
    Tone tone;
};

// A small turning arc: something is under way.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), turn(new QVariantAnimation(this)) {
        setFixedSize(14, 14);
        turn->setStartValue(0.0);
        turn->setEndValue(360.0);
        turn->setDuration(900);
        // It loops for as long as it is shown; showEvent and hideEvent start and stop it, so a
        // hidden spinner causes no repaints.
        turn->setLoopCount(-1);
        connect(turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent*) override { turn->start(); }
    void hideEvent(QHideEvent*) override { turn->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Themed::tokens(this).ink3(), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        // Angles are in sixteenths of a degree and grow counterclockwise, so the minus sign turns
        // the arc clockwise: a quarter turn starts it at -90 * 16 = -1440. The span of 270 degrees
        // leaves a quarter open.
        painter.drawArc(box, int(-turn->currentValue().toReal() * 16), 270 * 16);
    }

private:
    QVariantAnimation* turn;
};

QColor ink(const Tokens& t) {
    return t.ink();
}
QColor ink2(const Tokens& t) {
    return t.ink2();
}
QColor ink3(const Tokens& t) {
    return t.ink3();
}
QColor red(const Tokens&) {
    return SyncDot::paused;
}

QHBoxLayout* row(QWidget* parent, int spacing) {
    // Made without a parent: the layout it is added to adopts it. column below instead installs
    // its layout on the widget straight away.
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    Q_UNUSED(parent);
    return layout;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

AccountPanel::AccountPanel(AppState& app, QWidget* parent) : QWidget(parent), app(app) {
    setObjectName(QStringLiteral("accountPanel"));
    // The widgets must exist before a signal or the timer can reach refresh, which writes to them
    // without checks.
    build();
    connect(&app.account(), &Account::changed, this, &AccountPanel::refresh);
    connect(&app, &AppState::changed, this, &AccountPanel::refresh);
    auto* ageing = new QTimer(this);
    // Time passing sends no signal, so the timer keeps the age of the last sync current.
    ageing->setInterval(30'000);
    connect(ageing, &QTimer::timeout, this, &AccountPanel::refresh);
    ageing->start();
    refresh();
}

QString AccountPanel::state(const Account& account, double now) {
    const Lang lang = Strings::current();
    switch (account.sync().kind) {
    case Account::SyncState::Kind::syncing:
        return Strings::text(QStringLiteral("Syncing"), lang);
    case Account::SyncState::Kind::offline:
        return Strings::text(
            QStringLiteral("Offline. Changes wait on this computer and go when you are back."), lang);
    case Account::SyncState::Kind::failed:
        return Strings::text(QStringLiteral("Sync paused: %@"), lang, {account.sync().text});
    case Account::SyncState::Kind::idle:
        break;
    }
    // Only an idle account gets this far. Before the first sync there is no time to tell; after
    // it, now must be in milliseconds since the epoch, like the sync time it is set against.
    if (!account.lastSync()) return Strings::text(QStringLiteral("Synced"), lang);
    return Strings::text(QStringLiteral("Synced %@"), lang,
                         {When::ago(double(account.lastSync()->toMSecsSinceEpoch()), now)});
}

void AccountPanel::build() {
    auto* layout = column(this, 12);

    // Signed in.
    signedIn = new QWidget(this);
    auto* in = column(signedIn, 12);
    auto* who = row(signedIn, 12);
    avatar = new Initials(QString(), 38, signedIn);
    who->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    name = new ToneLabel(Fonts::text(15, QFont::DemiBold), ink, signedIn);
    email = new ToneLabel(Fonts::text(13), ink3, signedIn);
    names->addWidget(name);
    names->addWidget(email);
    who->addLayout(names, 1);
    in->addLayout(who);
    auto* syncing = row(signedIn, 8);
    dot = new SyncDot({}, signedIn);
    syncing->addWidget(dot, 0, Qt::AlignVCenter);
    status = new ToneLabel(Fonts::text(13.5), ink2, signedIn);
    syncing->addWidget(status, 1);
    in->addLayout(syncing);
    heldLine = new ToneLabel(Fonts::text(13), ink3, signedIn);
    in->addWidget(heldLine);
    auto* buttons = row(signedIn, 10);
    syncNow = new QuietButton(QString(), true, signedIn);
    manage = new QuietButton(QString(), true, signedIn);
    signOut = new QuietButton(QString(), true, signedIn);
    buttons->addWidget(syncNow);
    buttons->addWidget(manage);
    buttons->addWidget(signOut);
    buttons->addStretch(1);
    in->addLayout(buttons);
    discard = new QuietButton(QString(), true, signedIn);
    in->addWidget(discard, 0, Qt::AlignLeading);
    layout->addWidget(signedIn);

    connect(syncNow, &QAbstractButton::clicked, this, [this] { this->app.account().syncNow({}, true); });
    connect(manage, &QAbstractButton::clicked, this, [this] {
        Workspace::open(Endpoints::append(this->app.account().auth()->endpoints().site,
                                          QStringLiteral("workspace/settings")));
    });
    connect(signOut, &QAbstractButton::clicked, this, [this] { startSignOut(false); });
    connect(discard, &QAbstractButton::clicked, this, [this] { startSignOut(true); });

    // Waiting for the browser.
    waiting = new QWidget(this);
    auto* wait = column(waiting, 12);
    waitingText = new ToneLabel(Fonts::text(14), ink2, waiting);
    wait->addWidget(waitingText);
    auto* waitButtons = row(waiting, 10);
    reopen = new QuietButton(QString(), true, waiting);
    cancel = new QuietButton(QString(), true, waiting);
    waitButtons->addWidget(reopen);
    waitButtons->addWidget(cancel);
    waitButtons->addStretch(1);
    wait->addLayout(waitButtons);
    layout->addWidget(waiting);
    connect(reopen, &QAbstractButton::clicked, this, [this] { this->app.account().signIn(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        Account& account = this->app.account();
        // Both are cleared: the pending sign-in is dropped and the phase goes back to idle, for
        // which refresh shows the sign-in button again.
        account.setPending(std::nullopt);
        account.setPhase(Account::Phase::idle());
    });

    // Finishing.
    finishing = new QWidget(this);
    auto* finish = new QHBoxLayout(finishing);
    finish->setContentsMargins(0, 0, 0, 0);
    finish->setSpacing(8);
    finish->addWidget(new Spinner(finishing), 0, Qt::AlignVCenter);
    finishingText = new ToneLabel(Fonts::text(14), ink2, finishing);
    finish->addWidget(finishingText, 1);
    layout->addWidget(finishing);

    // A failed sign-in, and the way in.
    failure = new ToneLabel(Fonts::text(14), red, this);
    layout->addWidget(failure);
    signInPart = new QWidget(this);
    auto* way = column(signInPart, 8);
    signIn = new PrimaryButton(QString(), true, signInPart);
    signIn->setSymbol(QStringLiteral("person.crop.circle"));
    way->addWidget(signIn, 0, Qt::AlignLeading);
    explanation = new ToneLabel(Fonts::text(12.5), ink3, signInPart);
    way->addWidget(explanation);
    layout->addWidget(signInPart);
    connect(signIn, &QAbstractButton::clicked, this, [this] { this->app.account().signIn(); });
}

void AccountPanel::startSignOut(bool discarding) {
    // Set before signOut is called, so the buttons are already off while it runs, and a callback
    // that came at once would still clear the flag last.
    leaving_ = true;
    refresh();
    // The panel may be gone when the callback comes, hence the guarded pointer. The result is not
    // needed: refresh reads from the account whether the person is still signed in.
    app.account().signOut(discarding, [panel = QPointer<AccountPanel>(this)](bool) {
        if (!panel) return;
        panel->leaving_ = false;
        panel->refresh();
    });
}

void AccountPanel::refresh() {
    const Account& account = app.account();
    const Lang lang = Strings::current();
    const auto say = [lang](const char* english) { return Strings::text(QString::fromUtf8(english), lang); };
    const std::optional<Person>& person = account.person();
    const Account::Phase::Kind phase = account.phase().kind;

    // A signed-in person hides all the other parts, whatever the phase. Without one the phase
    // picks: waiting and finishing show one part each, idle the sign-in part, failed the message
    // together with the sign-in part.
    signedIn->setVisible(person.has_value());
    waiting->setVisible(!person && phase == Account::Phase::Kind::waiting);
    finishing->setVisible(!person && phase == Account::Phase::Kind::finishing);
    failure->setVisible(!person && phase == Account::Phase::Kind::failed);
    signInPart->setVisible(!person &&
                           (phase == Account::Phase::Kind::idle || phase == Account::Phase::Kind::failed));

    if (person) {
        const QString shown = AccountRow::displayName(*person);
        avatar->setName(shown);
        name->setText(shown);
        email->setText(person->email);
        email->setVisible(!person->name.isEmpty());
        dot->setState(account.sync());
        status->setText(state(account, double(QDateTime::currentMSecsSinceEpoch())));
        const qint64 held = account.held();
        // The text is set for zero too, but the line then stays hidden. A count of 1 takes the
        // first wording, and 3 gives "3 changes were not accepted".
        heldLine->setText(Strings::counted(
            held, QStringLiteral("1 change was not accepted by your account. It waits on this computer."),
            QStringLiteral("%d changes were not accepted by your account. They wait on this computer."),
            lang));
        heldLine->setVisible(held > 0);
        syncNow->setText(say("Sync now"));
        syncNow->setEnabled(account.sync().kind != Account::SyncState::Kind::syncing);
        manage->setText(say("Manage account"));
        signOut->setText(say(leaving_ ? "Signing out" : "Sign out"));
        signOut->setEnabled(!leaving_);
        // Unsent changes count only while the account reports the sign-out as blocked. Blocked
        // with 4 unsent, the button offers to discard 4; not blocked, the count is 0 and the
        // button stays hidden.
        const qint64 unsent = account.signOutBlocked() ? account.unsent() : 0;
        discard->setText(Strings::counted(unsent, QStringLiteral("Sign out and discard 1 unsent change"),
                                          QStringLiteral("Sign out and discard %d unsent changes"), lang));
        discard->setVisible(unsent > 0);
        discard->setEnabled(!leaving_);
    }
    // Set on every refresh, hidden or not, so each text is in the current language when its part
    // appears.
    waitingText->setText(say("Finish signing in in your browser. Velna opens again on its own."));
    reopen->setText(say("Open the browser again"));
    cancel->setText(say("Cancel"));
    finishingText->setText(say("Signing in"));
    failure->setText(account.phase().text); // already in the user's language
    signIn->setText(say("Sign in"));
    explanation->setText(
        say("Velna opens " VELNA_WEB_HOST " in your browser to sign you in, then comes back here."));
}

QStringList AccountPanel::shownTexts() const {
    QStringList out;
    for (QWidget* w : findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the panel did, so this also works for
        // a panel that is not on screen.
        if (!w->isVisibleTo(this)) continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            out << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            out << button->text();
    }
    return out;
}
