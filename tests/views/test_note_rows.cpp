// Note rows and the note menu: what a row shows, the keys' steps through a list, what a dragged row carries,
// and what each menu item writes, live or deleted, for the note as stored when the item is chosen.
#include "NoteLine.h"
#include "NoteMenu.h"
#include "PageFixture.h"
#include "When.h"

#include <QMenu>
#include <QMimeData>

namespace {
QAction* item(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
        if (action->menu())
            if (QAction* inside = item(*action->menu(), text)) return inside;
    }
    return nullptr;
}

QStringList texts(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return out;
}
} // namespace

class NoteRows : public PageFixture {
protected:
    // The menu of a note as it is stored now.
    std::unique_ptr<QMenu> menuOf(const QString& id) {
        auto menu = std::make_unique<QMenu>();
        NoteMenu::fill(*menu, *app, *library->note(id));
        return menu;
    }
    qsizetype queuedNotes() const {
        qsizetype count = 0;
        for (const auto& entry : store->outbox(10'000))
            count += entry.kind == QLatin1String("note");
        return count;
    }
};

TEST_F(NoteRows, ArrowKeysStepThroughTheList) {
    struct Case {
        qsizetype count;
        std::optional<qsizetype> selected;
        int step;
        std::optional<qsizetype> target;
    };
    const Case cases[] = {
        {0, std::nullopt, 1, std::nullopt},
        {0, 2, -1, std::nullopt}, // nothing to select
        {5, std::nullopt, 1, 0},
        {5, std::nullopt, -1, 4}, // nothing selected: first or last
        {5, 2, 1, 3},
        {5, 2, -1, 1},
        {5, 4, 1, 4},
        {5, 0, -1, 0}, // clamped at the ends
        {5, 9, 1, 0},
        {1, 0, 1, 0}, // a selection no longer listed counts as none
    };
    for (const Case& c : cases)
        EXPECT_EQ(steppedRow(c.count, c.selected, c.step), c.target)
            << c.count << " " << c.selected.value_or(-1) << " " << c.step;
}

TEST_F(NoteRows, WhatARowShows) {
    Note note;
    note.title = QString();
    note.pinned = true;
    note.updatedAt = clock - 120'000;
    NoteLine::Look look = NoteLine::lookOf(note, true, std::nullopt, clock);
    EXPECT_EQ(look.title, "Untitled");
    EXPECT_TRUE(look.untitled);
    EXPECT_TRUE(look.pinned);
    EXPECT_TRUE(look.selected);
    EXPECT_EQ(look.trailing, When::ago(note.updatedAt, clock));
    note.title = QStringLiteral("Plan");
    look = NoteLine::lookOf(note, false, QStringLiteral("3 days left"), clock);
    EXPECT_EQ(look.title, "Plan");
    EXPECT_FALSE(look.untitled);
    EXPECT_EQ(look.trailing, "3 days left");

    // A dragged row carries its note's id as plain text.
    NoteListModel model;
    const Note a = titled("A");
    model.setNotes({a});
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(0)}));
    EXPECT_EQ(data->text(), a.id);
    EXPECT_TRUE(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);
}

TEST_F(NoteRows, LiveMenuListsTheFolderTreeIndented) {
    const Note loose = titled("Loose");
    auto bare = menuOf(loose.id);
    EXPECT_EQ(texts(*bare), (QStringList{"Open", "Pin", "Move to", "--", "Delete"}));
    QMenu* move = item(*bare, "Move to")->menu();
    ASSERT_TRUE(move);
    EXPECT_EQ(texts(*move), QStringList{"No folder"}); // no divider without folders

    const Folder top = *library->newFolder("Top", std::nullopt);
    const Folder mid = *library->newFolder("Mid", top.id);
    library->newFolder(QString(), mid.id);
    library->newFolder("Second", std::nullopt);
    library->togglePin(loose.id);
    auto menu = menuOf(loose.id);
    EXPECT_EQ(texts(*menu), (QStringList{"Open", "Unpin", "Move to", "--", "Delete"}));
    EXPECT_EQ(texts(*item(*menu, "Move to")->menu()),
              (QStringList{"No folder", "--", "Top", "   Mid", "      Untitled folder", "Second"}));

    item(*menu, "Open")->trigger();
    EXPECT_EQ(app->router().route(), Route::note(loose.id));
    item(*menu, "Unpin")->trigger();
    EXPECT_FALSE(library->note(loose.id)->pinned);
}

TEST_F(NoteRows, MoveWritesOnlyAChange) {
    const Folder work = *library->newFolder("Work", std::nullopt);
    const Note there = titled("There", work.id);
    const Note loose = titled("Loose");
    clock += 5000;
    const qsizetype queued = queuedNotes();
    const int before = writes;

    // Already there, or no folder for a note without one: no new time, no outbox entry, no reload.
    item(*menuOf(there.id), "Work")->trigger();
    item(*menuOf(loose.id), "No folder")->trigger();
    EXPECT_EQ(writes, before);
    EXPECT_EQ(queuedNotes(), queued);
    EXPECT_EQ(library->note(there.id)->updatedAt, there.updatedAt);

    item(*menuOf(loose.id), "Work")->trigger();
    EXPECT_EQ(library->note(loose.id)->folderId, work.id);
    EXPECT_EQ(library->note(loose.id)->updatedAt, clock);
    EXPECT_EQ(writes, before + 1);
    EXPECT_EQ(queuedNotes(), queued + 1);
    item(*menuOf(there.id), "No folder")->trigger();
    EXPECT_EQ(library->note(there.id)->folderId, std::nullopt);
}

TEST_F(NoteRows, DeleteAndTheDeletedNotesMenu) {
    const Folder work = *library->newFolder("Work", std::nullopt);
    const Note note = titled("Plan", work.id);
    app->router().go(Route::note(note.id));
    item(*menuOf(note.id), "Delete")->trigger();
    EXPECT_TRUE(library->note(note.id)->deletedAt);
    EXPECT_EQ(app->toastText(), "Moved to Recently deleted");
    EXPECT_NE(app->router().route(), Route::note(note.id));

    auto deleted = menuOf(note.id);
    EXPECT_EQ(texts(*deleted), (QStringList{"Put Back", "Delete for Good"}));
    item(*deleted, "Put Back")->trigger();
    EXPECT_FALSE(library->note(note.id)->deletedAt);
    EXPECT_EQ(library->note(note.id)->folderId, work.id); // back in its old folder

    // A menu shown while the note was deleted, chosen after a sync put it back: nothing is destroyed.
    library->setDeleted(note.id, clock);
    auto stale = menuOf(note.id);
    library->restoreNote(note.id);
    item(*stale, "Delete for Good")->trigger();
    ASSERT_TRUE(library->note(note.id));

    library->setDeleted(note.id, clock);
    item(*menuOf(note.id), "Delete for Good")->trigger();
    EXPECT_FALSE(library->note(note.id));
    EXPECT_EQ(store->outbox(10'000).constLast().kind, "purgeNote");
}
