/*
 * Checks the screenshot mode at three depths: the sample it seeds into a library, the generated
 * ink and the list of shots as plain values, and finally whole runs. Seeding returns the ids from
 * which the list builds its routes, and also puts the handwriting in the notebook preview. That
 * preview is shared by the whole process, so tests that fill it clear it again. The first run test
 * starts the real program as a child process and judges it by the files it leaves. The last test
 * runs the mode inside the test process, so its environment and settings path must be in place
 * before the application state is created.
 */
#include "Shots.h"

#include "AppState.h"
#include "BuildSettings.h"
#include "LibraryFixture.h"
#include "NotebookModel.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// The order counts: the whole list is compared in sequence, and the list test picks shots by
// position, such as 6 for the wide note, 14 for the first notebook shot and 16 for the deck. A
// shot inserted earlier shifts those indexes.
const QStringList everyShot = {"home-paper",       "home-dusk",       "home-ar-ink",     "library-paper",
                               "folder-sepia",     "note-paper",      "note-wide-oasis", "note-ar-paper",
                               "cards-paper",      "review-midnight", "trash-dune",      "settings-mono",
                               "settings-ar-dusk", "narrow-paper",    "notebook-paper",  "notebook-ink",
                               "deck-paper",       "palette-paper"};

QStringList names(const QList<Shots::Shot>& shots) {
    QStringList out;
    for (const auto& shot : shots)
        out << shot.name;
    return out;
}

// Gives the first note with exactly this title, or null when there is none. Deleted notes are
// searched too, which is how the test reaches "Old draft" and its deletedAt.
const Note* titled(const Library& library, const QString& title) {
    for (const Note& note : library.notes())
        if (note.title == title) return &note;
    return nullptr;
}

} // namespace

class ShotsSeed : public LibraryFixture {
protected:
    // The preview outlives the library of a single test, so handwriting left in it would let a
    // later test pass without its own seeding.
    void TearDown() override {
        NotebookModel::preview().clear();
        LibraryFixture::TearDown();
    }
};

