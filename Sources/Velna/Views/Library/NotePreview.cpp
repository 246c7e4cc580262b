/*
 * Shows a card for one note: its title, a line with edit time and word count, a short excerpt and
 * two buttons to open and pin it. A new note or language goes through retranslate, which renews
 * the texts and drops the cached placement. The placement is worked out once per width, in
 * left-to-right terms, and then serves the height, the buttons and the painting, so these agree.
 * Anything else that changes the card's texts or fonts has to drop that cache too.
 */
#include "NotePreview.h"

#include "AppState.h"
#include "Fonts.h"
#include "Ids.h"
#include "Kit.h"
#include "KitSupport.h"
#include "Shadow.h"
#include "TextBlock.h"
#include "When.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal pad = 22;
constexpr qreal spacing = 8;
constexpr qreal excerptAbove = 10;
constexpr qreal excerptSpacing = 7;
constexpr qreal buttonsAbove = 12;
constexpr qreal buttonSpacing = 8;
constexpr qreal radius = 14;
constexpr qreal shadowBlur = 8;
constexpr qreal shadowDown = 3;

WrapStyle titleStyle() {
    return {Fonts::display(24, 600), 3};
}
QFont metaFont() {
    return Fonts::figures(12.5);
}
WrapStyle lineStyle() {
    return {Fonts::text(14), 2};
}
} // namespace

NotePreview::NotePreview(AppState& app, QWidget* parent)
    : QWidget(parent), app(app), open(new PrimaryButton({}, true, this)),
      pin(new QuietButton({}, true, this)) {
    // Layouts ask for heightForWidth only when the policy says so; the wrapped text makes the
    // height depend on the width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The id is read at the click, so the buttons act on the note shown then and needn't be
    // connected again.
    connect(open, &QAbstractButton::clicked, this, [this] { this->app.router().go(Route::note(note_.id)); });
    connect(pin, &QAbstractButton::clicked, this, [this] { this->app.library().togglePin(note_.id); });
    // Gives the buttons, created without text, their labels even before a note is set.
    retranslate();
}

void NotePreview::setNote(const Note& note) {
    note_ = note;
    retranslate();
}

QString NotePreview::metaLine(const Note& note, double now, Lang lang) {
    QString line = Strings::text(QStringLiteral("Edited %@"), lang, {When::ago(note.updatedAt, now)});
    // A note without words shows the edit time alone.
    if (note.wordCount >= 1)
        line += QStringLiteral("  \u00B7  ") +
                Strings::counted(note.wordCount, QStringLiteral("1 word"), QStringLiteral("%d words"), lang);
    return line;
}

QStringList NotePreview::excerpt(const QString& preview) {
    // Empty lines don't use up the limit: "a", an empty line and "b" give two lines.
    QStringList lines = preview.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > excerptMax) lines.resize(excerptMax);
    return lines;
}

qreal NotePreview::lineOpacity(qsizetype index, qsizetype count) {
    // Of four lines the last is drawn at 0.4; with three or fewer all are at full strength.
    return count >= 4 && index == count - 1 ? 0.4 : 1.0;
}

QString NotePreview::shownTitle() const {
    return note_.title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), app.lang()) : note_.title;
}

void NotePreview::retranslate() {
    const Lang lang = app.lang();
    // Made here and not while painting, so the relative time stands still until the next call.
    meta = metaLine(note_, nowMs(), lang);
    open->setText(Strings::text(QStringLiteral("Open"), lang));
    pin->setText(Strings::text(note_.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), lang));
    pin->setSymbol(note_.pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"));
    // A note put in the trash meanwhile keeps its preview, but is not pinned from here.
    pin->setVisible(!note_.deletedAt);
    // Has to be read before the reset. With nothing placed yet it is -1, which no height equals,
    // so the layout is told.
    const int before = placed ? int(std::ceil(placed->second.height)) : -1;
    placed.reset();
    // The page lays itself out again only when the card's height changed.
    if (heightForWidth(width()) != before) updateGeometry();
    placeButtons();
    update();
}

