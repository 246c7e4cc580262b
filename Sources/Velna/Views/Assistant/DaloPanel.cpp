/*
 * Shows the app-wide assistant conversation in a floating panel: a header, scrolling bubbles and
 * an input box. The conversation itself lives in the chat; refresh reads chat, router, library,
 * account and app state anew, and their change signals reach it through a short single-shot timer,
 * so a burst of signals costs one redraw. Questions go to the chat and return as changed messages,
 * which refreshConversation matches to bubbles by id. The lists shownIds and bubbles_ run in
 * parallel and must change together. The flag followEnd decides whether growing content pulls the
 * end into view.
 */
#include "DaloPanel.h"

#include "Access.h"
#include "AppState.h"
#include "DaloViews.h"
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr qreal radius = 14;
constexpr int headerHeight = 58;
// How much new text the conversation takes on in one frame, in UTF-16 units.
constexpr qsizetype frameBudget = 4096;
// The same in light and dark themes; the tone that returns it ignores the tokens.
const QColor problemColor(0xC2, 0x55, 0x3D);

// One line of text in a font and a tone, cut with "…" when it does not fit; laid out in its own direction.
class LineText : public QWidget {
public:
    LineText(const QFont& font, DaloText::Tone tone, QWidget* parent)
        : QWidget(parent), tone(std::move(tone)) {
        setFont(font);
        // The width hint is ignored, so a long note title cannot widen the header; the line is cut
        // while painting instead. The height comes from the font alone, which is why a new text
        // needs a repaint but no new layout.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font).height());
    }
    const QString& text() const { return text_; }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // The tone is worked out at each paint, so a repaint after a theme change picks up the new
        // colour.
        painter.setPen(tone(kitTokens(this)));
        paintTextLine(painter, rect(), text_, layoutDirection());
    }

private:
    DaloText::Tone tone;
    QString text_;
};

} // namespace

// The space around the panel's body that belongs to the widget but shows only shadow: 24 at the
// sides, 24 - 8 = 16 above and 24 + 8 = 32 below. The column's margins and paintEvent both use it,
// so the contents and the painted body stay aligned.
QMargins DaloPanel::shadowRoom() {
    // The shadow blurs over 24 and falls 8 down.
    return {24, 16, 24, 32};
}

// Keys for the text lookup, not the labels shown. Their order is the order of the buttons in
// suggestions_, which refreshConversation labels by index.
const QStringList& DaloPanel::suggestionKeys() {
    static const QStringList keys = {QStringLiteral("Summarize this note"), QStringLiteral("Quiz me on this"),
                                     QStringLiteral("Explain the hardest part simply")};
    return keys;
}

