/*
 * Drives the app object through preferences, toasts, the refresh of an open note, actions started
 * from any page, and Markdown in and out, checking what is shown, what is stored and which page is
 * open. The fixture supplies the app with its library and store, and stands in for the file
 * dialogs and the pasteboard: a test sets chosenFiles or saveTarget before the call and reads
 * prompts, proposedNames or pasteboard after it. Calling makeApp() again acts as a restart over
 * the same preferences, which separates stored settings from those of the window. Tests that write
 * to the store directly must clear the outbox or reload the library themselves before asking the
 * app.
 */
#include "AppFixture.h"
#include "Markdown.h"
#include "RawDatabase.h"
#include "WriteFailure.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Takes bytes, not text, so a test can write a file that is not valid UTF-8. The QFile closes as
// the function returns, so the content is on disk before the app reads it.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The timer is found by its object name, so renaming it in the app makes this return null.
QTimer* toastTimer(AppState& app) {
    return app.findChild<QTimer*>("toastTask");
}

// Fires the pending dismissal now.
void fire(QTimer* timer) {
    // Restarting with zero replaces a wait of several seconds. A single-shot timer goes inactive
    // as it fires, and the condition is tested between passes of the event loop, so the dismissal
    // has run by the time the wait ends. The interval is left at zero.
    timer->start(0);
    ASSERT_TRUE(QTest::qWaitFor([timer] { return !timer->isActive(); }));
}

} // namespace

// ---- Preferences

TEST(AppStateLanguage, SystemDefaultIsArabicOnlyWhenTheFirstPreferredLanguageIs) {
    // Only the first entry decides: English followed by Arabic is English. The language part must
    // be exactly "ar", before a hyphen or an underscore, so "arn-CL" does not match although it
    // starts with the same letters. An empty list gives English.
    const struct {
        QStringList preferred;
        Lang lang;
    } cases[] = {
        {{"ar-EG", "en-US"}, Lang::ar},
        {{"ar"}, Lang::ar},
        {{"ar_SA"}, Lang::ar},
        {{"en-US", "ar"}, Lang::en},
        {{}, Lang::en},
        {{"arn-CL"}, Lang::en},
        {{"fr"}, Lang::en},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppState::systemLanguage(c.preferred), c.lang) << c.preferred.join(",").toStdString();
}

using AppStatePreferences = AppFixture;

TEST_F(AppStatePreferences, StoredValuesAreReadAndUnexpectedOnesFallBackWithoutBeingRewritten) {
    {
        // The block ends the QSettings object, which writes out its values, before the app is made
        // and reads them.
        QSettings settings = preferences();
        settings.setValue("theme", "dusk");
        settings.setValue("lang", "ar");
        settings.setValue("sort", "yours");
        settings.setValue("marginHidden", true);
    }
    makeApp();
    EXPECT_EQ(app->themeChoice(), ThemeID::dusk);
    EXPECT_EQ(app->lang(), Lang::ar);
    // The language of the strings is global and kept apart from the app's own, so the app has to
    // set it on start as well.
    EXPECT_EQ(Strings::current(), Lang::ar);
    EXPECT_EQ(app->sort(), NoteSort::yours);
    EXPECT_TRUE(app->marginHidden());

    {
        QSettings settings = preferences();
        // Matching is exact: a capital letter here and a trailing space in the sort below are
        // enough to be refused.
        settings.setValue("theme", "Dusk");
        settings.setValue("lang", "fr");
        settings.setValue("sort", "edited ");
        settings.remove("marginHidden");
    }
    makeApp();
    EXPECT_EQ(app->themeChoice(), std::nullopt);
    // Worked out from the machine's own languages, since the test may run on a desktop set to
    // Arabic.
    EXPECT_EQ(app->lang(), AppState::systemLanguage(QLocale::system().uiLanguages()));
    EXPECT_EQ(app->sort(), NoteSort::edited);
    EXPECT_FALSE(app->marginHidden());
    // Falling back changes what the app uses, not what is stored.
    EXPECT_EQ(preferences().value("lang").toString(), "fr");
    EXPECT_EQ(preferences().value("theme").toString(), "Dusk");
}

