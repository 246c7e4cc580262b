#pragma once
// The parts of the home page: the card of the note to continue, the first-run invitation of an empty
// library, and today's cards. Each shows what the page gives it; the page works out what that is.

#include "Library.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class AppState;
class CardPeek;
class HoverFade;
class LinkButton;
class PrimaryButton;
class SectionLabel;
class TextBlock;

// The last note, as a raised card: its title (or "Untitled") and up to four lines of its preview, the last
// of three or four faded; "Nothing written yet." without any. A click anywhere on it opens the note.
class ContinueCard : public QAbstractButton {
public:
    explicit ContinueCard(QWidget* parent = nullptr);

    const Note& note() const { return note_; }
    void setNote(const Note& note);

    // The preview lines shown: the stored preview's non-empty lines, at most four.
    static QStringList previewLines(const QString& preview);
    // The opacity of line `index` of `count` shown lines.
    static qreal lineOpacity(qsizetype index, qsizetype count);

    bool isHovered() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Places {
        QRectF card;
        QRectF title;
        QList<QRectF> lines;
        qreal height = 0;
    };
    Places places(qreal width) const;
    QString shownTitle() const;

    Note note_;
    HoverFade* hoverFade;
};

// The left column of a library without notes: a welcome and the new-note button.
class FirstRun : public QWidget {
public:
    FirstRun(AppState& app, QWidget* parent = nullptr);
    void retranslate();
    PrimaryButton* newNoteButton() const { return newNote; }

private:
    AppState& app;
    TextBlock* title;
    TextBlock* body;
    PrimaryButton* newNote;
};

// "Today": the first due card with a link to study them all, a word that every card is resting, or, for a
// library without cards, a sample card and how to make one.
class TodayCards : public QWidget {
public:
    enum class State { due, resting, sample };
    // Due when any card is due; else resting when there are live cards; else the sample.
    static State stateFor(qsizetype due, qsizetype liveCards);

    // Empty until the first refresh(): the home page refreshes it after its notes, so that a start asks for
    // the cards, which are read last, as late as it can.
    TodayCards(AppState& app, QWidget* parent = nullptr);
    // Reads the library's study queue as of now.
    void refresh();

    State state() const { return state_; }
    qsizetype dueCount() const { return due; }
    CardPeek* peek() const { return peek_; }
    LinkButton* link() const { return link_; }

private:
    AppState& app;
    State state_ = State::sample;
    qsizetype due = 0;
    SectionLabel* label;
    CardPeek* peek_;
    TextBlock* restingWords;
    TextBlock* sampleWords;
    LinkButton* link_;
    QWidget* peekGap;
    QWidget* wordsGap;
};
