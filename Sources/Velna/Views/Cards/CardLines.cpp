/*
 * Feeds a list of flashcards to the deck page, works out each row's height, paints the closed rows
 * and supplies the form that edits an open one. Cards enter through setCards; the delegate then
 * asks the model whether a front needs a second line, and both the row heights and the painting
 * build on the same paddings and text room. That question is answered as cheaply as possible: from
 * a kept sum, then from summing letter widths, and by shaping the text only when the sum is too
 * close to call. The letter tables and shaped widths are shared by all models. The editor writes
 * to the library itself but asks its owner, by signal, to close or resize the row.
 */
#include "CardLines.h"

#include "AppState.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "GrowingField.h"
#include "Kit.h"
#include "Shadow.h"
#include "Symbols.h"
#include "TextBlock.h"
#include "Themed.h"
#include "When.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <cmath>
#include <limits>

namespace {
constexpr qreal padX = 10;
constexpr qreal padY = 9;
constexpr qreal lineGap = 3; // front to back
constexpr qreal spacing = 12;
constexpr qreal radius = 9;

QFont frontFont() {
    return Fonts::text(15, QFont::Medium);
}
QFont backFont() {
    return Fonts::text(13.5);
}
QFont comesFont() {
    return Fonts::text(12.5);
}

// A front's width is told without shaping it from its letters' own advances and the kerning of each pair of
// ASCII letters (measured once per pair). What that leaves out (kerning next to other letters, ligatures)
// moves a shaped line by a few percent at most: a sum that close to the room is measured instead.
constexpr char16_t summedBelow = 0x0250; // the Latin blocks
// Pair kerning is kept for ASCII alone, which holds the table to 128 * 128 floats.
constexpr char16_t kernedBelow = 0x0080;
// Bounds on how far shaping may move a sum: a sum of 100 stands for a shaped width from 97 to 101.
constexpr qreal narrowedAtMost = 0.03;
constexpr qreal widenedAtMost = 0.01;

// These marks share the float that holds a width. They are negative so that a test for sum >= 0
// tells a real width from a mark, and small whole numbers so that comparing with == is exact.
constexpr float unsummed = -1;
constexpr float notSummed = -2;
constexpr float lineBreak = -3;

// The front font's advances and pair kerning, and the shaped widths of fronts measured so far (kept by text
// for every list, so that a deck opened again or searched measures nothing again). Made again when the
// application's fonts change.
struct FrontWidths {
    // Entries below 0x20 stay 0; summedWidth turns such characters away before it looks them up.
    std::array<float, summedBelow> advances{};
    std::array<float, kernedBelow * kernedBelow> kerning{}; // NaN until measured
    QHash<QString, float> measured;

    // The kerning is what the pair's width differs by from its two advances: 10 and 10 apart but
    // 19 together gives -1. Both letters must lie below kernedBelow, or the index leaves the
    // table.
    float kern(char16_t a, char16_t b) {
        float& k = kerning[size_t(a) * kernedBelow + b];
        if (std::isnan(k)) {
            const QChar pair[] = {QChar(a), QChar(b)};
            k = float(QFontMetricsF(frontFont()).horizontalAdvance(QString(pair, 2))) - advances[a] -
                advances[b];
        }
        return k;
    }
};
// The tables are filled on first use, as madeAt starts at -1 and the count at 0. A font change
// merely raises the count, and the next call here refills them, so callers should fetch the
// reference through this function rather than keep it. The application object must exist by the
// first call.
FrontWidths& frontWidths() {
    static int fontsChanged = 0;
    static int madeAt = -1;
    static FrontWidths widths;
    static const bool watching = [] {
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [] { ++fontsChanged; });
        return true;
    }();
    Q_UNUSED(watching);
    if (madeAt != fontsChanged) {
        madeAt = fontsChanged;
        widths.measured.clear();
        // NaN marks a pair as not yet measured; 0 could not, being the true kerning of many pairs.
        widths.kerning.fill(std::numeric_limits<float>::quiet_NaN());
        const QFontMetricsF metrics(frontFont());
        for (char16_t c = 0x20; c < summedBelow; ++c)
            widths.advances[c] = float(metrics.horizontalAdvance(QChar(c)));
    }
    return widths;
}

