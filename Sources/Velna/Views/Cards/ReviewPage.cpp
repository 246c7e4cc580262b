/*
 * Puts the first card of a ReviewSession on screen and turns clicks and keys into calls on that
 * session. The session holds the truth about the queue and whether the answer shows, and the
 * widgets only mirror it. build() creates them once, mostly without text, and render() then sets
 * texts, visibility and grade intervals from the session, so a change to the session shows only
 * after a render(). answer() and takeBack() flush the pending refresh first, so that they act on
 * the cards as the library now has them. The two fades are decoration laid over a state that has
 * already changed.
 */
#include "ReviewPage.h"

#include "Access.h"
#include "AppState.h"
#include "CardFace.h"
#include "FSRS.h"
#include "Fonts.h"
#include "Ids.h"
#include "KeyText.h"
#include "Kit.h"
#include "PageRefresh.h"
#include "SymbolView.h"
#include "TextBlock.h"
#include "Themed.h"
#include "When.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int headInset = 28;
constexpr int flexibleMin = 20;
constexpr int answersBottom = 34;
constexpr int showAnswerWidth = 220;
constexpr int answersFadeMs = 180;
constexpr int lastCardFadeMs = 300;

// The English name doubles as the lookup key: render() passes it through Strings::text before it
// reaches a button.
QString gradeName(Grade grade) {
    switch (grade) {
    case Grade::again:
        return QStringLiteral("Again");
    case Grade::hard:
        return QStringLiteral("Hard");
    case Grade::good:
        return QStringLiteral("Good");
    case Grade::easy:
        return QStringLiteral("Easy");
    }
    return {};
}

// Used in pairs above and below a block, so that the spare height is shared equally and the block
// stays centred, with at least flexibleMin pixels on either side. The layout it is added to owns
// it.
QSpacerItem* flexible() {
    return new QSpacerItem(0, flexibleMin, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// Runs `amount` from `from` to `to` over `ms` with an ease-out; `done` follows the end.
QVariantAnimation* easeOut(QObject* owner, int ms, qreal from, qreal to) {
    auto* motion = new QVariantAnimation(owner);
    motion->setDuration(ms);
    motion->setEasingCurve(QEasingCurve::OutCubic);
    motion->setStartValue(from);
    motion->setEndValue(to);
    return motion;
}

// The last card answered, as it was painted, fading out over the finished view. Paint only: clicks and keys
// reach what is under it.
class LeavingCard : public QWidget {
public:
    LeavingCard(const QPixmap& picture, QWidget* parent) : QWidget(parent), picture(picture) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        auto* motion = easeOut(this, lastCardFadeMs, 1.0, 0.0);
        connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            opacity = value.toReal();
            update();
        });
        // The widget removes itself once faded, and the QPointer that the page keeps to it then
        // turns null by itself.
        connect(motion, &QVariantAnimation::finished, this, &QObject::deleteLater);
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(std::clamp<qreal>(opacity, 0, 1));
        painter.drawPixmap(rect(), picture);
    }

private:
    QPixmap picture;
    qreal opacity = 1;
};

} // namespace

ReviewPage::ReviewPage(AppState& app, std::optional<QString> deckId, QWidget* parent)
    : QWidget(parent), app(app), deckId(deckId), session_(app.library(), deckId) {
    setObjectName(QStringLiteral("page"));
    setFocusPolicy(Qt::StrongFocus);
    // The queue has to be loaded before the first render(), which would otherwise find it empty
    // and show the finished view.
    session_.start(nowMs());
    build();
    // Created after build() because the callback renders, and render() touches nearly every
    // widget. follow() comes before render() there so that edited or deleted cards are already
    // taken over when the page is drawn.
    refresh = new PageRefresh(
        app, this,
        [this] {
            session_.follow(nowMs());
            render();
        },
        PageRefresh::Due::ignored);
    render();
}

ReviewPage::~ReviewPage() = default;

