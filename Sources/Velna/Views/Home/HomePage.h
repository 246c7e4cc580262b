#pragma once
// The page the app starts on: the date and a greeting for the hour, "Import" and "New note"; the note to
// continue with its card, the recently edited notes and a link to all of them (or, in an empty library, the
// first-run welcome); today's cards; and the assistant's question field. It keeps nothing of its own: what it
// shows is read again whenever the library, the language or the due cards change.

#include "Kit.h"
#include "Library.h"

#include <QPointer>

#include <optional>

class AppState;
class ContinueCard;
class FirstRun;
class NoteListView;
class Outset;
class QueueWatch;
class TextBlock;
class TodayCards;

class HomePage : public Page {
    Q_OBJECT
public:
    static constexpr qsizetype recentMax = 7;

    explicit HomePage(AppState& app, QWidget* parent = nullptr);

    // "Good morning" from 5 to 11, "Good afternoon" from 12 to 16, else "Good evening" (English keys).
    static QString greeting(int hour);
    // The note to continue in the list of live notes (pinned first, then the latest edited): the first one
    // not pinned; the first one when all are pinned; none in an empty list.
    static std::optional<Note> continueNote(const QList<Note>& listed);
    // The rest of the list without the continue note, at most recentMax.
    static QList<Note> recent(const QList<Note>& listed, const std::optional<Note>& continued);

    // Slot for the ask field (reading continueNoteId() when asked): owned and shown under "Ask Dalo".
    void setAskField(QWidget* field);
    QWidget* askField() const { return askField_; }
    // The note the ask field asks about: the continue note, when there is one.
    std::optional<QString> continueNoteId() const;

    // Reads everything again.
    void refresh();

    PageHead* head() const { return head_; }
    ContinueCard* continueCard() const { return card; }
    FirstRun* firstRun() const { return firstRun_; }
    TodayCards* today() const { return today_; }
    NoteListView* recentList() const { return recentList_; }
    QWidget* continueGroup() const { return continueGroup_; }
    QWidget* recentGroup() const { return recentGroup_; }

private:
    void build();

    AppState& app;
    std::optional<Note> continued_;
    PageHead* head_ = nullptr;
    QuietButton* importButton = nullptr;
    PrimaryButton* newNoteButton = nullptr;
    QWidget* continueGroup_ = nullptr;
    SectionLabel* continueLabel = nullptr;
    ContinueCard* card = nullptr;
    LinkButton* continueLink = nullptr;
    TextBlock* edited = nullptr;
    QWidget* recentGroup_ = nullptr;
    SectionLabel* recentLabel = nullptr;
    LinkButton* allNotes = nullptr;
    NoteListView* recentList_ = nullptr;
    Outset* recentRoom = nullptr;
    FirstRun* firstRun_ = nullptr;
    TodayCards* today_ = nullptr;
    SectionLabel* askLabel = nullptr;
    QWidget* askGap = nullptr;
    QPointer<QWidget> askField_;
    QueueWatch* dueWatch = nullptr;
};
