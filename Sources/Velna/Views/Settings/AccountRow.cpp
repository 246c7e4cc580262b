/*
 * Draws and runs one clickable row with a picture, two lines of text and a dot for the state of
 * syncing. Changes of the account, the app state and the layout direction, and a timer, all end in
 * refresh, which turns the account into title_ and detail_, updates and places the two child
 * widgets and asks for a repaint. paintEvent draws the stored texts as they are, but asks the
 * account again whether somebody is signed in. Positions are written for left to right and
 * mirrored through visual, so one set of numbers serves both directions.
 */
#include "AccountRow.h"

#include "Access.h"
#include "AppState.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "Initials.h"
#include "Kit.h"
#include "KitSupport.h"
#include "Symbols.h"
#include "SyncDot.h"
#include "Themed.h"
#include "When.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace {
// Along the row the text starts at 9 + 26 + 10 = 45 from the leading edge.
constexpr qreal padding = 9;
constexpr qreal spacing = 10;
constexpr qreal avatarSide = 26;
constexpr qreal radius = 11;

QRectF visual(const QWidget* widget, const QRectF& rect) {
    return visualRect(widget->layoutDirection(), widget->rect(), rect);
}
} // namespace

AccountRow::AccountRow(AppState& app, QWidget* parent)
    : QAbstractButton(parent), app(app), avatar(new Initials(QString(), avatarSide, this)),
      dot(new SyncDot({}, this)), hoverFade(new HoverFade(this, 120)) {
    setObjectName(QStringLiteral("accountRow"));
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Both children lie on top of the button; without this, a click on the picture or the dot
    // would go to them first.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(this, &QAbstractButton::clicked, this, [this] {
        // The constructor's parameter app hides the member of that name and is not captured, so
        // the member is reached through this.
        Account& account = this->app.account();
        // The test of the phase keeps a second click from starting another sign-in while one is
        // under way; the settings page opens either way.
        if (!account.person() && account.phase() == Account::Phase::idle()) account.signIn();
        this->app.router().go(Route::settings());
    });
    connect(&app.account(), &Account::changed, this, &AccountRow::refresh);
    connect(&app, &AppState::changed, this, &AccountRow::refresh);
    // "Synced 5 min. ago" grows older while nothing happens.
    auto* ageing = new QTimer(this);
    ageing->setInterval(30'000);
    connect(ageing, &QTimer::timeout, this, &AccountRow::refresh);
    ageing->start();
    // The signals above tell only of later changes, so this call gives the row its first texts.
    refresh();
}

QString AccountRow::displayName(const Person& person) {
    return person.name.isEmpty() ? person.email : person.name;
}

// The kind of state decides first, and the time of the last sync counts only when idle. now is in
// milliseconds since the epoch, like the time it is compared with.
QString AccountRow::syncLine(const Account& account, double now) {
    const Lang lang = Strings::current();
    switch (account.sync().kind) {
    case Account::SyncState::Kind::syncing:
        return Strings::text(QStringLiteral("Syncing"), lang);
    case Account::SyncState::Kind::offline:
        return Strings::text(QStringLiteral("Offline. Changes wait on this computer."), lang);
    case Account::SyncState::Kind::failed:
        return Strings::text(QStringLiteral("Sync paused"), lang);
    case Account::SyncState::Kind::idle:
        break;
    }
    // Before a first recorded sync there is no age to give, so the word stands alone.
    if (!account.lastSync()) return Strings::text(QStringLiteral("Synced"), lang);
    return Strings::text(QStringLiteral("Synced %@"), lang,
                         {When::ago(double(account.lastSync()->toMSecsSinceEpoch()), now)});
}