void ReviewPage::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The head: what is asked, how many are left, and the way out.
    auto* head = new QWidget(this);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(headInset, 4, headInset, 4);
    headRow->setSpacing(0);
    titleLabel = new TextBlock({}, {Fonts::text(13.5, QFont::Medium), 1}, &Tokens::ink3, head);
    left = new TextBlock({}, {Fonts::figures(13), 1}, &Tokens::ink3, head);
    done = new QuietButton({}, true, head);
    headRow->addWidget(titleLabel, 1, Qt::AlignVCenter);
    headRow->addWidget(left, 0, Qt::AlignVCenter);
    headRow->addSpacing(10);
    headRow->addWidget(done, 0, Qt::AlignVCenter);
    column->addWidget(head);
    connect(done, &QAbstractButton::clicked, this, &ReviewPage::leave);

    // Asking: the card, and under it the answers.
    auto* asking = new QWidget(this);
    auto* askingColumn = new QVBoxLayout(asking);
    askingColumn->setContentsMargins(0, 0, 0, answersBottom);
    askingColumn->setSpacing(0);
    face_ = new CardFace(asking);
    askingColumn->addItem(flexible());
    askingColumn->addWidget(face_, 0, Qt::AlignHCenter);
    askingColumn->addItem(flexible());
    // This row holds both "Show answer" and the four grades; render() shows one or the other, so
    // the two stretches centre whichever is visible.
    answers = new QWidget(asking);
    auto* answersRow = new QHBoxLayout(answers);
    answersRow->setContentsMargins(0, 0, 0, 0);
    answersRow->setSpacing(10);
    answersRow->addStretch(1);
    showAnswer = new PrimaryButton({}, false, answers);
    showAnswer->setFixedWidth(showAnswerWidth);
    answersRow->addWidget(showAnswer);
    grades = new QWidget(answers);
    auto* gradesRow = new QHBoxLayout(grades);
    gradesRow->setContentsMargins(0, 0, 0, 0);
    gradesRow->setSpacing(10);
    for (size_t i = 0; i < allGrades.size(); ++i) {
        const Grade grade = allGrades[i];
        gradeButtons_[i] = new GradeButton(grade == Grade::good, grades);
        gradesRow->addWidget(gradeButtons_[i]);
        // The grade is captured by value, so each button keeps its own after the loop has moved
        // on.
        connect(gradeButtons_[i], &QAbstractButton::clicked, this, [this, grade] { answer(grade); });
    }
    answersRow->addWidget(grades);
    answersRow->addStretch(1);
    askingColumn->addWidget(answers);
    column->addWidget(asking, 1);
    connect(face_, &CardFace::clicked, this, &ReviewPage::reveal);
    connect(showAnswer, &QAbstractButton::clicked, this, &ReviewPage::reveal);

    // Finished: what was done, and the way back.
    finished = new QWidget(this);
    auto* finishedColumn = new QVBoxLayout(finished);
    finishedColumn->setContentsMargins(headInset, 0, headInset, 0);
    finishedColumn->setSpacing(12);
    finishedColumn->addItem(flexible());
    finishedColumn->addWidget(
        new SymbolView(QStringLiteral("checkmark.circle"), 34, &Tokens::accent, finished), 0,
        Qt::AlignHCenter);
    finishedHeading =
        new TextBlock({}, {Fonts::display(32, 600), 0, 0, Qt::AlignHCenter}, &Tokens::ink, finished);
    finishedLine = new TextBlock({}, {Fonts::text(15), 0, 0, Qt::AlignHCenter}, &Tokens::ink3, finished);
    finishedColumn->addWidget(finishedHeading);
    finishedColumn->addWidget(finishedLine);
    auto* backRoom = new QWidget(finished); // 10 more above the button
    auto* backRow = new QHBoxLayout(backRoom);
    backRow->setContentsMargins(0, 10, 0, 0);
    back = new PrimaryButton({}, false, backRoom);
    backRow->addWidget(back);
    finishedColumn->addWidget(backRoom, 0, Qt::AlignHCenter);
    finishedColumn->addItem(flexible());
    // Same stretch as the asking view: only one of the two is visible at a time, and that one
    // takes all the height below the head.
    column->addWidget(finished, 1);
    connect(back, &QAbstractButton::clicked, this, &ReviewPage::leave);
}