TEST_F(AppStatePreferences, EveryAssignmentIsStoredButOnlyChangesNotify) {
    // The spy watches this app object, so the counts are read before makeApp() runs further down.
    QSignalSpy changed(app.get(), &AppState::changed);

    app->setThemeChoice(ThemeID::ink);
    app->setThemeChoice(ThemeID::ink);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preferences().value("theme").toString(), "ink");

    // Assigning the same value again still writes it (here over a value changed behind its back).
    preferences().setValue("sort", "junk");
    // "edited" is already the sort in memory, so no signal is sent, yet the junk in the store is
    // overwritten.
    app->setSort(NoteSort::edited);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preferences().value("sort").toString(), "edited");

    app->setLang(Lang::ar);
    EXPECT_EQ(Strings::current(), Lang::ar);
    app->setLang(Lang::en);
    EXPECT_EQ(Strings::current(), Lang::en);
    EXPECT_EQ(preferences().value("lang").toString(), "en");

    app->toggleMargin();
    EXPECT_TRUE(app->marginHidden());
    // One signal for the theme, two for the language going to Arabic and back, one for the margin.
    // The repeated theme and the unchanged sort add none.
    EXPECT_EQ(changed.count(), 4);

    // Back to following the desktop removes the key; a restart follows the desktop.
    app->setThemeChoice(std::nullopt);
    EXPECT_FALSE(preferences().contains("theme"));
    makeApp();
    EXPECT_EQ(app->themeChoice(), std::nullopt);
    EXPECT_EQ(app->lang(), Lang::en);
    EXPECT_TRUE(app->marginHidden());
}

TEST_F(AppStatePreferences, WindowStateIsNotStored) {
    app->setPaletteOpen(true);
    app->setDaloOpen(true);
    app->setSystemDark(true);
    // A new app over the same preferences: whatever is still set afterwards must have been stored.
    makeApp();
    EXPECT_FALSE(app->paletteOpen());
    EXPECT_FALSE(app->daloOpen());
    EXPECT_FALSE(app->systemDark());
}

// ---- Toasts

using AppStateToast = AppFixture;

TEST_F(AppStateToast, StaysLongerWithUndoAndTheNewestReplacesTheShownOne) {
    QTimer* timer = toastTimer(*app);
    ASSERT_NE(timer, nullptr);
    int undone = 0;

    app->toast("Card deleted", [&undone] { ++undone; });
    EXPECT_EQ(app->toastText(), "Card deleted");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 6000);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer); // a coarse one may end it 5% early

    // The second toast drops the first's undo and gets its own full time.
    app->toast("Copied as Markdown");
    EXPECT_EQ(app->toastText(), "Copied as Markdown");
    EXPECT_FALSE(app->undoAction());
    EXPECT_EQ(timer->interval(), 3200);
    // Close to the full 3200 ms, so the timer was started afresh and did not run on from the first
    // toast. The 200 ms of slack allow for a slow machine.
    EXPECT_GT(timer->remainingTime(), 3000);

    fire(timer);
    EXPECT_EQ(app->toastText(), std::nullopt);
    EXPECT_FALSE(app->undoAction());
    // Running out is not an undo: neither the replaced action nor the dismissal may call it.
    EXPECT_EQ(undone, 0);
}

TEST_F(AppStateToast, DismissHidesAtOnceAndCancelsTheDismissal) {
    app->toast("Exported");
    app->dismissToast();
    EXPECT_EQ(app->toastText(), std::nullopt);
    EXPECT_FALSE(toastTimer(*app)->isActive());
    app->dismissToast(); // nothing shown: nothing visible changes
    EXPECT_EQ(app->toastText(), std::nullopt);
}

// ---- Refreshing the open note after a sync

class AppStateRefresh : public AppFixture {
protected:
    // Ends with the editor and the store in agreement, the note open and nothing queued. Each test
    // then disturbs one of these, so a reload or its absence has a single cause. The outbox is
    // cleared because making and saving the note queue changes, and a queued body holds a refresh
    // back.
    void SetUp() override {
        AppFixture::SetUp();
        id = library->newNote(std::nullopt, "Plan")->id;
        library->save(id, "Plan", *JSON::parse(bodyText));
        clearOutbox();
        app->router().go(Route::note(id));
        // Read back from the store instead of using bodyText, so both sides hold the same string
        // whatever form the save gave it.
        app->editor().setLoadedJSON(store->body(id)->json);
    }