DaloPanel::DaloPanel(AppState& app, QWidget* parent) : QWidget(parent), app(app) {
    setObjectName(QStringLiteral("daloPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(shadowRoom());
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeConversation(), 1);
    column->addWidget(makeInput());

    // One shot of 16 ms, about one frame at 60 per second. It runs again only when a signal or an
    // unfinished answer asks for it.
    frame.setSingleShot(true);
    frame.setInterval(16);
    connect(&frame, &QTimer::timeout, this, &DaloPanel::refresh);
    connect(&app.dalo(), &DaloChat::changed, this, &DaloPanel::scheduleFrame);
    connect(&app.router(), &Router::changed, this, &DaloPanel::scheduleFrame);
    connect(&app.library(), &Library::notesChanged, this, &DaloPanel::scheduleFrame);
    connect(&app.account(), &Account::changed, this, &DaloPanel::scheduleFrame);
    connect(&app, &AppState::changed, this, &DaloPanel::scheduleFrame);
    // What is there already is shown where it starts; only what comes later scrolls the end into view.
    if (const auto& messages = app.dalo().messages(); !messages.isEmpty())
        lastShown = std::make_pair(messages.last().id, messages.last().text.size());
    // Called directly, so the panel has its texts and bubbles before it is first shown instead of
    // one frame later.
    refresh();
}

QWidget* DaloPanel::makeHeader() {
    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addWidget(new DaloMark(28, header), 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    // With the stretch below, this centres the names, so the title sits in the middle when the
    // reading line is hidden.
    names->addStretch(1);
    title = new QLabel(header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Fonts::display(19, 600));
    reading = new LineText(
        Fonts::text(12), [](const Tokens& t) { return t.ink3(); }, header);
    names->addWidget(title);
    names->addWidget(reading);
    names->addStretch(1);
    row->addLayout(names, 1);

    newConversation = new IconButton(QStringLiteral("square.and.pencil"), 30, header);
    close = new IconButton(QStringLiteral("xmark"), 30, header);
    row->addWidget(newConversation, 0, Qt::AlignVCenter);
    row->addWidget(close, 0, Qt::AlignVCenter);
    connect(newConversation, &QAbstractButton::clicked, this, &DaloPanel::startNewConversation);
    // Only the app state changes here; the panel does not hide itself.
    connect(close, &QAbstractButton::clicked, this, [this] { this->app.setDaloOpen(false); });
    return header;
}

QWidget* DaloPanel::makeConversation() {
    scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps one width whether it scrolls or not (a growing answer is then never laid out at two
    // widths): the scroll bar lies over its trailing padding instead of taking room beside it.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 0, 18, 12);
    column->setSpacing(14);

    introBox = new QWidget(content);
    auto* introColumn = new QVBoxLayout(introBox);
    introColumn->setContentsMargins(0, 8, 0, 0);
    introText = new DaloText(
        DaloText::Kind::plain, 14, 3, [](const Tokens& t) { return t.ink3(); }, introBox);
    introColumn->addWidget(introText);
    column->addWidget(introBox);

    suggestionsBox = new QWidget(content);
    auto* suggestionColumn = new QVBoxLayout(suggestionsBox);
    suggestionColumn->setContentsMargins(0, 0, 0, 0);
    suggestionColumn->setSpacing(8);
    // The buttons start without labels; refreshConversation sets them, and enables them only while
    // someone is signed in.
    for (int i = 0; i < suggestionKeys().size(); ++i) {
        auto* button = new SuggestionButton({}, suggestionsBox);
        suggestionColumn->addWidget(button, 0, Qt::AlignLeading);
        suggestions_.append(button);
        // The label as shown, in the language of the moment, is what is asked.
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { this->app.dalo().send(button->text(), this->app.account(), note()); });
    }
    column->addWidget(suggestionsBox);

    auto* messages = new QWidget(content);
    messagesLayout = new QVBoxLayout(messages);
    messagesLayout->setContentsMargins(0, 0, 0, 0);
    messagesLayout->setSpacing(14);
    column->addWidget(messages);

    problem = new DaloText(
        DaloText::Kind::plain, 13.5, 0, [](const Tokens&) { return problemColor; }, content);
    column->addWidget(problem);
    column->addStretch(1);
    scroll->setWidget(content);
    // Must come after setWidget, which switches the background filling of its widget on.
    content->setAutoFillBackground(false); // the panel shows through

    QScrollBar* bar = scroll->verticalScrollBar();
    // Lies over the scroll area outside any layout; eventFilter places it. The real bar stays
    // hidden but still holds the range and the position.
    indicator = new QScrollBar(Qt::Vertical, scroll);
    indicator->hide();
    // The range changes once the new text has been laid out, which can be after
    // refreshConversation has already scrolled. Moving to the new maximum here catches that late
    // growth.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int min, int max) {
        indicator->setRange(min, max);
        indicator->setPageStep(bar->pageStep());
        indicator->setVisible(max > min);
        if (followEnd) bar->setValue(max);
    });
    // The two bars drive each other. This does not loop, because setting a slider to the value it
    // already has emits nothing.
    connect(bar, &QScrollBar::valueChanged, indicator, &QScrollBar::setValue);
    connect(indicator, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    scroll->installEventFilter(this);
    // Scrolling by hand lets the conversation stay where the user put it until the answer grows again.
    for (QScrollBar* each : {bar, indicator})
        connect(each, &QAbstractSlider::actionTriggered, this, [this] { followEnd = false; });
    return scroll;
}

QWidget* DaloPanel::makeInput() {
    auto* outer = new QWidget(this);
    auto* padding = new QVBoxLayout(outer);
    padding->setContentsMargins(14, 14, 14, 14);
    inputBox = new QWidget(outer);
    auto* row = new QHBoxLayout(inputBox);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    field_ = new DaloField(14.5, 6, inputBox);
    action = new RoundButton(QStringLiteral("arrow.up"), 28, 12, inputBox);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(action, 0, Qt::AlignVCenter);
    padding->addWidget(inputBox);
    // The box is filtered for its paint events and the field for its focus changes, since the
    // box's outline depends on the field's focus.
    inputBox->installEventFilter(this);
    field_->installEventFilter(this);

    connect(field_, &DaloField::submitted, this, &DaloPanel::send);
    connect(field_, &QTextEdit::textChanged, this, &DaloPanel::refreshInput);
    // One button for two actions, decided at the click: it stops a running answer, else it sends.
    // refreshInput shows the matching symbol and name.
    connect(action, &QAbstractButton::clicked, this, [this] {
        if (this->app.dalo().busy())
            this->app.dalo().stop();
        else
            send();
    });
    return outer;
}

// The note of the page shown now, or nothing on other pages and when the library does not find it.
// The header, the suggestions and send all ask here, so the note named in the header and the one
// sent follow the same rule.
std::optional<Note> DaloPanel::note() {
    const Route& route = app.router().route();
    if (route.kind() != Route::Kind::note) return std::nullopt;
    return app.library().note(route.id());
}

QString DaloPanel::readingLine() const {
    // The cast holds because makeHeader creates this widget as a LineText, a type known only
    // inside this source.
    return static_cast<LineText*>(reading)->text();
}

QList<DaloBubble*> DaloPanel::bubbles() const {
    return bubbles_;
}

void DaloPanel::scheduleFrame() {
    // A running timer is left alone. Restarting it at each signal would let a steady stream of
    // answer pieces put the redraw off again and again.
    if (!frame.isActive()) frame.start();
}

void DaloPanel::refresh() {
    // Comes first: it drops a pending frame that this call makes needless. Placed after
    // refreshConversation, it would cancel the frame requested there for the rest of a long
    // answer.
    frame.stop();
    refreshHeader();
    refreshConversation();
    refreshInput();
}

void DaloPanel::refreshHeader() {
    const Lang lang = app.lang();
    title->setText(Strings::text(QStringLiteral("Dalo"), lang));
    QString line;
    if (const std::optional<Note> open = note()) {
        // An untitled note is named by the translated placeholder, so the line never quotes an
        // empty title.
        const QString name =
            open->title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), lang) : open->title;
        line = Strings::text(QStringLiteral("Reading “%@”"), lang, {name});
    }
    static_cast<LineText*>(reading)->setText(line);
    reading->setVisible(!line.isEmpty());
    newConversation->setVisible(!app.dalo().messages().isEmpty());
    Access::setTip(newConversation, Strings::text(QStringLiteral("New conversation"), lang));
    // The key in the tip is the one keyPressEvent handles.
    Access::setTip(close, Strings::text(QStringLiteral("Close"), lang), QKeySequence(Qt::Key_Escape));
    // What Dalo says is named by who says it.
    for (QWidget* said : {static_cast<QWidget*>(introText), static_cast<QWidget*>(problem)})
        Access::setName(said, title->text());
}