void ReviewPage::render() {
    // A button that goes away with the keyboard on it gives the keyboard back to the page, whose keys study.
    const QPointer<QWidget> keyboard = QApplication::focusWidget();
    // Runs when render() returns, after visibility has been settled. For example, if "Show answer"
    // had the focus and has just been hidden in favour of the grades, the page takes the focus and
    // keys 1 to 4 reach keyPressEvent(). The QPointer covers a focus widget deleted on the way.
    const auto keepKeyboard = qScopeGuard([this, keyboard] {
        if (keyboard && keyboard != this && isAncestorOf(keyboard) && !keyboard->isVisible())
            setFocus(Qt::OtherFocusReason);
    });
    const Lang lang = app.lang();
    const auto text = [lang](const char* key) { return Strings::text(QString::fromUtf8(key), lang); };
    const QList<Flashcard>& queue = session_.queue();

    // Also stays the heading when deckId names a deck the library no longer finds.
    QString heading = text("All decks");
    if (deckId)
        if (const std::optional<Deck> deck = app.library().deck(*deckId))
            heading = deck->name.isEmpty() ? text("Untitled deck") : deck->name;
    titleLabel->setText(heading);
    Access::setName(this, heading);
    left->setText(queue.isEmpty() ? QString()
                                  : Strings::text(QStringLiteral("%d left"), lang, {queue.size()}));
    left->setVisible(!queue.isEmpty());
    done->setText(text("Done"));
    done->adjustSize();

    const bool asking = !queue.isEmpty();
    // Has to happen before the asking view is hidden below, while the card still has its place and
    // its last content. A page that opens with nothing due has no visible face yet, so nothing
    // fades out.
    if (!asking && face_->isVisible() && !face_->cardId().isEmpty()) leaveLastCard();
    if (asking && leavingCard) delete leavingCard.data(); // taken back: the card is here again
    // The parent of the face is the whole asking view, so the card and the answers row go and come
    // together.
    face_->parentWidget()->setVisible(asking);
    finished->setVisible(!asking);
    if (asking) {
        const Flashcard& card = queue.first();
        face_->setCard(card.id, card.front, card.back, session_.isShown());
        // The card is painted: the page tells screen readers what it says.
        setAccessibleDescription(session_.isShown() ? card.front + QStringLiteral("\n") + card.back
                                                    : card.front);
        showAnswer->setText(text("Show answer"));
        showAnswer->setKeyHint(text("Space"));
        showAnswer->setVisible(!session_.isShown());
        grades->setVisible(session_.isShown());
        // Fades only when the row switches between "Show answer" and the grades. A refresh that
        // leaves the row as it was does not fade, nor does the first card, for which answersShown
        // is still empty.
        if (answersShown && *answersShown != session_.isShown()) fadeInAnswers();
        answersShown = session_.isShown();
        if (session_.isShown()) {
            // Intervals are reckoned from the time of this render, and only while the grades are
            // visible.
            const std::map<Grade, double> preview = FSRS::preview(card.schedule, nowMs());
            for (size_t i = 0; i < allGrades.size(); ++i) {
                const Grade grade = allGrades[i];
                const auto found = preview.find(grade);
                GradeButton* button = gradeButtons_[i];
                button->setText(Strings::text(gradeName(grade), lang));
                button->setInterval(When::interval(found == preview.end() ? 0 : found->second));
                // The tip names the key by position: index 0 gives key 1 and index 3 gives key 4.
                button->setToolTip(
                    KeyText::tip(button->text(), QKeySequence(Qt::Key(int(Qt::Key_1) + int(i)))));
            }
        }
    } else {
        // Forgotten here so that a card coming back after the finished view appears without a
        // fade.
        answersShown.reset();
        const qint64 count = session_.done();
        finishedHeading->setText(count > 0 ? text("That is all for now") : text("Nothing due right now"));
        setAccessibleDescription(finishedHeading->text());
        finishedLine->setText(
            Strings::counted(count, QStringLiteral("You answered 1 card. It comes back when it is due."),
                             QStringLiteral("You answered %d cards. Each comes back when it is due."), lang));
        // The line keeps its place while there is nothing to say.
        finishedLine->setOpacity(count == 0 ? 0 : 1);
        back->setText(text("Back to flashcards"));
        back->adjustSize();
    }
}

void ReviewPage::leaveLastCard() {
    // A picture still fading from an earlier finish goes at once, so two never overlap. Deleting
    // null does nothing.
    delete leavingCard.data();
    if (!window()->isVisible()) return;
    // The picture is a child of the page, not of the asking view, which is about to be hidden;
    // hence the position in page coordinates.
    const QRect where(face_->mapTo(this, QPoint(0, 0)), face_->size());
    leavingCard = new LeavingCard(face_->grab(), this);
    leavingCard->setGeometry(where);
    leavingCard->show();
    leavingCard->raise();
}