    void clearOutbox() {
        // Marks the queued entries as sent, as though a sync had pushed them. The numbers are
        // gathered first, and one call takes them all.
        QList<qint64> seqs;
        for (const auto& entry : store->outbox(1000))
            seqs << entry.seq;
        store->sent(seqs);
    }

    // Whether refreshOpenNote asked the editor to load again.
    bool reloads() {
        // The epoch has to rise by exactly one, so a double reload fails too. Each call performs a
        // real refresh and is not a mere question.
        const int before = app->editor().epoch();
        app->refreshOpenNote();
        return app->editor().epoch() == before + 1;
    }

    const QString bodyText =
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]})";
    const QString serverText =
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]})";
    QString id;
};

TEST_F(AppStateRefresh, ReloadsOnlyWhenTheStoredBodyChangedUnderAnIdleEditor) {
    EXPECT_FALSE(reloads()); // nothing new arrived

    // From here the store differs from what the editor loaded, so the two refusals that follow
    // come from the status and the page alone.
    store->adopt(id, serverText, 2);
    app->editor().setStatus(EditorLink::Status::saving);
    EXPECT_FALSE(reloads()); // the user is typing

    app->editor().setStatus(EditorLink::Status::saved);
    app->router().go(Route::home());
    EXPECT_FALSE(reloads()); // another page is shown

    app->router().go(Route::note(id));
    EXPECT_TRUE(reloads());

    // An editor that has loaded nothing counts as different from a stored body.
    app->editor().setLoadedJSON(std::nullopt);
    EXPECT_TRUE(reloads()); // the editor had loaded no body
}

TEST_F(AppStateRefresh, LeavesTheEditorAloneWhileItsContentIsQueuedOrWithoutABody) {
    store->adopt(id, serverText, 2);
    library->save(id, "Plan", *JSON::parse(R"({"type":"doc","content":[{"type":"paragraph"}]})"));
    // Makes sure the body really waits in the outbox; otherwise the refusal below could have
    // another reason.
    ASSERT_TRUE(store->hasPending("content", id));
    EXPECT_FALSE(reloads());

    // A note that was made but never saved has no body. The outbox is cleared next, so that a
    // queued change is not what stops the reload.
    const QString bodiless = library->newNote(std::nullopt, "")->id;
    clearOutbox();
    app->router().go(Route::note(bodiless));
    app->editor().setLoadedJSON(std::nullopt);
    ASSERT_FALSE(store->body(bodiless));
    EXPECT_FALSE(reloads());
}

