/*
 * Implements three widgets of the home page. ContinueCard paints itself: places() works out every
 * rectangle for a given width, and both the size functions and paintEvent() use it, so the
 * measured and the painted layout agree. FirstRun is a plain column whose texts are set by
 * retranslate(). TodayCards holds the widgets of all its states in one column; refresh() reads the
 * library, picks the state and shows the widgets that belong to it, and its link decides where to
 * go from the state at the time of the click.
 */
#include "HomeParts.h"

#include "AppState.h"
#include "CardPeek.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "Ids.h"
#include "Kit.h"
#include "KitSupport.h"
#include "Shadow.h"
#include "TextBlock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {
// A fixed gap in a column, shown or hidden with what it stands before.
QWidget* gap(int height, QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setFixedHeight(height);
    // Mouse events over the gap go to the widget beneath, as they would with plain layout spacing.
    space->setAttribute(Qt::WA_TransparentForMouseEvents);
    return space;
}

QString say(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}
} // namespace

// ---- ContinueCard

namespace {
constexpr qreal cardPadX = 30;
constexpr qreal cardPadY = 26;
constexpr qreal cardSpacing = 12;
constexpr qreal lineSpacing = 7;
constexpr qreal cardRadius = 16;
constexpr qsizetype previewMax = 4;
// Both the room kept above the resting card and the distance it rises: at hover 1 its top edge
// moves from 1 to 0, the top of the widget.
constexpr qreal lift = 1;
// The shadow at its largest (hovered).
constexpr qreal shadowBlur = 14;
constexpr qreal shadowDown = 5;

// Used for measuring in places() and for painting, so the title gets the height it needs. The same
// holds for the two fonts below.
WrapStyle titleStyle() {
    return {Fonts::display(28, 600), 2};
}
QFont lineFont() {
    return Fonts::text(15.5);
}
QFont emptyFont() {
    return Fonts::text(15);
}
} // namespace

ContinueCard::ContinueCard(QWidget* parent)
    : QAbstractButton(parent), hoverFade(new HoverFade(this, 280, QEasingCurve::OutBack)) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The title wraps, so the height follows from the width; the policy states this as
    // hasHeightForWidth() does.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// An equal note returns early, so a page refresh that changes nothing costs no layout or repaint.
// Otherwise the geometry is renewed too, since another title or number of lines can change the
// height. The title is painted and not the button's text, so it has to be given as the accessible
// name.
void ContinueCard::setNote(const Note& note) {
    if (note == note_) return;
    note_ = note;
    setAccessibleName(shownTitle());
    updateGeometry();
    update();
}

// Empty parts are dropped before the cut, so blank lines do not use up the four. A line holding
// just spaces is not empty and is kept.
QStringList ContinueCard::previewLines(const QString& preview) {
    QStringList lines = preview.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > previewMax) lines.resize(previewMax);
    return lines;
}

// With three lines the opacities are 1, 1 and 0.45; with one or two, all are 1.
qreal ContinueCard::lineOpacity(qsizetype index, qsizetype count) {
    return count >= 3 && index == count - 1 ? 0.45 : 1.0;
}

bool ContinueCard::isHovered() const {
    return hoverFade->isOn();
}

QString ContinueCard::shownTitle() const {
    return note_.title.isEmpty() ? say("Untitled", Strings::current()) : note_.title;
}

