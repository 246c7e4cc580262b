#include "CardLines.h"

#include "AppState.h"
#include "Fonts.h"
#include "GrowingField.h"
#include "Kit.h"
#include "Shadow.h"
#include "Symbols.h"
#include "TextBlock.h"
#include "Themed.h"
#include "When.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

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
} // namespace

// ---- Model

void CardLinesModel::setCards(const QList<Flashcard>& cards, double now, Lang lang) {
    const bool sameCards =
        cards.size() == cards_.size() && (cards.constData() == cards_.constData() || cards == cards_);
    if (sameCards && lang == lang_) {
        if (now != now_) {
            now_ = now;
            if (!cards_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(cards_.size()) - 1));
        }
        return;
    }
    beginResetModel();
    // Widths measured for a card whose front is unchanged are kept.
    std::vector<float> measured(size_t(cards.size()), -1.0f);
    if (lang == lang_) {
        QHash<QString, qsizetype> before;
        before.reserve(cards_.size());
        for (qsizetype i = 0; i < cards_.size(); ++i)
            if (widths[size_t(i)] >= 0) before.insert(cards_[i].id, i);
        if (!before.isEmpty())
            for (qsizetype i = 0; i < cards.size(); ++i)
                if (const qsizetype old = before.value(cards[i].id, -1);
                    old >= 0 && cards_[old].front == cards[i].front)
                    measured[size_t(i)] = widths[size_t(old)];
    }
    cards_ = cards;
    widths = std::move(measured);
    now_ = now;
    lang_ = lang;
    endResetModel();
}

int CardLinesModel::rowOf(const QString& id) const {
    for (qsizetype i = 0; i < cards_.size(); ++i)
        if (cards_[i].id == id) return int(i);
    return -1;
}

int CardLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(cards_.size());
}

QVariant CardLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= cards_.size() || role != Qt::DisplayRole) return {};
    return cards_[index.row()].front;
}

QString CardLinesModel::comes(const Flashcard& card, double now, Lang lang) {
    if (card.schedule.state == Schedule::newCard) return Strings::text(QStringLiteral("new"), lang);
    if (now >= card.schedule.due) return Strings::text(QStringLiteral("due now"), lang);
    return When::relative(card.schedule.due, now, true);
}

qreal CardLinesModel::frontWidth(int row) const {
    float& width = widths[size_t(row)];
    if (width < 0) width = float(QFontMetricsF(frontFont()).horizontalAdvance(cards_[row].front));
    return width;
}

// ---- Rows

CardLineDelegate::CardLineDelegate(FlatList* list, const CardLinesModel* model)
    : FlatDelegate(list), model(model) {}

qreal CardLineDelegate::comesRoom() const {
    // The widest phrase this language tells, so that every row lays its texts out alike.
    const double now = 1'700'000'000'000;
    const qreal lang = qreal(model->lang());
    if (lang == comesRoomFor) return comesRoomWidth;
    const QFontMetricsF metrics(comesFont());
    qreal widest = 0;
    QStringList samples{Strings::text(QStringLiteral("new"), model->lang()),
                        Strings::text(QStringLiteral("due now"), model->lang())};
    for (const double ahead : {59 * 60'000.0, 23 * 3'600'000.0, 6 * 86'400'000.0, 27 * 86'400'000.0,
                               300 * 86'400'000.0, 200 * 365 * 86'400'000.0})
        samples << When::relative(now + ahead, now, true);
    for (const QString& sample : samples)
        widest = std::max(widest, metrics.horizontalAdvance(sample));
    comesRoomFor = lang;
    comesRoomWidth = std::ceil(widest);
    return comesRoomWidth;
}

int CardLineDelegate::rowHeight(const QModelIndex& index, int width) const {
    if (index.row() == list()->rowWidgetRow()) return list()->rowWidgetHeight(width) + gap;
    const Flashcard& card = model->cards()[index.row()];
    const qreal frontRoom = width - 2 * padX - spacing - comesRoom();
    const bool twoLines =
        card.front.contains(QLatin1Char('\n')) || model->frontWidth(index.row()) > frontRoom;
    static const qreal frontLine = QFontMetricsF(frontFont()).height();
    static const qreal backLine = QFontMetricsF(backFont()).height();
    return int(std::ceil(padY + (twoLines ? 2 : 1) * frontLine + lineGap + backLine + padY)) + gap;
}

void CardLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.row() >= model->cards().size() || index.row() == list()->rowWidgetRow()) return;
    const Flashcard& card = model->cards()[index.row()];
    const Tokens t = Themed::tokens(list());
    const Qt::LayoutDirection direction = list()->layoutDirection();
    const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -gap);
    const auto visual = [&](const QRectF& r) { return visualRect(direction, row, r); };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (list()->hoveredRow() == index.row()) Wash::paint(*painter, row, radius, Wash::fill(t, 0, 1));

    const qreal room = comesRoom();
    const qreal frontRoom = std::max<qreal>(1, row.width() - 2 * padX - spacing - room);
    const WrapStyle front{frontFont(), 2};
    const qreal frontHeight = Wrapped::height(card.front, front, frontRoom);
    const QRectF frontRect(row.left() + padX, row.top() + padY, frontRoom, frontHeight);
    Wrapped::paint(*painter, visual(frontRect), card.front, front, t.ink(), direction);
    painter->setFont(backFont());
    painter->setPen(t.ink3());
    QString back = card.back;
    back.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const qreal backHeight = QFontMetricsF(backFont()).height();
    paintTextLine(*painter,
                  visual(QRectF(frontRect.left(), frontRect.bottom() + lineGap, frontRoom, backHeight)), back,
                  direction);

    // When it comes back, on the front's first baseline, at the trailing end.
    const QFontMetricsF frontMetrics(frontFont());
    const QFontMetricsF comesMetrics(comesFont());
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
constexpr qreal editorShadowBlur = 8;
constexpr qreal editorShadowDown = 3;

// The note a card came from: its symbol and title, plainly.
class NoteLink : public QAbstractButton {
public:
    NoteLink(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(Fonts::text(12.5));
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
    }
};
} // namespace

CardEditor::CardEditor(AppState& app, const Flashcard& card, QWidget* parent)
    : QWidget(parent), app(app), id(card.id) {
    const Lang lang = app.lang();
    auto* column = new QVBoxLayout(this);
    const QMarginsF reach = Shadow::reach(editorShadowBlur, editorShadowDown);
    column->setContentsMargins(editorPadding, editorPadding, editorPadding,
                               editorPadding + int(std::ceil(reach.bottom())));
    column->setSpacing(8);
    front = new GrowingField(Fonts::text(15, QFont::Medium), 4, this);
    front->setPlaceholderText(Strings::text(QStringLiteral("Question"), lang));
    front->setText(card.front);
    back = new GrowingField(Fonts::text(14.5), 4, this);
    back->setPlaceholderText(Strings::text(QStringLiteral("Answer"), lang));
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
            const QString noteId = note->id;
            connect(link, &QAbstractButton::clicked, this,
                    [&app, noteId] { app.router().go(Route::note(noteId)); });
            row->addWidget(link, 0, Qt::AlignVCenter);
        }
    row->addStretch(1);
    deleteButton_ = new QuietButton(Strings::text(QStringLiteral("Delete"), lang), true, this);
    done = new PrimaryButton(Strings::text(QStringLiteral("Done"), lang), true, this);
    row->addWidget(deleteButton_);
    row->addWidget(done);
    column->addLayout(row);

    connect(front, &GrowingField::textChanged, this, &CardEditor::updateDone);
    connect(back, &GrowingField::textChanged, this, &CardEditor::updateDone);
    connect(front, &GrowingField::submitted, this, &CardEditor::save);
    connect(back, &GrowingField::submitted, this, &CardEditor::save);
    connect(done, &QAbstractButton::clicked, this, &CardEditor::save);
    connect(deleteButton_, &QAbstractButton::clicked, this, &CardEditor::remove);
    // Fields that grow or shrink change the row's height.
    for (GrowingField* field : {front, back})
        connect(field, &GrowingField::textChanged, this, [this] { Q_EMIT resized(); });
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
    return height >= 0 ? height : layout()->totalSizeHint().height();
}

void CardEditor::updateDone() {
    done->setEnabled(!front->text().trimmed().isEmpty() && !back->text().trimmed().isEmpty());
}

void CardEditor::save() {
    // A blank side would be thrown away: the row stays open until both sides hold text.
    if (!done->isEnabled()) return;
    app.library().edit(id, front->text(), back->text());
    Q_EMIT closeAsked();
}

void CardEditor::remove() {
    Library& library = app.library();
    const QString card = id;
    if (library.deleteCard(card) != SaveOutcome::wrote) return;
    app.toast(Strings::text(QStringLiteral("Card deleted"), app.lang()),
              [&library, card] { library.restoreCard(card); });
}

void CardEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT closeAsked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CardEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focusAsked) return;
    focusAsked = true;
    QTimer::singleShot(0, front, [f = front] { f->setFocus(Qt::OtherFocusReason); });
}

void CardEditor::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMarginsF reach = Shadow::reach(editorShadowBlur, editorShadowDown);
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -reach.bottom());
    Shadow::paint(painter, box, editorRadius, t.theme.isDark() ? 0.4 : 0.07, editorShadowBlur,
                  editorShadowDown);
    QPainterPath shape;
    shape.addRoundedRect(box, editorRadius, editorRadius);
    painter.fillPath(shape, t.raised());
    painter.setPen(QPen(paletteColor(t.theme.palette().accent, 0.6), 1));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), editorRadius - 0.5, editorRadius - 0.5);
}