// A new title from a sync reloads under the same conditions as a new body, so the next save keeps it.
TEST_F(AppStateRefresh, ReloadsForANewTitleOrBodyOnlyWhenNothingWaits) {
    struct Case {
        const char* name;
        bool newTitle;
        bool newBody;
        EditorLink::Status status;
        bool queued;
        bool elsewhere;
        bool reloads;
    };
    using S = EditorLink::Status;
    // A reload needs a new title or body, the status `saved`, no queued body and the note still on
    // screen. The last four rows each take one of these away, `saving` and `failed` both standing
    // for an editor whose own text is not stored yet.
    const Case cases[] = {
        {"nothing new", false, false, S::saved, false, false, false},
        {"a new body", false, true, S::saved, false, false, true},
        {"a new title", true, false, S::saved, false, false, true},
        {"both", true, true, S::saved, false, false, true},
        {"a new title while typing", true, false, S::saving, false, false, false},
        {"a new title over a refused save", true, false, S::failed, false, false, false},
        {"a new title with the body queued", true, false, S::saved, true, false, false},
        {"a new title on another page", true, false, S::saved, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString note = library->newNote(std::nullopt, "Old")->id;
        library->save(note, "Old", *JSON::parse(bodyText));
        // Cleared before the case is set up, or the saves just made would count as queued in every
        // row.
        clearOutbox();
        app->router().go(Route::note(note));
        app->editor().setLoadedJSON(store->body(note)->json);
        app->editor().setLoadedTitle(QString("Old"));
        app->editor().setStatus(c.status);
        // The title stays "Old" and the body changes, so this row queues content while the new
        // title arrives separately.
        if (c.queued) library->save(note, "Old", *JSON::parse(R"({"type":"doc","content":[]})"));
        if (c.newTitle) {
            // The new title goes straight to the store, as a sync would bring it, while the editor
            // still remembers "Old".
            Note renamed = *library->note(note);
            renamed.title = "New";
            ASSERT_TRUE(store->put(renamed, std::nullopt, std::nullopt, false));
        }
        if (c.newBody) {
            ASSERT_TRUE(store->adopt(note, serverText, 3));
        }
        // The store was written past the library, so the library reads it again before the app is
        // asked.
        library->reload(false);
        if (c.elsewhere) app->router().go(Route::home());
        EXPECT_EQ(reloads(), c.reloads);
        // The cases share one editor, so a status of `saving` or `failed` must not reach into the
        // next one.
        app->editor().setStatus(S::saved);
    }
}

// ---- Notes and folders made from anywhere

using AppStateActions = AppFixture;

TEST_F(AppStateActions, NewNoteLandsInTheFolderOfThePageShownAndOpens) {
    const QString f = library->newFolder("F", std::nullopt)->id;
    const QString g = library->newFolder("G", std::nullopt)->id;
    const QString inF = library->newNote(f, "in F")->id;
    const QString top = library->newNote(std::nullopt, "top")->id;

    // Each row has the page shown, the folder handed over and the folder expected. A library page
    // gives its own folder and a note's page gives the note's folder. A note that no longer exists
    // gives the top level, and a folder handed over wins over the page: on a note in F, G is used.
    const struct {
        Route route;
        std::optional<QString> given;
        std::optional<QString> folder;
    } cases[] = {
        {Route::library(f), std::nullopt, f},
        {Route::library(), std::nullopt, std::nullopt},
        {Route::note(inF), std::nullopt, f},
        {Route::note(top), std::nullopt, std::nullopt},
        {Route::note("gone"), std::nullopt, std::nullopt},
        {Route::home(), std::nullopt, std::nullopt},
        {Route::cards(), std::nullopt, std::nullopt},
        {Route::note(inF), g, g},
    };
    for (const auto& c : cases) {
        app->router().go(c.route);
        app->newNote(c.given, "Idea");
        // The app opens what it makes, so the route is how the test learns the new note's id.
        const Route shown = app->router().route();
        ASSERT_EQ(shown.kind(), Route::Kind::note);
        const std::optional<Note> made = library->note(shown.id());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->folderId, c.folder);
        EXPECT_EQ(made->title, "Idea");
        app->router().go(Route::home());
    }
}

TEST_F(AppStateActions, NewFolderGoesUnderTheLibraryPageOnlyAndIsNamedInTheInterfaceLanguage) {
    const QString f = library->newFolder("F", std::nullopt)->id;
    const QString inF = library->newNote(f, "in F")->id;

    app->router().go(Route::library(f));
    app->newFolderFromAnywhere();
    std::optional<Folder> made = library->folder(app->router().route().id());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parentId, f);
    EXPECT_EQ(made->name, "New folder");

    app->setLang(Lang::ar);
    // The page of a note inside F does not count here: the folder lands at the top level, whereas
    // a new note would have gone into F.
    app->router().go(Route::note(inF));
    app->newFolderFromAnywhere();
    EXPECT_EQ(app->router().route().kind(), Route::Kind::library);
    made = library->folder(app->router().route().id());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parentId, std::nullopt);
    EXPECT_EQ(made->name, Strings::text("New folder", Lang::ar));
}

