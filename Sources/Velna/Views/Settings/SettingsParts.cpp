/*
 * Draws the theme tiles and the language buttons and runs the row for updates. Tiles and language
 * buttons decide nothing themselves: the settings page handles their clicks and then tells each
 * one, through setOn or setCurrent, whether it is the chosen one, and painting follows that flag.
 * The updates row hands clicks straight to the updater and reads its state again whenever it
 * reports a change. While the updater is unavailable, one sentence stands in place of the row's
 * controls.
 */
#include "SettingsParts.h"

#include "Access.h"
#include "AppState.h"
#include "BuildSettings.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "Ids.h"
#include "Kit.h"
#include "KitSupport.h"
#include "Switch.h"
#include "TextBlock.h"
#include "Updater.h"
#include "When.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {
QString say(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}

QColor of(quint32 rgb, qreal opacity = 1) {
    return paletteColor(rgb, opacity);
}

// Leaves the pen alone, so callers must have set NoPen or each bar gets an outline. The brush
// stays changed afterwards.
void bar(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.setBrush(color);
    painter.drawRoundedRect(rect, 2, 2);
}
} // namespace

// ---- ThemeTile

namespace {
constexpr qreal tilePad = 6;
constexpr qreal tileSpacing = 7;
constexpr qreal miniatureHeight = 70;

QFont tileFont(bool on) {
    return Fonts::text(13, on ? QFont::DemiBold : QFont::Normal);
}
} // namespace