void AccountRow::refresh() {
    const Account& account = app.account();
    const Lang lang = Strings::current();
    if (const auto& person = account.person()) {
        title_ = displayName(*person);
        detail_ = syncLine(account, double(QDateTime::currentMSecsSinceEpoch()));
        avatar->setName(title_);
        dot->setState(account.sync());
    } else {
        title_ = Strings::text(QStringLiteral("Sign in"), lang);
        detail_ = Strings::text(QStringLiteral("Sync your notes everywhere"), lang);
    }
    // Signed out, the avatar and the dot keep the last person's name and state but are hidden; the
    // next sign-in overwrites both before they show again.
    avatar->setVisible(account.person().has_value());
    dot->setVisible(account.person().has_value());
    Access::setName(this, title_);
    if (detail_ != accessibleDescription()) setAccessibleDescription(detail_);
    place();
    update();
}

void AccountRow::place() {
    // The avatar sits at the leading edge, the dot at the trailing one.
    const qreal mid = height / 2.0;
    // With a height of 46, mid is 23 and the picture reaches from 10 to 36.
    avatar->move(visual(this, {padding, mid - avatarSide / 2, avatarSide, avatarSide}).topLeft().toPoint());
    dot->move(visual(this, {width() - padding - SyncDot::side, mid - SyncDot::side / 2, SyncDot::side,
                            SyncDot::side})
                  .topLeft()
                  .toPoint());
}

void AccountRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    place();
}

bool AccountRow::isHovered() const {
    return hoverFade->isOn();
}

QSize AccountRow::sizeHint() const {
    return {200, height};
}

QSize AccountRow::minimumSizeHint() const {
    return {80, height};
}

void AccountRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // No layout holds the avatar and the dot, so a change of direction must move them to the other
    // side here.
    if (event->type() == QEvent::LayoutDirectionChange) refresh();
}

void AccountRow::paintEvent(QPaintEvent* event) {
    const qreal mid = height / 2.0;
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hoverFade->value() > 0) Wash::paint(painter, rect(), radius, Wash::fill(t, 0, hoverFade->value()));

    const bool signedIn = app.account().person().has_value();
    if (!signedIn) {
        const qreal side = Symbols::boxFor(17);
        // Centred in the square the avatar would fill, so the text begins at the same place signed
        // in or out.
        Symbols::paint(painter, visual(this, {padding + (avatarSide - side) / 2, mid - side / 2, side, side}),
                       QStringLiteral("person.crop.circle"), t.ink3(), layoutDirection());
    }
    const qreal x = padding + avatarSide + spacing;
    const qreal trailing = width() - padding - (signedIn ? SyncDot::side + 4 : 0);
    // A very narrow row would give a negative width, hence the floor of 0. Signed out and 200
    // wide, the lines get 191 - 45 = 146.
    const qreal w = std::max<qreal>(0, trailing - x);
    // While syncing, the breathing dot asks for its own few pixels many times a second: the lines, which
    // never reach it, are laid out only when what is painted reaches them (a pixel or two of a glyph may
    // stand out of its box, so a little more).
    constexpr qreal inkSpill = 3;
    // The zone ends 3 past the text while the dot begins 4 past it, so a repaint of the dot alone
    // leaves the lines out.
    const bool linesShow =
        event->rect().toRectF().intersects(visual(this, {x - inkSpill, 0, w + 2 * inkSpill, qreal(height)}));
    if (linesShow) paintLines(painter, x, w, t);
    if (FocusRing::shows(this)) FocusRing::paint(painter, rect(), radius, t);
}

// Centres both lines as one block with 1 between them. With line heights of 17 and 14 the block is
// 32 high, so it starts at 23 - 16 = 7 and the second line at 25.
void AccountRow::paintLines(QPainter& painter, qreal x, qreal w, const Tokens& t) {
    const qreal mid = height / 2.0;
    const QFont titleFont = Fonts::text(13.5, QFont::Medium);
    const QFont detailFont = Fonts::text(11.5);
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    const qreal detailHeight = QFontMetricsF(detailFont).height();
    const qreal top = mid - (titleHeight + 1 + detailHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(t.ink());
    paintTextLine(painter, visual(this, {x, top, w, titleHeight}), title_, layoutDirection());
    painter.setFont(detailFont);
    painter.setPen(t.ink3());
    paintTextLine(painter, visual(this, {x, top + titleHeight + 1, w, detailHeight}), detail_,
                  layoutDirection());
}