TEST_F(AppStateActions, TrashLeavesTheNoteWithAnUndoThatPutsItBack) {
    // A fixed time in milliseconds lets the test compare deletedAt exactly.
    Clock::setSource([] { return 1'700'000'000'000.0; });
    const QString id = library->newNote(std::nullopt, "Doomed")->id;
    // Home comes before the note in the history and is where the app must be once the note is
    // gone.
    app->router().go(Route::home());
    app->router().go(Route::note(id));

    app->trash(id);
    EXPECT_EQ(library->note(id)->deletedAt, 1'700'000'000'000.0);
    EXPECT_EQ(app->router().route(), Route::home());
    EXPECT_EQ(app->toastText(), "Moved to Recently deleted");
    EXPECT_EQ(toastTimer(*app)->interval(), 6000);

    // The first pair of brackets fetches the action, the second runs it.
    app->undoAction()();
    app->dismissToast();
    EXPECT_EQ(library->note(id)->deletedAt, std::nullopt);

    // Without the undo the note stays deleted once the toast is gone.
    app->trash(id);
    // This second toast holds an undo as well; letting it run out must leave the deletion in
    // place.
    fire(toastTimer(*app));
    EXPECT_TRUE(library->note(id)->deletedAt);
}

TEST_F(AppStateActions, AChangeTheLibraryCouldNotStoreIsToldAndNeverShownAsDone) {
    const QString id = library->newNote(std::nullopt, "Kept")->id;
    app->router().go(Route::note(id));
    // A second connection to the app's own database file adds a trigger that fails each insert
    // into the outbox. It comes after the note is made, since that insert would fail too. The text
    // it raises is the one SQLite gives for a full disk, which the app turns into a sentence of
    // its own.
    RawDatabase raw(dir.filePath("library.sqlite"));
    ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON outbox "
                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));

    // The note stays where it is, open, with no undo to offer.
    app->trash(id);
    EXPECT_EQ(app->toastText(), "Velna could not save this change. The disk is full.");
    EXPECT_FALSE(app->undoAction());
    EXPECT_EQ(app->router().route(), Route::note(id));
    // The note's row and its outbox entry are stored together or not at all, so the refused entry
    // also keeps the deletion from being stored.
    EXPECT_FALSE(library->note(id)->deletedAt);

    // A note or folder that was not made is not opened.
    app->dismissToast();
    app->setLang(Lang::ar);
    app->newNote(std::nullopt, "Lost");
    app->newFolderFromAnywhere();
    EXPECT_EQ(app->router().route(), Route::note(id));
    // Still just "Kept": "Lost" was never added, not even in memory.
    EXPECT_EQ(library->notes().size(), 1);
    // The sentence and the reason are translated separately, then the reason takes the place of
    // %@.
    EXPECT_EQ(app->toastText(), Strings::text("Velna could not save this change. %@", Lang::ar,
                                              {Strings::text("The disk is full.", Lang::ar)}));

    // Reasons a user does not meet are shown as the store gives them.
    EXPECT_EQ(writeFailureText("constraint failed", Lang::en),
              "Velna could not save this change. constraint failed");
}

TEST_F(AppStateActions, TrashOfAnUnknownNoteShowsNothing) {
    // An unchanged version shows that the library was not written to, which the missing toast
    // alone would not prove.
    const qint64 version = library->version();
    app->trash("no-such-note");
    EXPECT_EQ(app->toastText(), std::nullopt);
    EXPECT_EQ(library->version(), version);
}

// ---- Markdown in and out

using AppStateMarkdown = AppFixture;

TEST_F(AppStateMarkdown, ImportMakesANotePerReadableFileAndSkipsTheRest) {
    const QString f = library->newFolder("F", std::nullopt)->id;
    // Two files are not valid UTF-8: in "latin1.md" the byte e9 is followed by a space, and
    // "cut.md" ends on the first byte of a two-byte character. Both are skipped whole, without
    // spoiling the other two.
    chosenFiles = {
        writeFile(dir, "plan.md", "# Plan\n\nFirst step\n"),
        writeFile(dir, "latin1.md", "caf\xe9 au lait\n"),
        writeFile(dir, "notes.md", "just text\n"),
        writeFile(dir, "cut.md", "ends mid character \xd8"),
    };
    app->router().go(Route::library(f));

    app->importFiles();
    EXPECT_EQ(prompts, QStringList{"Import"});
    QList<Note> made = library->notes(Place::folder(f), {}, NoteSort::title);
    ASSERT_EQ(made.size(), 2);
    // A file without a heading takes its name as the title, less the ending; "plan.md" takes its
    // heading instead, hence the capital. "notes" sorts before "Plan", so case does not count in
    // the order.
    EXPECT_EQ(made[0].title, "notes");
    EXPECT_EQ(made[1].title, "Plan");
    EXPECT_TRUE(made[1].searchText.toString().contains("first step", Qt::CaseInsensitive));
    // Counts the notes made, not the four files chosen.
    EXPECT_EQ(app->toastText(), "2 notes imported");
    EXPECT_FALSE(app->undoAction());
    EXPECT_EQ(app->router().route(), Route::library(f)); // several notes: none is opened
}