NotePreview::Places NotePreview::places(qreal width) const {
    // Only the width is compared, hence the reset in retranslate for every other change.
    if (placed && placed->first == width) return placed->second;
    Places p;
    const qreal inner = std::max<qreal>(width - 2 * pad, 1);
    p.title = QRectF(pad, pad, inner, Wrapped::height(shownTitle(), titleStyle(), inner));
    p.meta = QRectF(pad, p.title.bottom() + spacing, inner, QFontMetricsF(metaFont()).height());
    qreal y = p.meta.bottom();
    const QStringList lines = excerpt(note_.preview);
    if (!lines.isEmpty()) {
        y += spacing + excerptAbove;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) y += excerptSpacing;
            const qreal h = Wrapped::height(lines[i], lineStyle(), inner);
            p.lines << QRectF(pad, y, inner, h);
            y += h;
        }
    }
    p.buttonsTop = y + spacing + buttonsAbove;
    // Both buttons count even when the pin is hidden, so hiding it doesn't change the height.
    const qreal buttonsHeight = std::max(open->sizeHint().height(), pin->sizeHint().height());
    p.card = QRectF(0, 0, width, p.buttonsTop + buttonsHeight + pad);
    // The widget is taller than the card, as a shadow below it would otherwise be cut off at the
    // widget's edge.
    p.height = p.card.bottom() + Shadow::reach(shadowBlur, shadowDown).bottom();
    placed = {width, p};
    return p;
}

int NotePreview::heightForWidth(int width) const {
    // Rounded up, so a fraction of a pixel is never cut from the bottom.
    return int(std::ceil(places(width).height));
}

QSize NotePreview::sizeHint() const {
    return {272, heightForWidth(272)};
}

QSize NotePreview::minimumSizeHint() const {
    return {int(2 * pad + 60), heightForWidth(272)};
}

// Needed after a change of size, direction or label, since the pin starts where the open button
// ends: with that one 80 wide, at 22 + 80 + 8 = 110. Right to left, the two places are mirrored
// within the widget.
void NotePreview::placeButtons() {
    const Places p = places(width());
    const QSize openSize = open->sizeHint();
    const QSize pinSize = pin->sizeHint();
    const QRectF within(rect());
    open->setGeometry(
        visualRect(layoutDirection(), within, QRectF(QPointF(pad, p.buttonsTop), openSize)).toRect());
    pin->setGeometry(
        visualRect(layoutDirection(), within,
                   QRectF(QPointF(pad + openSize.width() + buttonSpacing, p.buttonsTop), pinSize))
            .toRect());
}

void NotePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

void NotePreview::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) placeButtons();
}

void NotePreview::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    const Qt::LayoutDirection direction = layoutDirection();
    const Places p = places(width());
    const auto visual = [&](const QRectF& r) { return visualRect(direction, QRectF(rect()), r); };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Shadow::paintCard(painter, p.card, radius, t.raised(), t.line(), t.theme.isDark() ? 0.4 : 0.06,
                      shadowBlur, shadowDown);

    const QString title = shownTitle();
    WrapStyle style = titleStyle();
    // Each text is aligned by its own content together with the layout's direction, so a title and
    // its excerpt lines may differ.
    style.align = bidi(title, direction);
    Wrapped::paint(painter, visual(p.title), title, style, t.ink(), direction);

    painter.setFont(metaFont());
    painter.setPen(t.ink3());
    paintTextLine(painter, visual(p.meta), meta, direction);

    // Split again from the same preview the placement used, so line i matches p.lines[i]; this
    // holds because a new note always drops the cached placement.
    const QStringList lines = excerpt(note_.preview);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        WrapStyle line = lineStyle();
        line.align = bidi(lines[i], direction);
        // Set for every line, as the painter keeps its opacity from one to the next.
        painter.setOpacity(lineOpacity(i, lines.size()));
        Wrapped::paint(painter, visual(p.lines[i]), lines[i], line, t.ink2(), direction);
    }
}
