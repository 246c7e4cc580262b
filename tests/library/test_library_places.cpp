// The top of the library (every live note and folder that nothing live holds is reachable from there), note
// counts, moving several notes in one write, and purges that spare notes no longer in the trash.
#include "LibraryFixture.h"

#include <QSignalSpy>

using LibraryPlaces = LibraryFixture;

TEST_F(LibraryPlaces, RootListsEveryLiveNoteNoLiveFolderHolds) {
    const Folder live = *library->newFolder(QStringLiteral("Live"), std::nullopt);
    const Folder gone = *library->newFolder(QStringLiteral("Gone"), std::nullopt);
    library->trash(gone.id);

    struct Case {
        const char* name;
        std::optional<QString> folder;
        bool deleted;
        bool atRoot;
        bool inAll;
    };
    const Case cases[] = {
        {"no folder", std::nullopt, false, true, true},
        {"live folder", live.id, false, false, true},
        {"soft-deleted folder", gone.id, false, true, false},
        {"unknown folder", QStringLiteral("no-such-folder"), false, true, true},
        {"in the trash, no folder", std::nullopt, true, false, false},
        {"in the trash, deleted folder", gone.id, true, false, false},
    };
    QHash<QString, const Case*> made;
    for (const Case& c : cases) {
        Note n = *library->newNote(std::nullopt, QString::fromUtf8(c.name));
        n.folderId = c.folder;
        if (c.deleted) n.deletedAt = clock;
        store->put(n, std::nullopt, std::nullopt, false);
        made.insert(n.id, &c);
    }
    library->reload(false);

    const QStringList root = ids(library->notes(Place::root(), {}, NoteSort::edited));
    const QStringList all = ids(library->notes(Place::all(), {}, NoteSort::edited));
    qsizetype live_ = 0;
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        EXPECT_EQ(root.contains(it.key()), it.value()->atRoot) << it.value()->name;
        EXPECT_EQ(all.contains(it.key()), it.value()->inAll) << it.value()->name;
        live_ += !it.value()->deleted;
    }
    EXPECT_EQ(library->noteCount(Place::root()), root.size());
    EXPECT_EQ(library->noteCount(Place::all()), all.size());
    EXPECT_EQ(library->liveNoteCount(), live_); // the count line's figure: every live note
    EXPECT_EQ(library->noteCount(Place::trash()), 2);
    EXPECT_EQ(library->noteCount(Place::folder(gone.id)), 1);
    EXPECT_EQ(library->noteCount(Place::folder(QStringLiteral("nowhere"))), 0);

    // The root follows a folder put back (its notes leave the root) without any note changing.
    Folder back = *library->folder(gone.id);
    back.deletedAt.reset();
    store->put(back, std::nullopt, false);
    library->reload(false);
    EXPECT_EQ(library->noteCount(Place::root()), 2);
}

TEST_F(LibraryPlaces, FoldersUnderDeletedOrUnknownParentsStandAtTheTop) {
    const Folder top_ = *library->newFolder(QStringLiteral("Top"), std::nullopt);
    const Folder gone = *library->newFolder(QStringLiteral("Gone"), std::nullopt);
    const Folder underGone = *library->newFolder(QStringLiteral("Under gone"), gone.id);
    const Folder deeper = *library->newFolder(QStringLiteral("Deeper"), underGone.id);
    const Folder underTop = *library->newFolder(QStringLiteral("Under top"), top_.id);
    Folder stray = *library->newFolder(QStringLiteral("Stray"), std::nullopt);
    stray.parentId = QStringLiteral("no-such-folder");
    store->put(stray, std::nullopt, false);
    library->reload(false);
    library->trash(gone.id);

    QStringList top = listed(library->children(std::nullopt), &Folder::name);
    top.sort();
    EXPECT_EQ(top, (QStringList{"Stray", "Top", "Under gone"}));
    // The deleted folder's own page still lists its live children.
    EXPECT_EQ(listed(library->children(gone.id), &Folder::name), QStringList{"Under gone"});
    QStringList tree;
    for (const FolderTreeItem& item : library->folderTree())
        tree << QStringLiteral("%1%2").arg(QString(item.depth * 2, ' '), item.folder.name);
    EXPECT_EQ(tree.size(), 5) << tree.join('|').toStdString();
    EXPECT_EQ(tree.indexOf("  Under top"), tree.indexOf("Top") + 1);
    EXPECT_EQ(tree.indexOf("  Deeper"), tree.indexOf("Under gone") + 1);
    EXPECT_NE(tree.indexOf("Stray"), -1);
    EXPECT_EQ(underTop.parentId, top_.id);
    EXPECT_EQ(deeper.parentId, underGone.id);
}

