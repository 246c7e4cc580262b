/*
 * Lists the flashcard drafts found in one note, marks those already made, and offers to make the
 * rest or to go and study. MakeCards::refresh is the centre: it runs once at construction and
 * again whenever the library's notes or cards change, splits the drafts into made and new, passes
 * them to DraftRows and sets the footer. The button's action relies on the count of new drafts
 * that refresh left behind. DraftRows paints its rows itself, so its measuring and its painting
 * have to use the same fonts, line limit and gaps.
 */
#include "MakeCards.h"

#include "AppState.h"
#include "CardPeek.h"
#include "Fonts.h"
#include "Kit.h"
#include "Symbols.h"
#include "TextLine.h"
#include "Themed.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int inset = 18;
constexpr int rowSpacing = 8;
constexpr qreal markSize = 13;
constexpr qreal markGap = 10;
constexpr qreal linesGap = 3;

// Measuring and painting both take their fonts from these two functions, so the heights worked out
// match what is drawn.
QFont frontFont() {
    return Fonts::text(13.5, QFont::Medium);
}
QFont backFont() {
    return Fonts::text(13);
}

// The text laid out in lines of `width`: at most `most` of them, the last cut with "…" when more would
// follow.
QList<QString> lines(const QString& text, const QFont& font, qreal width, int most) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where it can, and inside a word only when the word alone is wider than
    // the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QString> out;
    while (out.size() < most) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        out.append(text.mid(line.textStart(), line.textLength()));
        // The last line allowed is taken again from its start to the end of the text and elided to
        // the width. If the second of two lines covers characters 40 to 79 of 100, then 80 < 100
        // and everything from 40 on is elided.
        if (out.size() == most && line.textStart() + line.textLength() < text.size()) {
            const QFontMetricsF metrics(font);
            out.last() = metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        }
    }
    layout.endLayout();
    // Never an empty list, so each side of a card takes up at least one line.
    if (out.isEmpty()) out.append(QString());
    return out;
}

// The box must already be mirrored for the direction. Each line is one font height below the last,
// the same step rowHeight counts with; trimming drops the space a wrapped line may end with.
void paintLines(QPainter& painter, const QRectF& box, const QList<QString>& shown, const QFont& font,
                Qt::LayoutDirection direction) {
    painter.setFont(font);
    const qreal height = QFontMetricsF(font).height();
    for (int i = 0; i < shown.size(); ++i)
        paintTextLine(painter, QRectF(box.left(), box.top() + i * height, box.width(), height),
                      shown[i].trimmed(), direction, Qt::AlignTop);
}

} // namespace

// ---- DraftRows