void ReviewPage::fadeInAnswers() {
    // The row that now stands under the card comes in; an earlier fade still running starts over.
    if (!window()->isVisible()) return;
    auto* effect = new QGraphicsOpacityEffect(answers);
    effect->setOpacity(0);
    answers->setGraphicsEffect(effect); // drops an earlier one
    // The animation belongs to the effect, so replacing the effect also ends the older animation.
    // Otherwise its finish would remove the new effect halfway through the fade.
    auto* motion = easeOut(effect, answersFadeMs, 0.0, 1.0);
    connect(motion, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
    // Once opaque the row paints straight again.
    connect(motion, &QVariantAnimation::finished, answers, [a = answers] { a->setGraphicsEffect(nullptr); });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void ReviewPage::reveal() {
    // The session refuses when the queue is empty or the answer already shows, so a repeated Space
    // or click draws nothing again.
    if (session_.reveal()) render();
}

void ReviewPage::answer(Grade grade) {
    // What a sync did since the last refresh is seen first: a card gone is not graded, and the card that
    // comes in its place has not been seen yet.
    const QString asked = session_.queue().isEmpty() ? QString() : session_.queue().first().id;
    refresh->flush();
    if (!session_.isShown() || session_.queue().isEmpty() || session_.queue().first().id != asked) {
        render();
        return;
    }
    // The result is not needed: if the grade is not stored, the session keeps the card and its
    // answer in place, and render() shows them again.
    session_.answer(grade, nowMs());
    render();
}

void ReviewPage::takeBack() {
    refresh->flush();
    if (session_.takeBack()) render();
}

void ReviewPage::leave() {
    app.router().go(Route::cards());
}

std::optional<Grade> ReviewPage::gradeKey(const QKeyEvent& event) {
    // Shift is let through because some keyboard layouts type digits with it; Ctrl, Alt and Meta
    // leave the key to shortcuts.
    if (event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return std::nullopt;
    int digit = -1;
    // The typed character is tried first because digitValue() understands digits of other scripts:
    // the Arabic-Indic three gives 3. A letter gives -1 and falls through to the key code, while 7
    // stays 7 and is turned down by the range check.
    if (event.text().size() == 1) digit = event.text().at(0).digitValue();
    if (digit < 0 && event.key() >= Qt::Key_1 && event.key() <= Qt::Key_4) digit = event.key() - Qt::Key_0;
    if (digit < 1 || digit > 4) return std::nullopt;
    return gradeFromRaw(digit);
}

void ReviewPage::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped so that it does not count as a modifier in the exact comparisons
    // below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Space && mods == Qt::NoModifier) {
        event->accept();
        reveal();
        return;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        event->accept();
        leave();
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        // The window's own binding takes it first; a page shown without one still answers.
        event->accept();
        takeBack();
        return;
    }
    if (const std::optional<Grade> grade = gradeKey(*event)) {
        // While only the question shows, a digit is not consumed and goes on to the parent widget
        // like any other unused key.
        if (session_.isShown() && !session_.queue().isEmpty()) {
            event->accept();
            answer(*grade);
            return;
        }
    }
    event->ignore();
    QWidget::keyPressEvent(event);
}

void ReviewPage::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void ReviewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focusAsked) return;
    focusAsked = true;
    // Deferred to the next turn of the event loop, after the showing is done. It is asked for only
    // once, so showing the page again does not pull the focus away from where it is.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

QString ReviewPage::title() const {
    return titleLabel->text();
}

QString ReviewPage::leftText() const {
    // isVisibleTo() asks whether the label itself is hidden within the page, so the answer holds
    // even when the page is not on screen.
    return left->isVisibleTo(this) ? left->text() : QString();
}

QAbstractButton* ReviewPage::showAnswerButton() const {
    return showAnswer;
}

QList<GradeButton*> ReviewPage::gradeButtons() const {
    return {gradeButtons_.begin(), gradeButtons_.end()};
}

QAbstractButton* ReviewPage::doneButton() const {
    return done;
}

QString ReviewPage::finishedTitle() const {
    return finishedHeading->text();
}

QString ReviewPage::finishedSentence() const {
    return finishedLine->text();
}

bool ReviewPage::isAnswersFading() const {
    // The effect exists only during the fade, since its end removes it.
    return answers->graphicsEffect() != nullptr;
}