void DaloPanel::refreshConversation() {
    const Lang lang = app.lang();
    const DaloChat& chat = app.dalo();
    const QList<DaloChat::Message>& messages = chat.messages();
    const bool signedIn = app.account().person().has_value();

    // The introduction and the suggestions stand in for an empty conversation and go with the
    // first message. Their texts are set only while they show; they are brought up to date when
    // the conversation is empty again.
    introBox->setVisible(messages.isEmpty());
    suggestionsBox->setVisible(messages.isEmpty());
    if (messages.isEmpty()) {
        introText->setText(Strings::text(
            QStringLiteral("Ask about this note, ask for a summary, or ask Dalo to quiz you."), lang));
        for (int i = 0; i < suggestions_.size(); ++i) {
            suggestions_[i]->setText(Strings::text(suggestionKeys()[i], lang));
            suggestions_[i]->updateGeometry();
            suggestions_[i]->setEnabled(signedIn);
        }
    }

    // The bubbles follow the messages by id: made for new ones, dropped for gone ones.
    QList<QUuid> ids;
    ids.reserve(messages.size());
    for (const DaloChat::Message& message : messages)
        ids.append(message.id);
    // Text growing in a known message leaves the ids equal, so the bubbles and their layout are
    // not touched while an answer streams in.
    if (ids != shownIds) {
        QList<DaloBubble*> kept;
        for (const DaloChat::Message& message : messages) {
            // Positions in shownIds are positions in bubbles_. With a and b shown and messages b
            // and c, the bubble of b is reused, one is made for c and the one of a is dropped.
            const qsizetype at = shownIds.indexOf(message.id);
            kept.append(at >= 0 ? bubbles_[at]
                                : new DaloBubble(message.role, messagesLayout->parentWidget()));
        }
        for (DaloBubble* bubble : std::as_const(bubbles_))
            if (!kept.contains(bubble)) {
                messagesLayout->removeWidget(bubble);
                bubble->deleteLater();
            }
        // A layout keeps the order of insertion, so every kept bubble is taken out and added again
        // in message order. The explicit show is for new ones, since a child created under a
        // visible parent starts hidden.
        for (DaloBubble* bubble : std::as_const(kept)) {
            messagesLayout->removeWidget(bubble);
            messagesLayout->addWidget(bubble);
            bubble->show();
        }
        bubbles_ = kept;
        shownIds = ids;
    }
    // A burst of an answer is shown over a few frames, so that no frame takes long however much came at once.
    qsizetype budget = frameBudget;
    bool more = false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QString& full = messages[i].text;
        const QString& shown = bubbles_[i]->text();
        // Comparing the sizes first spares the full comparison while an answer is growing.
        if (shown.size() == full.size() && shown == full) continue;
        qsizetype end = full.size();
        // Only text that continues what is shown is cut; a text that changed in another way
        // replaces the old one whole. If a single bubble shows 1000 units of 10000, it gets 5096
        // in this frame, 9192 in the next and all of it in the third.
        if (end > shown.size() + budget && full.startsWith(shown)) {
            end = shown.size() + budget;
            // A character outside the basic plane takes two units. A cut between them would show a
            // broken character, so the second unit is taken along; it exists because the cut lies
            // before the end of the full text.
            if (full[end - 1].isHighSurrogate()) ++end;
            more = true;
        }
        bubbles_[i]->setText(end == full.size() ? full : full.left(end));
        budget = std::max<qsizetype>(0, budget - (end - shown.size()));
    }
    // The timer was stopped at the start of refresh, so this starts a fresh one for the remainder.
    if (more) scheduleFrame();

    const std::optional<QString>& sentence = chat.problem();
    problem->setVisible(sentence.has_value());
    if (sentence) problem->setText(*sentence);

    // A new piece, a new question or a removed answer: the end comes into view.
    std::optional<std::pair<QUuid, qsizetype>> last;
    // Measures the full text, not the part shown so far. Later frames that only reveal the rest
    // therefore do not count as news and leave a user who has scrolled away in place.
    if (!messages.isEmpty()) last = std::make_pair(messages.last().id, messages.last().text.size());
    if (last != lastShown) {
        if (lastShown || last) followEnd = true;
        lastShown = last;
    }
    // Goes to the end as far as it is known now; the range handler follows if layout moves it
    // further.
    if (followEnd) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
}