DraftRows::DraftRows(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// New texts can wrap to another number of lines, so the layout is told of a new size as well as
// the widget being repainted.
void DraftRows::setRows(const QList<DraftCard>& drafts, const QSet<QString>& madeKeys) {
    drafts_ = drafts;
    made = madeKeys;
    updateGeometry();
    update();
}

bool DraftRows::isMade(int row) const {
    return row >= 0 && row < drafts_.size() && made.contains(drafts_[row].key);
}

// The limit of 2 must stay equal to the one in paintEvent, or rows would be measured at a
// different height than they are drawn.
int DraftRows::linesOf(const QString& text, const QFont& font, qreal width) {
    return int(lines(text, font, width, 2).size());
}

// The row must exist; callers check or loop within range. Two front lines of 16 and one back line
// of 15 give 2 * 16 + 3 + 15 = 50. The text width is kept at 10 or more, so a very narrow widget
// still has a usable line width.
qreal DraftRows::rowHeight(int row, qreal width) const {
    const qreal textWidth = qMax<qreal>(10, width - markSize - markGap);
    const DraftCard& draft = drafts_[row];
    return linesOf(draft.front, frontFont(), textWidth) * QFontMetricsF(frontFont()).height() + linesGap +
           linesOf(draft.back, backFont(), textWidth) * QFontMetricsF(backFont()).height();
}

// The spacing lies between rows and not after the last: three rows of 50 give 50 + 58 + 58 = 166.
// Rounding up keeps a fraction of a pixel from cutting the last line.
int DraftRows::heightForWidth(int width) const {
    qreal height = 0;
    for (int row = 0; row < drafts_.size(); ++row)
        height += rowHeight(row, width) + (row > 0 ? rowSpacing : 0);
    return int(std::ceil(height));
}

// Adds up the rows above in the same steps as paintEvent. The rectangle spans the full width, so
// it needs no mirroring, and it is rounded outwards to whole pixels.
QRect DraftRows::accessibleRowRect(int row) const {
    if (row < 0 || row >= drafts_.size()) return {};
    qreal top = 0;
    for (int i = 0; i < row; ++i)
        top += rowHeight(i, width()) + rowSpacing;
    return QRectF(0, top, width(), rowHeight(row, width())).toAlignedRect();
}

QSize DraftRows::sizeHint() const {
    // The width left inside the panel's two insets, the same one refresh measures the list with.
    const int width = MakeCards::panelWidth - 2 * inset;
    return {width, heightForWidth(width)};
}

// Walks down the rows by the same sums as rowHeight and accessibleRowRect; a change to a gap or a
// font here has to be made there too. Positions are worked out left to right, with the text
// starting at 13 + 10 = 23, and passed through visualRect for the layout direction.
void DraftRows::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection direction = layoutDirection();
    const QRectF all(rect());
    const qreal textLead = markSize + markGap;
    const qreal textWidth = qMax<qreal>(10, all.width() - textLead);
    qreal top = 0;
    for (int row = 0; row < drafts_.size(); ++row) {
        const DraftCard& draft = drafts_[row];
        const bool done = made.contains(draft.key);
        // Set 2 below the top of the row, beside the first line of the front.
        const QRectF mark(0, top + 2, markSize, markSize);
        Symbols::paint(painter, visualRect(direction, all, mark),
                       done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dashed"),
                       done ? t.accent() : t.ink3());
        const QList<QString> front = lines(draft.front, frontFont(), textWidth, 2);
        const QList<QString> back = lines(draft.back, backFont(), textWidth, 2);
        const qreal frontHeight = front.size() * QFontMetricsF(frontFont()).height();
        painter.setPen(t.ink());
        paintLines(painter, visualRect(direction, all, QRectF(textLead, top, textWidth, frontHeight)), front,
                   frontFont(), direction);
        painter.setPen(t.ink3());
        const qreal backTop = top + frontHeight + linesGap;
        const qreal backHeight = back.size() * QFontMetricsF(backFont()).height();
        paintLines(painter, visualRect(direction, all, QRectF(textLead, backTop, textWidth, backHeight)),
                   back, backFont(), direction);
        top = backTop + backHeight + rowSpacing;
    }
}

// ---- MakeCards

