/*
 * Builds the home page once and refills it on every change. The constructor creates the widgets
 * with empty texts, then refresh() reads the library, the language and the clock and writes what
 * each part shows. The same refresh() answers the library's version signal, the app's change
 * signal and the watch on due cards. The note to continue is kept in continued_, which the click
 * handlers and continueNoteId() read later, so they act on the note of the latest refresh. The ask
 * field comes from outside through setAskField().
 */
#include "HomePage.h"

#include "Access.h"
#include "AppState.h"
#include "Fonts.h"
#include "HomeParts.h"
#include "Ids.h"
#include "NoteLine.h"
#include "Outset.h"
#include "QueueWatch.h"
#include "TextBlock.h"
#include "When.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QString say(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}

// A row of a column with `inset` at both ends.
QHBoxLayout* row(QWidget* owner, int inset = 0) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(inset, 0, inset, 0);
    layout->setSpacing(0);
    return layout;
}
} // namespace

// Hours 17 to 23 and 0 to 4 fall through to the last line, so 3 at night still gets the evening
// greeting. The result is a key that refresh() translates.
QString HomePage::greeting(int hour) {
    if (hour >= 5 && hour <= 11) return QStringLiteral("Good morning");
    if (hour >= 12 && hour <= 16) return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

std::optional<Note> HomePage::continueNote(const QList<Note>& listed) {
    for (const Note& note : listed)
        if (!note.pinned) return note;
    // Reached when every note given is pinned. refresh() reads on until a note without a pin shows
    // or the list ends, so from there this means that all the listed notes are pinned.
    if (!listed.isEmpty()) return listed.first();
    return std::nullopt;
}

// The continue note is matched by id because it may stand behind pinned ones. With 2 pinned notes
// and 6 others, the third is continued, and the 2 pinned and the next 5 make up the seven.
QList<Note> HomePage::recent(const QList<Note>& listed, const std::optional<Note>& continued) {
    QList<Note> out;
    for (const Note& note : listed) {
        if (continued && note.id == continued->id) continue;
        out.append(note);
        if (out.size() == recentMax) break;
    }
    return out;
}

// build() has to come first, because refresh() writes through the widget pointers it sets.
HomePage::HomePage(AppState& app, QWidget* parent) : Page(parent), app(app) {
    setObjectName(QStringLiteral("page"));
    build();
    refresh();
    connect(&app.library(), &Library::versionChanged, this, &HomePage::refresh);
    connect(&app, &AppState::changed, this, &HomePage::refresh);
    dueWatch = new QueueWatch(app.library(), this);
    connect(dueWatch, &QueueWatch::passed, this, &HomePage::refresh);
}

void HomePage::build() {
    importButton = new QuietButton;
    importButton->setSymbol(QStringLiteral("square.and.arrow.down"));
    connect(importButton, &QAbstractButton::clicked, this, [this] { app.importFiles(); });
    newNoteButton = new PrimaryButton;
    newNoteButton->setSymbol(QStringLiteral("square.and.pencil"));
    connect(newNoteButton, &QAbstractButton::clicked, this, [this] { app.newNote(std::nullopt, QString()); });
    head_ = new PageHead(QString(), QString(), {importButton, newNoteButton});
    content()->addWidget(head_);

    auto* columns = new Columns;
    content()->addWidget(columns);
    QVBoxLayout* main = columns->main();
    QVBoxLayout* side = columns->margin();

    // The note to continue.
    continueGroup_ = new QWidget;
    auto* group = new QVBoxLayout(continueGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    continueLabel = new SectionLabel({});
    group->addWidget(continueLabel);
    group->addSpacing(12);
    card = new ContinueCard;
    // The handler looks at continued_ at the time of the click instead of capturing a note, so the
    // card need not be connected again after a refresh.
    connect(card, &QAbstractButton::clicked, this, [this] {
        if (continued_) app.router().go(Route::note(continued_->id));
    });
    group->addWidget(card);
    group->addSpacing(12);
    auto* writing = new QWidget;
    QHBoxLayout* writingRow = row(writing, 4);
    continueLink = new LinkButton({}, true, [this] {
        if (continued_) app.router().go(Route::note(continued_->id));
    });
    writingRow->addWidget(continueLink, 0, Qt::AlignVCenter);
    writingRow->addStretch(1);
    edited = new TextBlock({}, {Fonts::text(12.5), 1}, &Tokens::ink3);
    writingRow->addWidget(edited, 0, Qt::AlignVCenter);
    group->addWidget(writing);

    // The recent notes.
    recentGroup_ = new QWidget;
    auto* recentColumn = new QVBoxLayout(recentGroup_);
    recentColumn->setContentsMargins(0, 44, 0, 0);
    recentColumn->setSpacing(0);
    auto* recentHead = new QWidget;
    QHBoxLayout* recentRow = row(recentHead);
    recentLabel = new SectionLabel({});
    recentRow->addWidget(recentLabel, 0, Qt::AlignVCenter);
    recentRow->addStretch(1);
    allNotes = new LinkButton({}, false, [this] { app.router().go(Route::library()); });
    recentRow->addWidget(allNotes, 0, Qt::AlignVCenter);
    recentColumn->addWidget(recentHead);
    recentColumn->addSpacing(8);
    recentList_ = new NoteListView(app, NoteListView::Clicks::open);
    connect(recentList_, &NoteListView::openRequested, this,
            [this](const QString& id) { app.router().go(Route::note(id)); });
    recentRoom = new Outset(recentList_, widget());
    recentColumn->addWidget(recentRoom);
    // The recent notes sit inside the continue group, so hiding that group hides them too. That is
    // why refresh() sets their own visibility only when there is a note to continue.
    group->addWidget(recentGroup_);
    main->addWidget(continueGroup_);

    firstRun_ = new FirstRun(app);
    main->addWidget(firstRun_);
    main->addStretch(1);

    // Today's cards and the assistant's field.
    today_ = new TodayCards(app);
    side->addWidget(today_);
    // This gap is a widget and not layout spacing, so that it can be hidden together with the
    // label while there is no ask field.
    askGap = new QWidget;
    askGap->setFixedHeight(40);
    side->addWidget(askGap);
    askLabel = new SectionLabel({});
    side->addWidget(askLabel);
    // setAskField() counts on this order: label, spacing, then the field before the stretch. An
    // item added between the label and the stretch changes where the field lands.
    side->addSpacing(12);
    side->addStretch(1);
    askGap->hide();
    askLabel->hide();
}

// Takes ownership of the field and deletes the one before it. The early return keeps a field that
// is passed twice from being deleted while in use. Null removes the field and hides the gap and
// the label. askField_ is a QPointer, so a field already destroyed elsewhere reads as null here
// and the delete does nothing.
void HomePage::setAskField(QWidget* field) {
    if (askField_ == field) return;
    delete askField_.data();
    askField_ = field;
    auto* side = qobject_cast<QVBoxLayout*>(askLabel->parentWidget()->layout());
    // Today's cards, gap, label and spacing hold indexes 0 to 3, so the field goes in at 2 + 2 = 4
    // and pushes the stretch to 5.
    if (field && side) side->insertWidget(side->indexOf(askLabel) + 2, field);
    askGap->setVisible(field);
    askLabel->setVisible(field);
}

std::optional<QString> HomePage::continueNoteId() const {
    return continued_ ? std::optional<QString>(continued_->id) : std::nullopt;
}

void HomePage::refresh() {
    const Lang lang = app.lang();
    const double now = nowMs();
    const int hour = QDateTime::fromMSecsSinceEpoch(qint64(now)).time().hour();
    head_->setAbove(When::today());
    head_->titleView()->setText(Strings::text(greeting(hour), lang));
    importButton->setText(say("Import", lang));
    newNoteButton->setText(say("New note", lang));
    head_->updateGeometry();

    // The continue note and the recent ones are among the first few of the list, unless those are all
    // pinned: then the first note not pinned may be anywhere, and the list is read further until it shows.
    const Library& library = app.library();
    // One note to continue and seven recent ones: 7 + 1 = 8.
    qsizetype shown = recentMax + 1;
    QList<Note> listed = library.notes(Place::all(), QString(), NoteSort::edited, shown);
    // A list shorter than asked for has been read to its end, which also stops the loop for an
    // empty library. With 40 pinned notes and one other, the reads ask for 8, 32 and 128; the last
    // returns 41 and ends the search.
    while (listed.size() == shown &&
           std::all_of(listed.cbegin(), listed.cend(), [](const Note& n) { return n.pinned; })) {
        shown *= 4;
        listed = library.notes(Place::all(), QString(), NoteSort::edited, shown);
    }
    continued_ = continueNote(listed);
    const QList<Note> recentNotes = recent(listed, continued_);
    continueGroup_->setVisible(continued_.has_value());
    firstRun_->setVisible(!continued_);
    firstRun_->retranslate();
    // Without a note the group is hidden and its texts stay as they were; they are written again
    // by the refresh that shows it.
    if (continued_) {
        continueLabel->setText(say("Continue where you left off", lang));
        card->setNote(*continued_);
        continueLink->setText(say("Continue writing", lang));
        continueLink->updateGeometry();
        edited->setText(
            Strings::text(QStringLiteral("Edited %@"), lang, {When::ago(continued_->updatedAt, now)}));
        recentGroup_->setVisible(!recentNotes.isEmpty());
        recentLabel->setText(say("Recent", lang));
        Access::setName(recentList_, recentLabel->text());
        allNotes->setText(say("All notes", lang));
        allNotes->updateGeometry();
        recentList_->setNotes(recentNotes);
        // Asked for after setNotes(), so that the height is that of the notes just given.
        recentRoom->setRoomHeight(recentList_->contentHeight());
    }
    today_->refresh();
    askLabel->setText(say("Ask Dalo", lang));
}