// The summed width; lineBreak for a text with a line break, which takes two lines whatever its width;
// notSummed for a text with letters outside those blocks (or other controls), which is measured.
float summedWidth(const QString& text) {
    FrontWidths& widths = frontWidths();
    float sum = 0;
    char16_t before = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A line break settles the answer by itself, so the sum so far is dropped.
        if (u == u'\n') return lineBreak;
        // The rest of the text is searched before giving up, since a line break further on still
        // decides the matter without any shaping.
        if (u < 0x20 || u >= summedBelow) return text.contains(QLatin1Char('\n')) ? lineBreak : notSummed;
        sum += widths.advances[u];
        // A pair counts when both are ASCII letters or signs above the space. The starting 0 in
        // `before` keeps the first letter from forming a pair.
        if (before > u' ' && u > u' ' && before < kernedBelow && u < kernedBelow)
            sum += widths.kern(before, u);
        before = u;
    }
    return sum;
}

// The front's width on one line, shaped.
float measuredWidth(const QString& front) {
    // Going through frontWidths() first matters: it empties this cache if the fonts have changed
    // since.
    QHash<QString, float>& measured = frontWidths().measured;
    if (const auto found = measured.constFind(front); found != measured.cend()) return *found;
    // The whole cache is dropped once it has grown past the limit, which bounds memory without
    // tracking which entries are old.
    if (measured.size() > 200'000) measured.clear();
    const float width = float(QFontMetricsF(frontFont()).horizontalAdvance(front));
    measured.insert(front, width);
    return width;
}
} // namespace

// ---- Model

void CardLinesModel::setCards(const QList<Flashcard>& cards, double now, Lang lang, qsizetype rows) {
    // The default of -1 becomes the number of cards, so rows_ is at least as large as cards_.
    rows = std::max(rows, cards.size());
    // Lists that share their data compare equal by pointer, which spares comparing card by card
    // when the same list is passed again.
    const bool sameCards = cards.size() == cards_.size() && rows == rows_ &&
                           (cards.constData() == cards_.constData() || cards == cards_);
    // The rows still coming came: the rows stay, and only their heights and paint change.
    const bool came = rows == rows_ && cards.size() > cards_.size() && lang == lang_ &&
                      std::equal(cards_.cbegin(), cards_.cend(), cards.cbegin(),
                                 [](const Flashcard& a, const Flashcard& b) { return a.id == b.id; });
    // For example, 20 cards set with 500 rows, then all 500 with the same row count: no reset
    // happens, so the view keeps its rows.
    if (came) {
        cards_ = cards;
        // Resizing keeps the sums already taken for the first cards and marks the added ones as
        // still to be summed.
        sums.resize(size_t(cards.size()), unsummed);
        now_ = now;
        // Reported for all rows, because rows that were blank one-liners may now need two lines.
        // There is at least one row here, so both indexes are valid.
        Q_EMIT dataChanged(index(0), index(int(rows_) - 1));
        return;
    }
    if (sameCards && lang == lang_) {
        // Just the clock moved: the phrases telling when cards come back are repainted, and the
        // rows still coming are left out as they show none.
        if (now != now_) {
            now_ = now;
            if (!cards_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(cards_.size()) - 1));
        }
        return;
    }
    // Reached when the cards, the row count or the language differ. summedTexts outlives the
    // reset, so texts that return are not summed again.
    beginResetModel();
    cards_ = cards;
    rows_ = rows;
    sums.assign(size_t(cards.size()), unsummed);
    now_ = now;
    lang_ = lang;
    endResetModel();
}

// A linear search that stops at the first match, so its cost grows with the deck.
int CardLinesModel::rowOf(const QString& id) const {
    for (qsizetype i = 0; i < cards_.size(); ++i)
        if (cards_[i].id == id) return int(i);
    return -1;
}

int CardLinesModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, hence 0 under a valid parent; rows still coming are counted.
    return parent.isValid() ? 0 : int(rows_);
}

QVariant CardLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= cards_.size() || role != Qt::DisplayRole) return {};
    return cards_[index.row()].front;
}

QString CardLinesModel::comes(const Flashcard& card, double now, Lang lang) {
    // The state is tested before the due time, so a new card reads "new" even when its due time
    // has passed. A card due exactly now already reads "due now".
    if (card.schedule.state == Schedule::newCard) return Strings::text(QStringLiteral("new"), lang);
    if (now >= card.schedule.due) return Strings::text(QStringLiteral("due now"), lang);
    return When::relative(card.schedule.due, now, true);
}