ThemeTile::ThemeTile(ThemeID theme, QWidget* parent)
    : QAbstractButton(parent), id(theme), hoverFade(new HoverFade(this, 120)) {
    setFocusPolicy(Qt::TabFocus);
    setCheckable(true);
    // Presented to assistive tools as one option among several, since the page lights only the
    // tile of the theme in effect.
    Access::setRole(this, QAccessible::RadioButton);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void ThemeTile::setOn(bool value) {
    if (value == on) return;
    on = value;
    setChecked(on);
    update();
}

// Measures the name in the bolder font whether or not the tile is on, so choosing a tile never
// changes its size. With a name 16 high the tile is 12 + 70 + 7 + 16 = 105 high.
QSize ThemeTile::sizeHint() const {
    const qreal nameHeight = QFontMetricsF(tileFont(true)).height();
    return {width, int(std::ceil(2 * tilePad + miniatureHeight + tileSpacing + nameHeight))};
}

// Two sets of colours meet here: t, the tokens for this widget, paints the background, outline and
// name, while own, the palette of the theme on offer, paints the miniature.
void ThemeTile::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    const Palette& own = id.palette();
    const Qt::LayoutDirection direction = layoutDirection();
    const auto visual = [&](const QRectF& r) { return visualRect(direction, QRectF(rect()), r); };
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF whole(rect());
    // The hover fade shows only on a tile that is off.
    const QColor fill = on ? t.accentSoft() : mixColor(clearOf(t.wash()), t.wash(), hoverFade->value());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(whole, 13, 13);
    if (on) {
        painter.setPen(QPen(t.accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // A pen 1.5 wide spreads half to each side of its path, so the path moves in by 0.75 to
        // stay inside the widget, and the radius shrinks with it: 13 - 0.75 = 12.25.
        painter.drawRoundedRect(whole.adjusted(0.75, 0.75, -0.75, -0.75), 12.25, 12.25);
    }

    // The window in miniature.
    const QRectF mini(tilePad, tilePad, whole.width() - 2 * tilePad, miniatureHeight);
    painter.setPen(QPen(of(own.line), 1));
    painter.setBrush(of(own.bg));
    // The miniature sits centred in the tile and needs no mirroring; the strip and the card inside
    // it do, and go through visual.
    painter.drawRoundedRect(mini.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.setPen(Qt::NoPen);
    // The margin's strip.
    bar(painter, visual({mini.left() + 6, mini.top() + 8, 18, 3}), of(own.ink3, 0.5));
    bar(painter, visual({mini.left() + 6, mini.top() + 15, 14, 3}), of(own.ink3, 0.35));
    // The page card and its lines.
    const QRectF card(mini.left() + 28 + 5, mini.top() + 5, mini.width() - 28 - 5 - 5, mini.height() - 10);
    painter.setBrush(of(own.raised));
    painter.drawRoundedRect(visual(card), 6, 6);
    // y moves down by each bar's height and a gap: the bars start at 19, 29, 39.5 and 47.5. The
    // last ends at 50.5, well above the card's lower edge at 71.
    qreal y = card.top() + 8;
    const qreal x = card.left() + 8;
    bar(painter, visual({x, y, 42, 5}), of(own.ink));
    y += 5 + 5;
    bar(painter, visual({x, y, 36, 2.5}), of(own.accent));
    y += 2.5 + 5 + 3;
    bar(painter, visual({x, y, 58, 3}), of(own.ink3, 0.55));
    y += 3 + 5;
    bar(painter, visual({x, y, 46, 3}), of(own.ink3, 0.4));

    painter.setFont(tileFont(on));
    painter.setPen(t.ink());
    const qreal nameTop = mini.bottom() + tileSpacing;
    paintTextLine(painter,
                  visual({tilePad + 2, nameTop, mini.width() - 2, QFontMetricsF(tileFont(on)).height()}),
                  id.name(), direction);
    if (FocusRing::shows(this)) FocusRing::paint(painter, whole, 13, t);
}

// ---- LanguageButton

LanguageButton::LanguageButton(Lang lang, QWidget* parent) : QAbstractButton(parent), language(lang) {
    setFocusPolicy(Qt::TabFocus);
    setCheckable(true);
    Access::setRole(this, QAccessible::RadioButton);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(nameOf(lang));
}

// Each language is named in its own script, so the name needs no lookup and stays the same when
// the interface language changes.
QString LanguageButton::nameOf(Lang lang) {
    return lang == Lang::ar ? QString::fromUtf8("العربية") : QStringLiteral("English");
}

void LanguageButton::setCurrent(bool value) {
    if (value == current) return;
    current = value;
    setChecked(current);
    update();
}

QSize LanguageButton::sizeHint() const {
    return {132, 46};
}

void LanguageButton::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(current ? t.accentSoft() : t.wash());
    painter.drawRoundedRect(box, 12, 12);
    if (current) {
        painter.setPen(QPen(t.accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The same inset as for the tile's outline: 12 - 0.75 = 11.25.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 11.25, 11.25);
    }
    painter.setFont(Fonts::text(15, current ? QFont::DemiBold : QFont::Normal));
    painter.setPen(t.ink());
    painter.drawText(box, Qt::AlignCenter, text());
    if (FocusRing::shows(this)) FocusRing::paint(painter, box, 12, t);
}

// ---- UpdatesRow

QString UpdatesRow::unavailableSentence() {
    // The pieces are joined at compile time, so VELNA_WEB_HOST has to be a string literal. The
    // full sentence, host included, is the key that refresh looks up.
    return QStringLiteral("Updates come with the app from " VELNA_WEB_HOST ".");
}

// check, update, lastChecked and daily start without a parent and get one through the layout of
// controls, so hiding controls hides all four. In this class the plain name update means the
// button, so a repaint has to be asked for as QWidget::update().
UpdatesRow::UpdatesRow(AppState& app, Updater& updater, QWidget* parent)
    : QWidget(parent), app(app), updater(updater),
      sentence_(new TextBlock({}, {Fonts::text(12.5)}, &Tokens::ink3, this)), controls(new QWidget(this)),
      check(new QuietButton({}, true)), update(new PrimaryButton({}, true)),
      lastChecked(new TextBlock({}, {Fonts::text(12.5), 1}, &Tokens::ink3)), daily(new Switch({}, 13.5)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(sentence_);
    column->addWidget(controls);

    auto* controlsColumn = new QVBoxLayout(controls);
    controlsColumn->setContentsMargins(0, 0, 0, 0);
    controlsColumn->setSpacing(8);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    buttonRow->addWidget(check, 0, Qt::AlignVCenter);
    buttonRow->addWidget(update, 0, Qt::AlignVCenter);
    buttonRow->addWidget(lastChecked, 0, Qt::AlignVCenter);
    buttonRow->addStretch(1);
    controlsColumn->addLayout(buttonRow);
    controlsColumn->addWidget(daily, 0, Qt::AlignLeading);

    // Both buttons make the same call; they differ in their text and in when refresh shows them.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(check), static_cast<QAbstractButton*>(update)})
        connect(button, &QAbstractButton::clicked, this, [this] { this->updater.checkNow(); });
    // The switch starts as the framework has it, and from then on only the user changes it.
    daily->setChecked(updater.automaticChecks());
    // Connected only after the switch has its starting value, so that value is not written back to
    // the updater.
    connect(daily, &QAbstractButton::toggled, this,
            [this](bool on) { this->updater.setAutomaticChecks(on); });
    connect(&updater, &Updater::changed, this, &UpdatesRow::refresh);
    refresh();
}

// Runs on each change the updater reports, and from the settings page's refresh.
void UpdatesRow::refresh() {
    const Lang lang = app.lang();
    const bool available = updater.isAvailable();
    sentence_->setVisible(!available);
    sentence_->setText(Strings::text(unavailableSentence(), lang));
    controls->setVisible(available);
    // Nothing here can start a check that cannot happen.
    for (QWidget* control :
         {static_cast<QWidget*>(check), static_cast<QWidget*>(update), static_cast<QWidget*>(daily)})
        control->setEnabled(available);
    // The hidden controls keep their old texts; the next refresh with an available updater renews
    // them.
    if (!available) return;

    const std::optional<QString>& pending = updater.pendingVersion();
    // Exactly one of the two buttons is shown: update while a version is pending, check otherwise.
    check->setVisible(!pending);
    update->setVisible(pending.has_value());
    check->setText(say("Check for updates", lang));
    if (pending) update->setText(Strings::text(QStringLiteral("Update to %@"), lang, {*pending}));
    // Narrows the setting made above: an available updater may still be unable to check just now.
    // The daily switch stays enabled meanwhile.
    check->setEnabled(updater.canCheck());
    update->setEnabled(updater.canCheck());
    const std::optional<QDateTime>& last = updater.lastCheck();
    // Without an earlier check there is no age to tell, so the line is hidden and its text left
    // alone.
    lastChecked->setVisible(last.has_value());
    if (last)
        lastChecked->setText(Strings::text(QStringLiteral("Last checked %@"), lang,
                                           {When::ago(double(last->toMSecsSinceEpoch()), nowMs())}));
    daily->setText(say("Check for updates once a day", lang));
    daily->updateGeometry();
}