MakeCards::MakeCards(AppState& app, const QString& noteId, std::function<void()> close, QWidget* parent)
    : QWidget(parent), app(app), noteId(noteId), close_(std::move(close)), explanation(new QLabel(this)),
      sample_(new CardPeek(Strings::text(QStringLiteral("What is the powerhouse of the cell?"), app.lang()),
                           Strings::text(QStringLiteral("The mitochondria"), app.lang()), this)),
      scroller(new QScrollArea(this)), rows_(new DraftRows), footer(new QWidget(this)),
      footerLine(new TextLine(Fonts::figures(13), &Tokens::ink3, footer)),
      button_(new PrimaryButton(QString(), true, footer)) {
    setObjectName(QStringLiteral("makeCards"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(12);
    auto* title = new TextLine(Fonts::text(15, QFont::DemiBold), &Tokens::ink, this);
    title->setObjectName(QStringLiteral("makeCardsTitle"));
    title->setText(Strings::text(QStringLiteral("Flashcards from this note"), app.lang()));
    column->addWidget(title);

    explanation->setWordWrap(true);
    explanation->setFont(Fonts::text(13.5));
    explanation->setText(Strings::text(
        QStringLiteral(
            "Write a line as question :: answer, or hide a word as {{c1::word}}, and it becomes a card."),
        app.lang()));
    QPalette quiet = explanation->palette();
    quiet.setColor(QPalette::WindowText, Themed::tokens(this).ink2());
    explanation->setPalette(quiet);
    column->addWidget(explanation);
    column->addWidget(sample_);

    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->viewport()->setAutoFillBackground(false);
    rows_->setAutoFillBackground(false);
    // The scroll area takes ownership of the rows, which were created without a parent.
    scroller->setWidget(rows_);
    column->addWidget(scroller);

    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    // The line takes the spare width, which keeps the button at the far end.
    footerRow->addWidget(footerLine, 1);
    footerRow->addWidget(button_);
    column->addWidget(footer);
    connect(button_, &QAbstractButton::clicked, this, &MakeCards::act);

    Library& library = app.library();
    connect(&library, &Library::notesChanged, this, &MakeCards::refresh);
    connect(&library, &Library::cardsChanged, this, &MakeCards::refresh);
    refresh();
}

bool MakeCards::showsList() const {
    return !rows_->drafts().isEmpty();
}

QString MakeCards::footerText() const {
    return footerLine->text();
}

// Made drafts are those the library lists but does not count as new, matched by key. With drafts
// a, b and c and only c new, a and b get the filled mark, fresh is 1 and the button offers to make
// 1 card.
void MakeCards::refresh() {
    const Lang lang = app.lang();
    const QList<DraftCard> drafts = app.library().drafts(noteId);
    const QList<DraftCard> newOnes = app.library().newDrafts(noteId);
    QSet<QString> waiting;
    for (const DraftCard& draft : newOnes)
        waiting.insert(draft.key);
    QSet<QString> made;
    for (const DraftCard& draft : drafts)
        if (!waiting.contains(draft.key)) made.insert(draft.key);
    fresh = int(newOnes.size());
    rows_->setRows(drafts, made);

    // Without drafts, the explanation and the sample card stand in for the list and the footer.
    const bool listed = !drafts.isEmpty();
    explanation->setVisible(!listed);
    sample_->setVisible(!listed);
    scroller->setVisible(listed);
    footer->setVisible(listed);
    if (listed) {
        // The list scrolls within its limit; the title and the footer stay.
        scroller->setFixedHeight(qMin(listMaxHeight, rows_->heightForWidth(panelWidth - 2 * inset)));
        footerLine->setText(fresh > 0 ? Strings::counted(fresh, QStringLiteral("1 new card"),
                                                         QStringLiteral("%d new cards"), lang)
                                      : Strings::text(QStringLiteral("Every card here is made."), lang));
        button_->setText(fresh > 0 ? Strings::counted(fresh, QStringLiteral("Make 1 card"),
                                                      QStringLiteral("Make %d cards"), lang)
                                   : Strings::text(QStringLiteral("Study"), lang));
    }
    // Swapping the explanation for the list, or a list of another length, changes the height the
    // panel needs.
    adjustSize();
    if (QWidget* popup = window(); popup != this && popup->windowFlags() & Qt::Popup) popup->adjustSize();
}

// The button has two jobs, chosen by the count from the last refresh: with nothing new it closes
// the panel and goes to the cards, otherwise it makes the new ones. fresh is not touched here; it
// changes when the library's signals bring refresh round again.
void MakeCards::act() {
    if (fresh == 0) {
        if (rows_->drafts().isEmpty()) return;
        if (close_) close_();
        app.router().go(Route::cards());
        return;
    }
    const std::optional<qint64> made = app.library().makeCards(noteId);
    // A refusal has its own toast, with the reason.
    if (!made) return;
    // Tells the number the library returned, not the number the button offered.
    app.toast(
        Strings::counted(*made, QStringLiteral("1 card made"), QStringLiteral("%d cards made"), app.lang()));
}

void MakeCards::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Themed::tokens(this).raised());
}