bool CardLinesModel::frontWider(int row, qreal room) const {
    if (row >= cards_.size()) return false; // still coming
    // A reference into the mutable cache, so that assigning it below keeps the result for the next
    // call.
    float& sum = sums[size_t(row)];
    if (sum == unsummed) {
        // The same texts come back list after list (a search narrowed letter by letter): their sums are
        // kept by the address of the text, which the entry holds, so that no other text takes that address.
        const QString& front = cards_[row].front;
        const auto found = summedTexts.constFind(front.constData());
        // The length must match as well as the address before a kept sum is reused.
        if (found != summedTexts.cend() && found->first.size() == front.size()) {
            sum = found->second;
        } else {
            sum = summedWidth(front);
            if (summedTexts.size() > 200'000) summedTexts.clear();
            summedTexts.insert(front.constData(), {front, sum});
        }
    }
    // Two lines are needed at any width, so the room is not looked at.
    if (sum == lineBreak) return true;
    // With a room of 300, a sum of 297 could widen to 299.97 and still fits, while a sum of 310
    // could narrow to 300.7 and is still too wide. A sum of 300 falls between the two tests and is
    // shaped, as is a text marked notSummed.
    if (sum >= 0 && sum * (1 + widenedAtMost) < room) return false;
    if (sum >= 0 && sum * (1 - narrowedAtMost) > room) return true;
    return measuredWidth(cards_[row].front) > room;
}

// ---- Rows

CardLineDelegate::CardLineDelegate(FlatList* list, const CardLinesModel* model)
    : FlatDelegate(list), model(model), fade(new QVariantAnimation(this)) {
    fade->setDuration(cardLineSwitchMs);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The row is looked up by card id on each step, since rows can move or vanish during the fade;
    // a card that is gone simply repaints nothing.
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fadeAmount = value.toReal();
        const int row = this->model->rowOf(fading);
        if (row >= 0) this->list()->viewport()->update(this->list()->visualRect(this->model->index(row)));
    });
    // Clearing the id makes paint() draw the row at full opacity again.
    connect(fade, &QVariantAnimation::finished, this, [this] {
        fading.clear();
        fadeAmount = 1;
    });
}

void CardLineDelegate::fadeIn(const QString& cardId) {
    // Stopping an animation early does not emit finished, so the state that handler would reset is
    // reset here. Only then may the visibility test return, leaving the row opaque.
    fade->stop();
    fading.clear();
    fadeAmount = 1;
    if (!list()->isVisible()) return;
    fading = cardId;
    fadeAmount = 0;
    fade->start();
}

qreal CardLineDelegate::comesRoom() const {
    // The widest phrase this language tells, so that every row lays its texts out alike.
    const double now = 1'700'000'000'000;
    const qreal lang = qreal(model->lang());
    // Measured once per language. The key starts at -1 to force the first measurement.
    if (lang == comesRoomFor) return comesRoomWidth;
    const QFontMetricsF metrics(comesFont());
    qreal widest = 0;
    QStringList samples{Strings::text(QStringLiteral("new"), model->lang()),
                        Strings::text(QStringLiteral("due now"), model->lang())};
    // Milliseconds ahead: 59 minutes, 23 hours, 6 days, 27 days, 300 days and 200 years, to sample
    // both short and very long waits.
    for (const double ahead : {59 * 60'000.0, 23 * 3'600'000.0, 6 * 86'400'000.0, 27 * 86'400'000.0,
                               300 * 86'400'000.0, 200 * 365 * 86'400'000.0})
        samples << When::relative(now + ahead, now, true);
    for (const QString& sample : samples)
        widest = std::max(widest, metrics.horizontalAdvance(sample));
    comesRoomFor = lang;
    comesRoomWidth = std::ceil(widest);
    return comesRoomWidth;
}

// The gap below the row is part of its height, and paint() takes it off again. With line heights
// of 18 and 16.5, one line gives 9 + 18 + 3 + 16.5 + 9 = 55.5, rounded up to 56, plus 2 makes 58;
// two lines give 76.
int CardLineDelegate::closedHeight(bool twoLines) {
    static const qreal frontLine = QFontMetricsF(frontFont()).height();
    static const qreal backLine = QFontMetricsF(backFont()).height();
    return int(std::ceil(padY + (twoLines ? 2 : 1) * frontLine + lineGap + backLine + padY)) + gap;
}