TEST_F(AppStateMarkdown, ImportOfOneFileOpensItAndCancelWritesNothing) {
    // No files chosen is what a cancelled dialog gives: no note and no message.
    chosenFiles = {};
    const qint64 version = library->version();
    app->importFiles();
    EXPECT_EQ(library->version(), version);
    EXPECT_EQ(app->toastText(), std::nullopt);

    app->setLang(Lang::ar);
    chosenFiles = {writeFile(dir, "only.markdown", "# Only\n")};
    app->importFiles();
    EXPECT_EQ(prompts.last(), Strings::text("Import", Lang::ar));
    EXPECT_EQ(app->toastText(), Strings::text("1 note imported", Lang::ar));
    ASSERT_EQ(app->router().route().kind(), Route::Kind::note);
    EXPECT_EQ(library->note(app->router().route().id())->title, "Only");
    EXPECT_EQ(library->note(app->router().route().id())->folderId, std::nullopt);

    // ff cannot occur in UTF-8, so the only file is skipped. Unlike a cancelled dialog this still
    // brings a message, and zero takes the plural form.
    chosenFiles = {writeFile(dir, "bad.md", "\xff\xfe")};
    app->importFiles();
    EXPECT_EQ(app->toastText(), Strings::text("%d notes imported", Lang::ar, {0}));
}

TEST_F(AppStateMarkdown, ExportProposesASafeNameAndWritesTheNote) {
    const QString id = library->newNote(std::nullopt, "a/b")->id;
    library->save(
        id, "a/b",
        *JSON::parse(
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"hello"}]}]})"));

    saveTarget = std::nullopt; // cancelled
    app->exportNote(id);
    // A slash would split the file name into a folder and a file, so it becomes a hyphen. The name
    // is proposed before the user cancels, so it is recorded although nothing is written.
    EXPECT_EQ(proposedNames, QStringList{"a-b.md"});
    EXPECT_EQ(app->toastText(), std::nullopt);

    saveTarget = dir.filePath("out.md");
    app->exportNote(id);
    QFile written(*saveTarget);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), app->markdown(id));
    // Without this the comparison above would also pass if both texts were empty.
    EXPECT_TRUE(app->markdown(id).contains("hello"));
    EXPECT_EQ(app->toastText(), "Exported");

    // The folder does not exist, so opening the file fails and the message replaces "Exported".
    saveTarget = dir.filePath("missing-folder/out.md");
    app->exportNote(id);
    EXPECT_EQ(app->toastText(), "Velna could not save the file there.");
    EXPECT_FALSE(app->undoAction());

    const QString untitled = library->newNote(std::nullopt, "")->id;
    app->exportNote(untitled);
    app->setLang(Lang::ar);
    app->exportNote("no-such-note");
    // The first three proposals were for "a/b". An empty title gives the word for an untitled note
    // in the current language, and so does an unknown id.
    EXPECT_EQ(proposedNames.mid(3),
              (QStringList{"Untitled.md", Strings::text("Untitled", Lang::ar) + ".md"}));
}

TEST_F(AppStateMarkdown, CopyPutsTheMarkdownOnThePasteboard) {
    const QString id = library->newNote(std::nullopt, "Plan")->id;
    app->copyMarkdown(id);
    // A list of one entry, so the text was copied exactly once.
    EXPECT_EQ(pasteboard, QStringList{app->markdown(id)});
    EXPECT_EQ(app->toastText(), "Copied as Markdown");
    // An unknown note is the Markdown of an empty title and no body.
    EXPECT_EQ(app->markdown("no-such-note"), Markdown::from(QString(), std::nullopt));
}