// Also called straight from the field's textChanged, so the button reacts to typing without
// waiting for a frame.
void DaloPanel::refreshInput() {
    const Lang lang = app.lang();
    const bool signedIn = app.account().person().has_value();
    field_->setEnabled(signedIn);
    field_->setPlaceholderText(
        Strings::text(signedIn ? QStringLiteral("Ask Dalo") : QStringLiteral("Sign in to ask Dalo"), lang));
    Access::setName(field_, field_->placeholderText());
    Access::setName(action,
                    Strings::text(app.dalo().busy() ? QStringLiteral("Stop") : QStringLiteral("Send"), lang));
    // While an answer runs, the button stays enabled whatever the field holds, or an empty field
    // would leave no way to stop.
    if (app.dalo().busy()) {
        action->setSymbol(QStringLiteral("stop.fill"), 10);
        action->setFilled(true);
        action->setEnabled(true);
    } else {
        // Blanks count as text here; sending them only empties the field.
        const bool typed = !field_->text().isEmpty();
        action->setSymbol(QStringLiteral("arrow.up"), 12);
        action->setFilled(typed);
        action->setEnabled(typed);
    }
}

// Used by the field's submit signal and by the button when no answer is running. The note is
// looked up at this moment, so a question belongs to the page open when it is sent.
void DaloPanel::send() {
    const QString text = field_->text();
    app.dalo().send(text, app.account(), note());
    field_->clear();
}