// A row 500 wide with 60 kept for the time leaves 500 - 20 - 12 - 60 = 408. paint() works out the
// same room; if the two drifted apart, a front could wrap to a line its row has no height for.
qreal CardLineDelegate::frontRoom(int width) const {
    return width - 2 * padX - spacing - comesRoom();
}

int CardLineDelegate::rowHeight(const QModelIndex& index, int width) const {
    // The open row is as tall as its widget, whatever its front would need. Rows still coming fall
    // through and count as one line.
    if (index.row() == list()->rowWidgetRow()) return list()->rowWidgetHeight(width) + gap;
    return closedHeight(model->frontWider(index.row(), frontRoom(width)));
}

// Must equal the sum of rowHeight() over all rows. It counts the two-line rows and multiplies: of
// 10 rows with one open and 4 on two lines, that is 5 short heights, 4 tall ones and the widget's.
int CardLineDelegate::rowsHeight(int width) const {
    const qreal room = frontRoom(width);
    const int open = list()->rowWidgetRow();
    const int count = model->rowCount();
    int twoLines = 0;
    for (int row = 0; row < count; ++row)
        twoLines += row != open && model->frontWider(row, room);
    // An open row outside the model, -1 included, is treated as none open.
    const int closed = open >= 0 && open < count ? count - 1 : count;
    return (closed - twoLines) * closedHeight(false) + twoLines * closedHeight(true) +
           (closed < count ? list()->rowWidgetHeight(width) + gap : 0);
}

void CardLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Rows still coming stay blank, and the open row is covered by its editor.
    if (index.row() >= model->cards().size() || index.row() == list()->rowWidgetRow()) return;
    const Flashcard& card = model->cards()[index.row()];
    const Tokens t = Themed::tokens(list());
    const Qt::LayoutDirection direction = list()->layoutDirection();
    const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -gap);
    // Everything below is laid out left to right and mirrored within the row at the moment it is
    // painted, so right-to-left layouts need no second set of sums.
    const auto visual = [&](const QRectF& r) { return visualRect(direction, row, r); };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!fading.isEmpty() && card.id == fading) painter->setOpacity(fadeAmount);
    if (list()->hoveredRow() == index.row()) Wash::paint(*painter, row, radius, Wash::fill(t, 0, 1));
    FocusRing::paintRow(*painter, option, row, radius, t);

    const qreal room = comesRoom();
    // Kept at 1 or more, so that a very narrow list does not hand the wrapping a zero or negative
    // width.
    const qreal frontRoom = std::max<qreal>(1, row.width() - 2 * padX - spacing - room);
    const WrapStyle front{frontFont(), 2};
    // The back is placed under the height the front really takes, so it moves down when the front
    // wraps.
    const qreal frontHeight = Wrapped::height(card.front, front, frontRoom);
    const QRectF frontRect(row.left() + padX, row.top() + padY, frontRoom, frontHeight);
    Wrapped::paint(*painter, visual(frontRect), card.front, front, t.ink(), direction);
    painter->setFont(backFont());
    painter->setPen(t.ink3());
    QString back = card.back;
    // The back has a single line, so its line breaks become spaces in this copy; the card keeps
    // its own text.
    back.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const qreal backHeight = QFontMetricsF(backFont()).height();
    paintTextLine(*painter,
                  visual(QRectF(frontRect.left(), frontRect.bottom() + lineGap, frontRoom, backHeight)), back,
                  direction);

    // When it comes back, on the front's first baseline, at the trailing end.
    const QFontMetricsF frontMetrics(frontFont());
    const QFontMetricsF comesMetrics(comesFont());
    // The smaller text is lowered by the difference in ascents to share the baseline: with ascents
    // of 14 and 12 its box starts 2 below the front's top.
    const qreal baseline = frontRect.top() + frontMetrics.ascent();
    const QRectF comesRect(row.right() - padX - room, baseline - comesMetrics.ascent(), room,
                           comesMetrics.height());
    painter->setFont(comesFont());
    painter->setPen(t.ink3());
    painter->drawText(visual(comesRect),
                      int(QStyle::visualAlignment(direction, Qt::AlignTrailing)) | Qt::AlignTop |
                          Qt::TextSingleLine,
                      CardLinesModel::comes(card, model->now(), model->lang()));
    painter->restore();
}