// Lays the card out from the top down, unmirrored and at rest; paintEvent() adds mirroring and the
// lift. With a title 34 high and three lines of 20, the title starts at 1 + 26 = 27 and ends at
// 61, the lines run from 73 to 147, and the card ends at 173. The height then adds the reach of
// the largest shadow.
ContinueCard::Places ContinueCard::places(qreal width) const {
    Places p;
    // Keeps the text width positive when the widget is narrower than its two paddings of 30.
    const qreal inner = std::max<qreal>(width - 2 * cardPadX, 1);
    const qreal top = lift + cardPadY;
    const qreal titleHeight = Wrapped::height(shownTitle(), titleStyle(), inner);
    p.title = QRectF(cardPadX, top, inner, titleHeight);
    qreal y = p.title.bottom() + cardSpacing;
    const qsizetype count = previewLines(note_.preview).size();
    const qreal lineHeight = QFontMetricsF(count ? lineFont() : emptyFont()).height();
    // At least one line is placed even without a preview: paintEvent() takes the first rectangle
    // for the words shown instead.
    for (qsizetype i = 0; i < std::max<qsizetype>(count, 1); ++i) {
        if (i > 0) y += lineSpacing;
        p.lines.append(QRectF(cardPadX, y, inner, lineHeight));
        y += lineHeight;
    }
    p.card = QRectF(0, lift, width, y + cardPadY - lift);
    p.height = p.card.bottom() + Shadow::reach(shadowBlur, shadowDown).bottom();
    return p;
}

int ContinueCard::heightForWidth(int width) const {
    // Rounded up, so that a fraction of a pixel at the bottom is not cut off.
    return int(std::ceil(places(width).height));
}

QSize ContinueCard::sizeHint() const {
    return {480, heightForWidth(480)};
}

QSize ContinueCard::minimumSizeHint() const {
    // The least width is 2 * 30 + 40 = 100, but the height is the one at 480, as in sizeHint().
    // The height for the real width comes from heightForWidth().
    return {int(2 * cardPadX + 40), heightForWidth(480)};
}

void ContinueCard::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    const qreal hover = hoverFade->value();
    const Qt::LayoutDirection direction = layoutDirection();
    const Places p = places(width());
    const qreal up = lift * hover;
    // Mirrors a rectangle within the widget for right-to-left layouts and lifts it with the card.
    // The text rectangles all go through here, so they stay in place on the card while it moves.
    const auto visual = [&](const QRectF& r) {
        return visualRect(direction, QRectF(rect()), r.translated(0, -up));
    };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = p.card.translated(0, -up);
    const qreal shadow = t.theme.isDark() ? 0.4 : 0.05 + 0.04 * hover;
    // At hover 1 the blur is 8 + 6 = 14 and the offset 3 + 2 = 5, the shadowBlur and shadowDown
    // that places() keeps room for. Change them together, or a larger shadow is cut off at the
    // widget's edge.
    Shadow::paintCard(painter, card, cardRadius, t.raised(), t.line(), shadow, 8 + 6 * hover, 3 + 2 * hover);
    if (FocusRing::shows(this)) FocusRing::paint(painter, card, cardRadius, t);

    // The user's texts keep to the side their own direction asks for.
    const QString title = shownTitle();
    WrapStyle style = titleStyle();
    style.align = bidi(title, direction);
    // The colour depends on the stored title, because shownTitle() is filled in for an untitled
    // note as well.
    Wrapped::paint(painter, visual(p.title), title, style, note_.title.isEmpty() ? t.ink3() : t.ink(),
                   direction);

    const QStringList lines = previewLines(note_.preview);
    if (lines.isEmpty()) {
        painter.setFont(emptyFont());
        painter.setPen(t.ink3());
        paintTextLine(painter, visual(p.lines.first()), say("Nothing written yet.", Strings::current()),
                      direction);
        return;
    }
    painter.setFont(lineFont());
    painter.setPen(t.ink2());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter.setOpacity(lineOpacity(i, lines.size()));
        const QRectF at = visual(p.lines[i]);
        const QString shown = QFontMetricsF(lineFont()).elidedText(lines[i], Qt::ElideRight, at.width());
        // Side and direction are taken from the whole line and not from the shortened one, so
        // cutting a line cannot change how it is set.
        QTextOption option(QStyle::visualAlignment(direction, bidi(lines[i], direction)) | Qt::AlignVCenter);
        option.setTextDirection(textIsRightToLeft(lines[i]) ? Qt::RightToLeft : Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        painter.drawText(at, shown, option);
    }
}

// ---- FirstRun

