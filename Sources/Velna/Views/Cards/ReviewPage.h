#pragma once
// The review page: the due cards of one deck, or of every deck, asked one at a time with the keyboard. Space
// (or a click on the card, or "Show answer") turns the card; 1 to 4 (keypad and Arabic-Indic digits too)
// grade it while its answer shows; Ctrl+Z takes the newest grade back before any toast's undo; Escape and
// "Done" go back to the flashcards page. The page keeps the keyboard focus: its buttons never take it.

#include "ReviewSession.h"
#include "Shell.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class AppState;
class CardFace;
class GradeButton;
class PageRefresh;
class PrimaryButton;
class QuietButton;
class TextBlock;

class ReviewPage : public QWidget, public TakesBack {
    Q_OBJECT
public:
    ReviewPage(AppState& app, std::optional<QString> deckId, QWidget* parent = nullptr);
    ~ReviewPage() override;

    const ReviewSession& session() const { return session_; }

    void reveal();
    void answer(Grade grade);
    bool canTakeBack() const override { return session_.canTakeBack(); }
    void takeBack() override;

    // The grade a key asks for: 1 to 4 from the main row, the keypad, or Arabic-Indic digits; none for any
    // other key.
    static std::optional<Grade> gradeKey(const QKeyEvent& event);

    // What is on the page, for tests.
    QString title() const;
    QString leftText() const; // empty while hidden
    CardFace* face() const { return face_; }
    QWidget* finishedView() const { return finished; }
    // The last card answered still fading out over the finished view (paint only).
    QWidget* lastCardLeaving() const { return leavingCard; }
    bool isAnswersFading() const;
    QAbstractButton* showAnswerButton() const;
    QList<GradeButton*> gradeButtons() const;
    QAbstractButton* doneButton() const;
    QString finishedTitle() const;
    QString finishedSentence() const; // as painted, also while invisible

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void render();
    void leave();
    void leaveLastCard();
    void fadeInAnswers();

    AppState& app;
    std::optional<QString> deckId;
    ReviewSession session_;
    PageRefresh* refresh;

    TextBlock* titleLabel;
    TextBlock* left;
    QuietButton* done;
    CardFace* face_;
    QWidget* answers;
    PrimaryButton* showAnswer;
    QWidget* grades;
    std::array<GradeButton*, 4> gradeButtons_{};
    QWidget* finished;
    TextBlock* finishedHeading;
    TextBlock* finishedLine;
    PrimaryButton* back;
    bool focusAsked = false;
    std::optional<bool> answersShown; // what the row under the card last offered
    QPointer<QWidget> leavingCard;
};