// ---- The open row

namespace {
constexpr int editorPadding = 14;
constexpr qreal editorRadius = 12;
// The constructor reserves room for the shadow from these two values and paintEvent draws with
// them, so both follow a change made here.
constexpr qreal editorShadowBlur = 8;
constexpr qreal editorShadowDown = 3;

// The note a card came from: its symbol and title, plainly.
class NoteLink : public QAbstractButton {
public:
    NoteLink(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        // Tab reaches the link, but clicking it does not pull the focus out of a field.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(Fonts::text(12.5));
        // Symbol, a space of 6 and the title, rounded up to whole pixels and capped at 320 so that
        // a long title does not claim the buttons' room. The 6 is used again when painting.
        return {int(std::ceil(
                    std::min<qreal>(Symbols::boxFor(12.5) + 6 + metrics.horizontalAdvance(text()), 320))),
                int(std::ceil(metrics.height()))};
    }
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.7 : 1);
        const qreal box = Symbols::boxFor(12.5);
        const QRectF all(rect());
        Symbols::paint(painter, visualRect(layoutDirection(), all, QRectF(0, (height() - box) / 2, box, box)),
                       QStringLiteral("doc.text"), t.ink3(), layoutDirection());
        painter.setFont(Fonts::text(12.5));
        painter.setPen(t.ink3());
        paintTextLine(painter,
                      visualRect(layoutDirection(), all, QRectF(box + 6, 0, width() - box - 6, height())),
                      text(), layoutDirection());
        if (FocusRing::shows(this)) FocusRing::paint(painter, all, 4, t);
    }
};
} // namespace

// The fields get their texts before any signal is connected, because updateDone() reads both
// fields and the Done button, which is created last. The app is held by reference and must outlive
// the editor.
CardEditor::CardEditor(AppState& app, const Flashcard& card, QWidget* parent)
    : QWidget(parent), app(app), id(card.id) {
    const Lang lang = app.lang();
    auto* column = new QVBoxLayout(this);
    const QMarginsF reach = Shadow::reach(editorShadowBlur, editorShadowDown);
    // The bottom margin also holds the shadow, which paintEvent draws below a box shortened by the
    // same reach.
    column->setContentsMargins(editorPadding, editorPadding, editorPadding,
                               editorPadding + int(std::ceil(reach.bottom())));
    column->setSpacing(8);
    front = new GrowingField(Fonts::text(15, QFont::Medium), 4, this);
    front->setPlaceholderText(Strings::text(QStringLiteral("Question"), lang));
    front->setAccessibleName(front->placeholderText());
    front->setText(card.front);
    back = new GrowingField(Fonts::text(14.5), 4, this);
    back->setPlaceholderText(Strings::text(QStringLiteral("Answer"), lang));
    back->setAccessibleName(back->placeholderText());
    back->setText(card.back);
    back->setInk([](const QWidget* w) { return Themed::tokens(w).ink2(); });
    column->addWidget(front);
    column->addWidget(back);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (card.noteId)
        if (const std::optional<Note> note = app.library().note(*card.noteId)) {
            link = new NoteLink(
                note->title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), lang) : note->title, this);
            // The note found above is a local, so the handler takes its own copy of the id.
            const QString noteId = note->id;
            connect(link, &QAbstractButton::clicked, this,
                    [&app, noteId] { app.router().go(Route::note(noteId)); });
            row->addWidget(link, 0, Qt::AlignVCenter);
        }
    // The stretch pushes the buttons to the trailing end, with or without a link before it.
    row->addStretch(1);
    deleteButton_ = new QuietButton(Strings::text(QStringLiteral("Delete"), lang), true, this);
    done = new PrimaryButton(Strings::text(QStringLiteral("Done"), lang), true, this);
    row->addWidget(deleteButton_);
    row->addWidget(done);
    column->addLayout(row);

    // The button's state follows each change in either field, and save() relies on it as its test
    // for blank sides.
    connect(front, &GrowingField::textChanged, this, &CardEditor::updateDone);
    connect(back, &GrowingField::textChanged, this, &CardEditor::updateDone);
    connect(front, &GrowingField::submitted, this, &CardEditor::save);
    connect(back, &GrowingField::submitted, this, &CardEditor::save);
    connect(done, &QAbstractButton::clicked, this, &CardEditor::save);
    connect(deleteButton_, &QAbstractButton::clicked, this, &CardEditor::remove);
    // Fields that grow or shrink change the row's height.
    for (GrowingField* field : {front, back})
        connect(field, &GrowingField::textChanged, this, [this] { Q_EMIT resized(); });
    // Sets the button for the texts the card came with, as no change signal has fired for them.
    updateDone();
}