FirstRun::FirstRun(AppState& app, QWidget* parent)
    : QWidget(parent), app(app), title(new TextBlock({}, {Fonts::display(28, 600)}, &Tokens::ink, this)),
      body(new TextBlock({}, {Fonts::text(15.5), 0, 4}, &Tokens::ink2, this)),
      newNote(new PrimaryButton({}, false, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    body->setMaximumWidth(460);
    newNote->setSymbol(QStringLiteral("square.and.pencil"));
    // The constructor's parameter hides the member of the same name, so the member is reached
    // through this.
    connect(newNote, &QAbstractButton::clicked, this, [this] { this->app.newNote(std::nullopt, QString()); });
    column->addWidget(title);
    column->addWidget(body);
    column->addSpacing(6);
    column->addWidget(newNote, 0, Qt::AlignLeading);
    retranslate();
}

void FirstRun::retranslate() {
    const Lang lang = app.lang();
    title->setText(say("Room for the margins.", lang));
    body->setText(
        say("Write your first note. Lists, checklists, headings and quotes are a keystroke away, and "
            "any line written as question :: answer can become a flashcard.",
            lang));
    newNote->setText(say("New note", lang));
}

// ---- TodayCards

TodayCards::State TodayCards::stateFor(qsizetype dueCount, qsizetype liveCards) {
    if (dueCount > 0) return State::due;
    return liveCards > 0 ? State::resting : State::sample;
}

TodayCards::TodayCards(AppState& app, QWidget* parent)
    : QWidget(parent), app(app), label(new SectionLabel({}, this)), peek_(new CardPeek({}, {}, this)),
      restingWords(new TextBlock({}, {Fonts::text(14), 0, 3}, &Tokens::ink3, this)),
      sampleWords(new TextBlock({}, {Fonts::text(13.5), 0, 3}, &Tokens::ink3, this)),
      link_(new LinkButton({}, true)), peekGap(gap(14, this)), wordsGap(gap(10, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(label);
    column->addSpacing(12);
    column->addWidget(peek_);
    column->addWidget(peekGap);
    column->addWidget(restingWords);
    column->addWidget(sampleWords);
    column->addWidget(wordsGap);
    column->addWidget(link_, 0, Qt::AlignLeading);
    // One link serves all states. It reads state_ when clicked, so a refresh that changes the
    // state also changes where it leads.
    connect(link_, &QAbstractButton::clicked, this,
            [this] { this->app.router().go(state_ == State::due ? Route::review() : Route::cards()); });
}

void TodayCards::refresh() {
    const Lang lang = app.lang();
    const Library& library = app.library();
    // One moment serves both the count and the first due card, so the two are judged at the same
    // time.
    const double now = nowMs();
    due = library.dueCount(std::nullopt, now);
    state_ = stateFor(due, library.liveCardCount());
    label->setText(say("Today", lang));

    // Due shows the peek, its gap and the link; resting shows its words, their gap and the link;
    // sample shows the peek, its own words, both gaps and the link.
    peek_->setVisible(state_ != State::resting);
    peekGap->setVisible(state_ != State::resting);
    restingWords->setVisible(state_ == State::resting);
    sampleWords->setVisible(state_ == State::sample);
    wordsGap->setVisible(state_ != State::due);
    switch (state_) {
    case State::due:
        // When no first card comes back, the peek keeps what it showed before.
        if (const std::optional<Flashcard> first = library.firstDue(std::nullopt, now))
            peek_->setCard(first->front, first->back);
        link_->setText(
            Strings::counted(due, QStringLiteral("Study 1 card"), QStringLiteral("Study %d cards"), lang));
        break;
    case State::resting:
        restingWords->setText(say("Nothing due. Every card is resting until its day comes.", lang));
        link_->setText(say("Open flashcards", lang));
        break;
    case State::sample:
        peek_->setCard(say("What makes the cell's energy?", lang), say("The mitochondria", lang));
        sampleWords->setText(
            say("In any note, write a line as question :: answer and it can become a card.", lang));
        link_->setText(say("Open flashcards", lang));
        break;
    }
    link_->updateGeometry();
}