TEST_F(ShotsSeed, WritesTheSampleOnceAndFindsItAgain) {
    const Shots::SampleIds ids = Shots::seed(*library);
    const Library& lib = *library;

    const auto biology = lib.folder(ids.folder);
    ASSERT_TRUE(biology);
    EXPECT_EQ(biology->name, "Biology");
    ASSERT_EQ(lib.liveFolders().size(), 2);
    const QString history = lib.liveFolders()[1].id;
    EXPECT_EQ(lib.liveFolders()[1].name, "History");

    EXPECT_EQ(lib.note(ids.en)->title, "Cell biology, chapter four");
    EXPECT_EQ(lib.note(ids.en)->folderId, ids.folder);
    EXPECT_EQ(lib.note(ids.ar)->title, "علم الخلية");
    EXPECT_EQ(lib.note(ids.ar)->folderId, ids.folder);
    EXPECT_TRUE(lib.note(ids.ar)->pinned);
    EXPECT_EQ(titled(lib, "The causes of the First World War")->folderId, history);
    for (const QString title : {"Exam checklist", "Reading list", "Old draft"})
        EXPECT_EQ(titled(lib, title)->folderId, std::nullopt) << title.toStdString();
    EXPECT_TRUE(titled(lib, "Old draft")->deletedAt);
    EXPECT_EQ(lib.notes(Place::trash(), "", NoteSort::edited).size(), 1);

    // Two questions and a cloze, in the deck named after the note.
    ASSERT_EQ(lib.liveDecks().size(), 1);
    EXPECT_EQ(lib.liveDecks()[0].name, "Cell biology, chapter four");
    EXPECT_EQ(lib.cards(lib.liveDecks()[0].id).size(), 3);

    // The English body carries every block and the web site's link.
    const auto body = store->body(ids.en);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->json.contains(R"("href":"https://)" VELNA_WEB_HOST R"(","title":null)"));
    EXPECT_EQ(JSON::parse(body->json)->operator[]("content")->array()->size(), 15);
    EXPECT_EQ(JSON::parse(store->body(ids.ar)->json)->operator[]("content")->array()->size(), 6);

    // The notebook arrived as if from the server: its body at version 1, nothing queued for it.
    const auto notebook = lib.note(ids.notebook);
    ASSERT_TRUE(notebook);
    EXPECT_EQ(notebook->kind, NoteKind::notebook);
    EXPECT_EQ(notebook->folderId, ids.folder);
    EXPECT_EQ(store->body(ids.notebook)->version, 1);
    EXPECT_TRUE(store->body(ids.notebook)->json.contains(R"("tone":"dark")"));
    EXPECT_FALSE(store->hasPending("note", ids.notebook));
    EXPECT_FALSE(store->hasPending("content", ids.notebook));
    EXPECT_EQ(NotebookModel::preview(), Shots::handwriting());

    // A second run finds the sample and writes nothing.
    NotebookModel::preview().clear();
    const qint64 pending = store->pendingCount();
    const qsizetype notes = lib.notes().size();
    // Together these snapshots catch any write: a queued change, an added note, a new library
    // version or another call counted by the fixture's hooks.
    const qint64 version = lib.version();
    const int hooksBefore = hooks;
    EXPECT_EQ(Shots::seed(*library), ids);
    EXPECT_EQ(store->pendingCount(), pending);
    EXPECT_EQ(lib.notes().size(), notes);
    EXPECT_EQ(lib.version(), version);
    EXPECT_EQ(hooks, hooksBefore);
    // The preview was emptied before the second seeding, so equality here shows that it is
    // refilled even when the sample already exists in the library.
    EXPECT_EQ(NotebookModel::preview(), Shots::handwriting());
}

TEST_F(ShotsSeed, AMissingSampleNoteWritesTheWholeSampleAgain) {
    const Shots::SampleIds first = Shots::seed(*library);
    // Only the title changes, the body being saved back as it was. That is enough for the sample
    // to count as incomplete, so the next seeding makes new notes and two more folders beside the
    // old ones: 2 + 2 = 4.
    library->save(first.ar, "renamed", JSON::parse(store->body(first.ar)->json).value());
    const Shots::SampleIds second = Shots::seed(*library);
    EXPECT_NE(second.en, first.en);
    EXPECT_NE(second.folder, first.folder);
    EXPECT_EQ(library->liveFolders().size(), 4);
}

TEST_F(ShotsSeed, AFoundSampleGivesTheFolderOfTheEnglishNote) {
    const Shots::SampleIds first = Shots::seed(*library);
    Note moved = *library->note(first.en);
    moved.folderId.reset();
    // This goes straight to the store, past the library, so the reload is needed before the
    // library that seeding reads shows the note without a folder.
    store->put(moved, std::nullopt, std::nullopt, false);
    library->reload(false);
    const Shots::SampleIds again = Shots::seed(*library);
    EXPECT_EQ(again.en, first.en);
    EXPECT_EQ(again.folder, ""); // the English note's folder, none here
    EXPECT_EQ(again.notebook, first.notebook);
}

TEST(ShotsInk, TwoPagesOfStrokesAndOneTextBox) {
    const auto ink = Shots::handwriting();
    ASSERT_EQ(ink.size(), 2);
    const QList<InkItem>& first = ink["pg1"];
    ASSERT_EQ(first.size(), 8);
    QStringList ids;
    for (const InkItem& item : first) {
        ids << item.id();
        if (const InkStroke* stroke = item.stroke()) {
            EXPECT_EQ(stroke->l, stroke->c);
            // Points lie flat in the list, six numbers each, so point k starts at k * 6. The
            // fourth number stays 0 and the sixth grows by 8 per point: 0, 8, 16 and so on. These
            // are whole numbers that a float holds exactly, so exact comparison works.
            EXPECT_EQ(stroke->pts.size() % 6, 0);
            for (qsizetype k = 0; k < stroke->count(); ++k) {
                EXPECT_EQ(stroke->pts[k * 6 + 3], 0.0f);
                EXPECT_EQ(stroke->pts[k * 6 + 5], float(8 * k));
            }
        }
    }
    EXPECT_EQ(ids, QStringList({"w0", "w1", "w2", "w3", "w4", "u", "hl", "box"}));
    EXPECT_EQ(first[0].stroke()->count(), 220);
    EXPECT_EQ(first[2].stroke()->color, "@blue");
    EXPECT_EQ(first[3].stroke()->color, "@ink");
    EXPECT_FLOAT_EQ(first[1].stroke()->pts[1], 168.0f); // y of w1's first point: 112 + 56
    EXPECT_FLOAT_EQ(first[0].stroke()->pts[2], 0.35f);
    EXPECT_EQ(first[5].stroke()->count(), 60);
    EXPECT_EQ(first[5].stroke()->c, 10);

    const InkStroke& marker = *first[6].stroke();
    EXPECT_EQ(marker.tool, InkStroke::Tool::highlighter);
    EXPECT_TRUE(marker.multiply);
    EXPECT_DOUBLE_EQ(marker.opacity, 0.38);
    // Two points of six numbers: (60, 168) and (420, 170), each with 0.5 as its third number. The
    // last number of the second point is 8, the same step per point as in the other strokes.
    EXPECT_EQ(marker.pts, QList<float>({60, 168, 0.5f, 0, 0, 0, 420, 170, 0.5f, 0, 0, 8}));

    const InkText& box = *first[7].text();
    EXPECT_EQ(box.c, 12);
    EXPECT_EQ(QRectF(box.x, box.y, box.w, box.h), QRectF(60, 460, 400, 40));
    EXPECT_EQ(box.plain, "Mitochondria: the cell's power plant");

    ASSERT_EQ(ink["pg2"].size(), 1);
    const InkStroke& circle = *ink["pg2"][0].stroke();
    // The circle closes on itself: point 120, the last of 121, returns to point 0. The coordinates
    // are compared with a small tolerance because the end need not round to exactly the same
    // floats.
    ASSERT_EQ(circle.count(), 121);
    EXPECT_NEAR(circle.pts[0], 417, 1e-3);
    EXPECT_NEAR(circle.pts[120 * 6], circle.pts[0], 1e-3);
    EXPECT_NEAR(circle.pts[120 * 6 + 1], circle.pts[1], 1e-3);
}

TEST(ShotsList, TheFilterKeepsNamesThatBeginWithIt) {
    // Made-up ids are enough, since the list puts them into routes without requiring the notes to
    // exist; the library here is empty.
    const Shots::SampleIds ids{"en", "ar", "folder", "book"};
    QTemporaryDir dir;
    Library library(std::make_shared<Store>(dir.filePath("library.sqlite")));

    const QList<Shots::Shot> all = Shots::list(ids, library, std::nullopt);
    EXPECT_EQ(names(all), everyShot);
    EXPECT_EQ(all[16].route, Route::deck("")); // no deck yet
    EXPECT_EQ(all[14].route, Route::note("book"));
    EXPECT_EQ(all[6].size, QSize(1500, 900));
    EXPECT_TRUE(all[3].palette);
    EXPECT_TRUE(all.last().palette);
    EXPECT_EQ(all.last().size, QSize(1180, 760));
    EXPECT_EQ(names(Shots::list(ids, library, QString())), everyShot);

    // The palette shot stays whatever the filter says, so even "Home", which matches nothing
    // because case counts, leaves one shot. The hyphen in "note-" is what keeps the notebook shots
    // out, while "note" lets them in.
    const struct {
        QString only;
        QStringList names;
    } cases[] = {
        {"note-", {"note-paper", "note-wide-oasis", "note-ar-paper", "palette-paper"}},
        {"note",
         {"note-paper", "note-wide-oasis", "note-ar-paper", "notebook-paper", "notebook-ink",
          "palette-paper"}},
        {"notebook", {"notebook-paper", "notebook-ink", "palette-paper"}},
        {"settings-ar", {"settings-ar-dusk", "palette-paper"}},
        {"Home", {"palette-paper"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(Shots::list(ids, library, c.only)), c.names) << c.only.toStdString();

    // The deck is looked up when the list is built, so a list made after this line routes to the
    // new deck where the earlier one had an empty id.
    const Deck deck = *library.newDeck("Biology");
    EXPECT_EQ(Shots::list(ids, library, std::nullopt)[16].route, Route::deck(deck.id));
}

// The real program, headless: it seeds its library, writes every shot at its size and quits.
TEST(ShotsRun, TheProgramWritesEveryShotAndQuits) {
    QTemporaryDir home, data, out, some;
    // Home, settings and data all point into temporary folders, which keeps the run away from the
    // real user's files. The data folder is the same for each call, so a second run meets the
    // first one's library. An inherited filter is removed first, as it would otherwise narrow a
    // run meant to take every shot.
    auto runVelna = [&](const QString& dir, const std::optional<QString>& only) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("VELNA_DATA", data.path());
        environment.insert("VELNA_SHOTS", dir);
        environment.remove("VELNA_SHOTS_ONLY");
        if (only) environment.insert("VELNA_SHOTS_ONLY", *only);
        QProcess velna;
        velna.setProcessEnvironment(environment);
        velna.setProcessChannelMode(QProcess::MergedChannels);
        velna.start(VELNA_BINARY, {});
        const bool finished = velna.waitForFinished(120'000);
        const QString output = QString::fromLocal8Bit(velna.readAll());
        if (!finished) velna.kill();
        EXPECT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(velna.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(velna.exitCode(), 0) << output.toStdString();
    };
    // Every file in the folder is listed, not only images, so comparing the sets also catches a
    // stray extra file.
    auto written = [](const QString& dir) {
        QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
        return QSet<QString>(files.begin(), files.end());
    };
    auto pngs = [](const QStringList& shots) {
        QSet<QString> files;
        for (const QString& shot : shots)
            files.insert(shot + ".png");
        return files;
    };

    // The user's own preferences, which the run must leave exactly as they were.
    const QString preferencesFile = home.filePath("config/Velna/Velna.conf");
    {
        // The inner scope matters: QSettings writes its changes out when destroyed, so the file is
        // on disk before its bytes are read. The dusk theme and Arabic differ from the paper theme
        // and English that the mode ends with, so saved mode settings would show.
        QSettings preferences(preferencesFile, QSettings::IniFormat);
        preferences.setValue("theme", "dusk");
        preferences.setValue("lang", "ar");
        preferences.setValue("marginHidden", true);
    }
    const auto contents = [&] {
        QFile file(preferencesFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    // An unreadable file also reads as empty, and two empty results would make the later
    // comparison pass without proving anything.
    ASSERT_FALSE(before.isEmpty());

    runVelna(out.path(), std::nullopt);
    ASSERT_EQ(written(out.path()), pngs(everyShot));
    QHash<QString, QSize> sizes;
    for (const QString& shot : everyShot)
        sizes[shot] = QSize(1280, 820);
    sizes["note-wide-oasis"] = QSize(1500, 900);
    sizes["narrow-paper"] = QSize(900, 700);
    sizes["notebook-paper"] = sizes["notebook-ink"] = QSize(1280, 900);
    sizes["palette-paper"] = QSize(1180, 760);
    for (const QString& shot : everyShot)
        EXPECT_EQ(QImage(QDir(out.path()).filePath(shot + ".png")).size(), sizes[shot]) << shot.toStdString();
    // The notebook's first page is shown finished: its handwriting, not only its paper.
    const QImage notebook(QDir(out.path()).filePath("notebook-paper.png"));
    // Samples every second pixel in both directions, 300 rows by 425 columns at the expected
    // height of 900, or 127,500 points. More than 1,000 must have a red value below 96, which
    // blank light paper would not give.
    int inked = 0;
    for (int y = 300; y < notebook.height(); y += 2)
        for (int x = 330; x < 1180; x += 2)
            inked += qRed(notebook.pixel(x, y)) < 0x60;
    EXPECT_GT(inked, 1000);

    EXPECT_EQ(contents(), before);
    EXPECT_EQ(QDir(home.filePath("config/Velna")).entryList(QDir::Files), QStringList{"Velna.conf"});

    auto noteCount = [&] { return Store(data.filePath("library.sqlite")).notes().size(); };
    {
        Store store(data.filePath("library.sqlite"));
        // Six text notes and the notebook, with the deleted "Old draft" among them. The count must
        // still be 7 after the second run; a repeated sample would make it 14.
        EXPECT_EQ(store.notes().size(), 7);
        EXPECT_EQ(store.folders().size(), 2);
        EXPECT_EQ(store.cards().size(), 3);
        bool notebook = false;
        for (const Note& note : store.notes())
            notebook = notebook || note.kind == NoteKind::notebook;
        EXPECT_TRUE(notebook);
    }

    // A second run finds its sample and takes only the shots asked for, and the last one.
    runVelna(some.path(), QString("note"));
    EXPECT_EQ(written(some.path()), pngs({"note-paper", "note-wide-oasis", "note-ar-paper", "notebook-paper",
                                          "notebook-ink", "palette-paper"}));
    EXPECT_EQ(noteCount(), 7);
}

// The sample must never reach an account: in the mode, even a signed-in account schedules no sync.
TEST(ShotsRun, NothingWrittenInTheModeSchedulesASync) {
    QTemporaryDir data, out;
    // A new path applies only to QSettings objects created afterwards, so this has to precede the
    // first use of the application state.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, data.filePath("config"));
    qputenv("VELNA_DATA", data.path().toUtf8());
    qputenv("VELNA_SHOTS", out.path().toUtf8());
    // No shot name begins with this word, so only the palette shot is left and the test stays
    // short.
    qputenv("VELNA_SHOTS_ONLY", "none");

    Shots::run();
    AppState& app = AppState::shared();
    app.account().setPerson(Person{"Sam", "sam@example.com", std::nullopt});
    app.library().newFolder("Chemistry", std::nullopt);
    // Checked before the event loop turns again, so an inactive timer means it was not started,
    // rather than that it has already fired.
    EXPECT_FALSE(app.account().findChild<QTimer*>("soon")->isActive());

    // Waiting here also processes events, which lets the shot be taken after the run call has
    // returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out.filePath("palette-paper.png")); }, 30'000));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList({"palette-paper.png"}));
    EXPECT_EQ(app.themeChoice(), ThemeID::paper);
    EXPECT_EQ(app.lang(), Lang::en);
    NotebookModel::preview().clear();
}