QAbstractButton* CardEditor::doneButton() const {
    return done;
}

QAbstractButton* CardEditor::deleteButton() const {
    return deleteButton_;
}

int CardEditor::heightForWidth(int width) const {
    // Fields grow with their text at the width they have, not at the width asked about.
    const int height = layout()->totalHeightForWidth(width);
    // A layout without height-for-width answers -1; its plain size hint stands in then.
    return height >= 0 ? height : layout()->totalSizeHint().height();
}

void CardEditor::updateDone() {
    done->setEnabled(!front->text().trimmed().isEmpty() && !back->text().trimmed().isEmpty());
}

void CardEditor::save() {
    // A blank side would be thrown away: the row stays open until both sides hold text.
    if (!done->isEnabled()) return;
    app.library().edit(id, front->text(), back->text());
    // The editor does not close itself: whoever listens to this signal takes the row down.
    Q_EMIT closeAsked();
}

void CardEditor::remove() {
    Library& library = app.library();
    // The undo can run after this editor is gone, so it holds a copy of the id and the library,
    // and not `this`.
    const QString card = id;
    // Any outcome other than a completed write ends here, so no toast offers to undo a deletion
    // that was not stored.
    if (library.deleteCard(card) != SaveOutcome::wrote) return;
    app.toast(Strings::text(QStringLiteral("Card deleted"), app.lang()),
              [&library, card] { library.restoreCard(card); });
}

void CardEditor::keyPressEvent(QKeyEvent* event) {
    // Escape closes without saving, so the typed changes are dropped. It arrives here when the
    // focused child has not taken the key itself.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT closeAsked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CardEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus and fade belong to the first showing; being hidden and shown again leaves the focus
    // where it is.
    if (focusAsked) return;
    focusAsked = true;
    // Waits for the event loop, so the focus is set after the showing is over. The field is the
    // timer's context: if it is destroyed first, the call is dropped.
    QTimer::singleShot(0, front, [f = front] { f->setFocus(Qt::OtherFocusReason); });
    // The box fades in where the closed row stood. The effect goes once it is opaque: the fields paint
    // straight again.
    if (!window()->isVisible()) return;
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    // The widget owns the effect from here on. Using the effect as the context of the connection
    // below cuts that connection when the effect is deleted.
    setGraphicsEffect(effect);
    auto* motion = new QVariantAnimation(this);
    motion->setDuration(cardLineSwitchMs);
    motion->setEasingCurve(QEasingCurve::OutCubic);
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    connect(motion, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
    // Setting no effect deletes the old one, and isFading() reads its presence as the sign that
    // the fade is running.
    connect(motion, &QVariantAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

bool CardEditor::isFading() const {
    return graphicsEffect() != nullptr;
}

void CardEditor::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMarginsF reach = Shadow::reach(editorShadowBlur, editorShadowDown);
    // Only the bottom is drawn in, to leave the shadow its room; top and sides reach the widget's
    // edge.
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -reach.bottom());
    Shadow::paint(painter, box, editorRadius, t.theme.isDark() ? 0.4 : 0.07, editorShadowBlur,
                  editorShadowDown);
    QPainterPath shape;
    shape.addRoundedRect(box, editorRadius, editorRadius);
    painter.fillPath(shape, t.raised());
    painter.setPen(QPen(paletteColor(t.theme.palette().accent, 0.6), 1));
    // A pen 1 wide is centred on its path, so moving the path in by half a pixel keeps the whole
    // line inside the box. The radius shrinks by the same half, from 12 to 11.5, to stay parallel
    // to the fill's corner.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), editorRadius - 0.5, editorRadius - 0.5);
}