void DaloPanel::startNewConversation() {
    DaloChat& chat = app.dalo();
    // A running answer is stopped before its messages are dropped. The problem sentence is kept
    // apart from the messages and has to be cleared separately.
    chat.stop();
    chat.setMessages({});
    chat.setProblem(std::nullopt);
}

bool DaloPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange)) {
        const int barWidth = indicator->sizeHint().width();
        const QRect viewport = scroll->viewport()->geometry();
        // The bar is placed at the right edge and visualRect mirrors it for right-to-left layouts.
        // QRect's right is the last column inside, hence the 1: in a viewport from 0 that is 400
        // wide, a bar of 12 starts at 399 + 1 - 12 = 388 and ends on column 399.
        indicator->setGeometry(QStyle::visualRect(
            scroll->layoutDirection(), scroll->rect(),
            QRect(viewport.right() + 1 - barWidth, viewport.top(), barWidth, viewport.height())));
        indicator->setPageStep(scroll->verticalScrollBar()->pageStep());
        // Keeps the bar above the viewport, which would otherwise cover it.
        indicator->raise();
    }
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        inputBox->update();
    if (watched == inputBox && event->type() == QEvent::Paint) {
        const Tokens t = kitTokens(this);
        QPainter painter(inputBox);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = field_->hasFocus();
        const qreal line = focused ? 1.5 : 1;
        // The inset is half the line width, 0.75 with focus and 0.5 without, so the stroke stays
        // inside the box at both widths.
        const QRectF box = QRectF(inputBox->rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.setBrush(t.surface());
        painter.setPen(QPen(focused ? t.accent() : t.line(), line));
        painter.drawRoundedRect(box, radius, radius);
        // The event ends here, so the box's own painting does not run. Its child widgets get paint
        // events of their own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DaloPanel::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The widget's area without the room for the shadow; the shadow, fill and outline below are
    // all placed from it.
    const QRectF body = QRectF(rect()).marginsRemoved(shadowRoom());

    // A soft shadow 8 down, blurred over 24: black at 0.5 on dark themes, 0.1 on light ones, in all.
    painter.setPen(Qt::NoPen);
    // The blur is imitated by eight translucent rounded rectangles whose alphas add up towards the
    // middle. Each has an alpha of 255 * 0.5 / 8, rounded to 16, on dark themes and 255 * 0.1 / 8,
    // rounded to 3, on light ones.
    constexpr int layers = 8;
    const qreal opacity = t.theme.isDark() ? 0.5 : 0.1;
    for (int i = layers; i >= 1; --i) {
        // Runs from 24 down to 3 in steps of 3. After the 6 taken off again, the outermost layer
        // reaches 18 beyond the shifted body with a radius of 14 + 24 - 6 = 32, and the innermost
        // lies 3 inside it with a radius of 11. At the bottom that is 18 + 8 = 26, within the 32
        // left by shadowRoom.
        const qreal spread = i * 24.0 / layers;
        painter.setBrush(QColor(0, 0, 0, qRound(255 * opacity / layers)));
        painter.drawRoundedRect(
            body.translated(0, 8).adjusted(-spread, -spread, spread, spread).adjusted(6, 6, -6, -6),
            radius + spread - 6, radius + spread - 6);
    }
    // The fill is painted over the shadow, which leaves only the part outside the body to be seen.
    painter.setBrush(t.raised());
    painter.drawRoundedRect(body, radius, radius);
    painter.setPen(QPen(t.line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

void DaloPanel::keyPressEvent(QKeyEvent* event) {
    // Escape arrives here when the focused child has not used it. Accepting it keeps the event
    // from going on to the parent widget.
    if (event->key() == Qt::Key_Escape) {
        app.setDaloOpen(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DaloPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the panel appears, typing can start at once. When signed out the field is disabled
    // and does not take the focus.
    field_->setFocus();
}