TEST_F(LibraryPlaces, MoveWritesOnlyNotesThatMoveInOneWrite) {
    const Folder work = *library->newFolder(QStringLiteral("Work"), std::nullopt);
    const Note there = *library->newNote(work.id, QStringLiteral("There"));
    QList<Note> loose;
    for (int i = 0; i < 3; ++i)
        loose.append(*library->newNote(std::nullopt, QString::number(i)));
    library->setDeleted(loose[2].id, clock);
    settle();
    clock += 5000;
    QSignalSpy versions(library.get(), &Library::versionChanged);
    hooks = 0;

    // Already there, unknown or both: nothing written, nothing read back.
    EXPECT_EQ(library->moveNotes({there.id}, work.id), SaveOutcome::nothingToWrite);
    EXPECT_EQ(library->moveNotes({QStringLiteral("nope")}, work.id), SaveOutcome::noSuchRecord);
    EXPECT_EQ(library->moveNotes({}, work.id), SaveOutcome::noSuchRecord);
    EXPECT_EQ(library->moveNotes({loose[0].id}, std::nullopt), SaveOutcome::nothingToWrite);
    EXPECT_EQ(library->note(there.id)->updatedAt, there.updatedAt);
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(hooks, 0);
    EXPECT_EQ(versions.count(), 0);

    // A drop of several (one of them deleted, one already there, one unknown, one named twice): one write.
    EXPECT_EQ(
        library->moveNotes(
            {loose[0].id, there.id, QStringLiteral("nope"), loose[1].id, loose[2].id, loose[0].id}, work.id),
        SaveOutcome::wrote);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(versions.count(), 1);
    EXPECT_EQ(queued(), (QStringList{"note", "note", "note"}));
    for (const Note& n : loose) {
        EXPECT_EQ(library->note(n.id)->folderId, work.id);
        EXPECT_EQ(library->note(n.id)->updatedAt, clock);
    }
    EXPECT_EQ(library->note(loose[2].id)->deletedAt, start); // still in the trash
    EXPECT_EQ(library->noteCount(Place::folder(work.id)), 3);

    // And out of any folder.
    EXPECT_EQ(library->moveNotes({there.id}, std::nullopt), SaveOutcome::wrote);
    EXPECT_EQ(library->note(there.id)->folderId, std::nullopt);

    // A sync renamed a note and its report has not reached the mirror yet: the move keeps the new title.
    Note renamed = *store->note(loose[0].id);
    renamed.title = QStringLiteral("Renamed elsewhere");
    store->put(renamed, QStringLiteral("server"), 1, false);
    EXPECT_EQ(library->moveNotes({loose[0].id}, std::nullopt), SaveOutcome::wrote);
    EXPECT_EQ(library->note(loose[0].id)->title, "Renamed elsewhere");
    EXPECT_EQ(library->note(loose[0].id)->folderId, std::nullopt);
    expectMirrorsMatchStore();
}

TEST_F(LibraryPlaces, PurgesSpareNotesNoLongerInTheTrash) {
    const Note live = *library->newNote(std::nullopt, QStringLiteral("Live"));
    const Note doomed = *library->newNote(std::nullopt, QStringLiteral("Doomed"));
    const Note putBack = *library->newNote(std::nullopt, QStringLiteral("Put back"));
    const Note later = *library->newNote(std::nullopt, QStringLiteral("Later"));
    for (const Note& n : {doomed, putBack})
        library->setDeleted(n.id, clock);
    settle();

    // A live note is never purged, and an unknown id is nothing.
    EXPECT_EQ(library->purgeNote(live.id), SaveOutcome::nothingToWrite);
    EXPECT_EQ(library->purgeNote(QStringLiteral("nope")), SaveOutcome::noSuchRecord);
    EXPECT_TRUE(library->note(live.id));
    EXPECT_TRUE(queued().isEmpty());

    // The trash as the user saw it when arming "Delete all": one of its notes is put back by a sync before
    // the click, and another note arrives in the trash after it.
    const QStringList armed = ids(library->notes(Place::trash(), {}, NoteSort::edited));
    Note restored = *library->note(putBack.id);
    restored.deletedAt.reset();
    store->put(restored, QStringLiteral("server"), 1, false);
    library->reload(false);
    library->setDeleted(later.id, clock);
    settle();
    hooks = 0;

    EXPECT_EQ(library->purgeDeleted(armed), SaveOutcome::wrote);
    EXPECT_FALSE(library->note(doomed.id));
    EXPECT_TRUE(library->note(putBack.id));
    EXPECT_TRUE(library->note(later.id));
    EXPECT_EQ(queued(), QStringList{"purgeNote"});
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(library->purgeDeleted(armed), SaveOutcome::nothingToWrite);

    EXPECT_EQ(library->purgeNote(later.id), SaveOutcome::wrote);
    EXPECT_FALSE(library->note(later.id));

    // A sync on its worker put a note back and its report has not reached the mirror yet.
    library->setDeleted(putBack.id, clock);
    Note pulled = *library->note(putBack.id);
    pulled.deletedAt.reset();
    store->put(pulled, QStringLiteral("server"), 2, false);
    EXPECT_TRUE(library->note(putBack.id)->deletedAt);
    EXPECT_EQ(library->purgeNote(putBack.id), SaveOutcome::nothingToWrite);
    EXPECT_TRUE(store->note(putBack.id));
    library->reload(false);
    expectMirrorsMatchStore();

    // The 30-day sweep checks as stored too: of two notes overdue in the mirror, a sync has put one back
    // and deleted the other anew; only a third, overdue as stored as well, goes.
    const Note overdue = *library->newNote(std::nullopt, QStringLiteral("Overdue"));
    const Note anew = *library->newNote(std::nullopt, QStringLiteral("Deleted anew"));
    for (const Note& n : {putBack, overdue, anew})
        library->setDeleted(n.id, clock);
    settle();
    clock += 31 * 86'400'000.0;
    Note back = *library->note(putBack.id);
    back.deletedAt.reset();
    store->put(back, QStringLiteral("server"), 3, false);
    Note again = *library->note(anew.id);
    again.deletedAt = clock;
    store->put(again, QStringLiteral("server"), 1, false);
    EXPECT_EQ(library->sweepTrash(), SaveOutcome::wrote);
    EXPECT_FALSE(store->note(overdue.id));
    EXPECT_TRUE(store->note(putBack.id));
    EXPECT_TRUE(store->note(anew.id));
    library->reload(false);
    expectMirrorsMatchStore();
}
