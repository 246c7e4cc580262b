// The notebook model against the local server: what a load fetches and stores, in which order, its failures
// and the loads that another one supersedes.
#include "InkChunkWriter.h"
#include "InkCodec.h"
#include "Library.h"
#include "NotebookModel.h"
#include "QtPrint.h"
#include "ServerInk.h"
#include "SignedInAccount.h"
#include "Store.h"
#include "TestPdf.h"

#include <QPdfDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

using LocalServer::Fault;
using LocalServer::InkModule;

namespace {

// Builds one chunk with a stroke for each id, in the given order. The strokes share the same two
// points, so a test can tell them apart by id alone.
QByteArray chunkOf(const QList<QByteArray>& ids) {
    QList<QByteArray> items;
    quint64 c = 0;
    for (const QByteArray& id : ids) {
        InkChunk::Stroke s;
        s.id = id;
        // Counts from 1 within the chunk, giving each stroke a value of its own that rises in the
        // order of the ids.
        s.c = ++c;
        s.points = {{320, 640, 128, 0, 0, 0}, {32, 32, 200, 0, 0, 8}};
        items << InkChunk::stroke(s);
    }
    return InkChunk::chunk(items);
}

// Keeps the order of the items, so comparisons also check the order in which strokes were read.
QStringList idsOf(const QList<InkItem>& items) {
    QStringList ids;
    for (const InkItem& item : items)
        ids << item.id();
    return ids;
}

// Fixture for loads of one note. Tests put ink and files straight into the server's ink module,
// describe the pages in a manifest and let the model fetch them through the signed-in account.
class NotebookModelTest : public SignedInAccount {
protected:
    void SetUp() override {
        // The base comes first, since the account attached below has to be ready.
        SignedInAccount::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The library file lies inside the temporary directory, so files the model caches beside
        // it vanish with the directory and no test sees those of another.
        library = std::make_unique<Library>(std::make_shared<Store>(dir.filePath("library.sqlite")));
        account.attach(*library);
        note.id = "note-1";
        note.kind = NoteKind::notebook;
    }
    // The preview is shared by all models, so one left behind would make the loads of later tests
    // skip the server.
    void TearDown() override { NotebookModel::preview().clear(); }

    // Runs the work on the server's own state and hands back its result. The callers' lambdas
    // capture by reference, which is sound because the result is there only once the work is done.
    template <typename Work> auto ink(Work work) {
        return server.run([work](LocalServer::State& s) { return work(*s.module<InkModule>()); });
    }
    // A part size smaller than the chunk splits it into several parts, which exercises putting
    // them together again.
    void putInk(const QString& page, const QByteArray& chunk, qint64 partSize = 4096) {
        ink([&](InkModule& m) { return m.putInk(user, note.id, page, chunk, partSize); });
    }
    // Returns the id the server gave the file, which is what manifest pages refer to and also its
    // name in the cache.
    QString putPdf(const QByteArray& bytes) {
        return ink([&](InkModule& m) { return m.putFile(user, note.id, bytes, 4096); });
    }
    static InkManifest::Page page(const QString& id, const std::optional<QString>& pdf = std::nullopt) {
        InkManifest::Page p;
        p.id = id;
        if (pdf) p.pdf = InkManifest::Pdf{*pdf, 0};
        return p;
    }
    // Returns true at once when the load started nothing, so a true result means only that the
    // model is idle. Whether the load worked has to be read from the problem and the contents.
    bool loadAndWait(NotebookModel& model, const InkManifest& manifest) {
        model.load(note, manifest, account);
        return QTest::qWaitFor([&] { return !model.loading(); }, 20'000);
    }
    // Counts over the log since it was last cleared, so tests clear it first when earlier requests
    // must not count.
    int callsOf(const QString& function) const {
        int count = 0;
        for (const LocalServer::Logged& r : server.log())
            count += r.function == function;
        return count;
    }

    // Declared before the library and the model because members are destroyed in reverse: the
    // model and the library are gone before the directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<Library> library;
    Note note;
    NotebookModel model;
};

} // namespace

TEST_F(NotebookModelTest, LoadsPdfsOnceThenEachPagesInk) {
    putInk("p1", chunkOf({"a", "b"}), 16); // in several parts
    putInk("p3", chunkOf({"c"}));
    putInk("elsewhere", chunkOf({"z"}));
    const QString pdf = putPdf(TestPdf::make({Qt::red, Qt::green}));
    server.clearLog();

    QStringList stored; // what each change showed, in order
    // Connected before the load, because the first change is already part of the expected list.
    QObject::connect(&model, &NotebookModel::changed, [&] {
        stored << QString("%1 pdfs, %2 pages").arg(model.pdfs().size()).arg(model.ink().size());
    });
    // Two pages share one PDF, which must be fetched once, and the third has none.
    const InkManifest manifest{{page("p1", pdf), page("p2", pdf), page("p3")}};
    ASSERT_TRUE(loadAndWait(model, manifest));

    EXPECT_EQ(model.problem(), std::nullopt);
    ASSERT_EQ(model.pdfs().size(), 1);
    EXPECT_EQ(model.pdfs()[pdf].document->pageCount(), 2);
    EXPECT_EQ(idsOf(model.ink()["p1"]), (QStringList{"a", "b"}));
    EXPECT_EQ(idsOf(model.ink()["p3"]), (QStringList{"c"}));
    // A page without ink gets no entry at all, not an empty list.
    EXPECT_FALSE(model.ink().contains("p2"));
    EXPECT_FALSE(model.ink().contains("elsewhere")); // not in the manifest
    // The PDF comes before any ink, and then each page with ink adds one change. The last entry
    // repeats the counts because the end of the load is announced as well.
    EXPECT_EQ(stored, (QStringList{"0 pdfs, 0 pages", "1 pdfs, 0 pages", "1 pdfs, 1 pages", "1 pdfs, 2 pages",
                                   "1 pdfs, 2 pages"}));
    EXPECT_EQ(callsOf("filesCloud:list"), 1);
    EXPECT_EQ(callsOf("filesCloud:partDownloads"), 3); // the PDF once, then the two chunks in one batch each

    // Everything came to the cache beside the library: a second load downloads nothing.
    server.clearLog();
    // A new model holds nothing in memory, so what it shows without downloads can only come from
    // the files on disk.
    NotebookModel again;
    ASSERT_TRUE(loadAndWait(again, manifest));
    EXPECT_EQ(again.ink(), model.ink());
    EXPECT_EQ(callsOf("filesCloud:partDownloads"), 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("files/" + pdf)));
}

TEST_F(NotebookModelTest, WithoutPdfPagesNoFileListIsAsked) {
    putInk("p1", chunkOf({"a"}));
    ASSERT_TRUE(loadAndWait(model, InkManifest{{page("p1")}}));
    EXPECT_EQ(callsOf("ink:since"), 1);
    EXPECT_EQ(callsOf("filesCloud:list"), 0);
}

TEST_F(NotebookModelTest, ADamagedChunkShowsWhatWasReadAndAFileThatIsNoPdfIsLeftOut) {
    QByteArray damaged = chunkOf({"a", "b"});
    // XOR with a nonzero value always changes the byte. Only the end of the chunk is touched, so
    // the strokes before it can still be read.
    damaged[damaged.size() - 1] = char(damaged.back() ^ 0x55); // the CRC no longer matches
    ASSERT_FALSE(InkCodec::decode(damaged).ok);
    putInk("p1", damaged);
    // It starts like a PDF but cannot be opened as one, so the download succeeds and only the
    // opening fails.
    const QString notPdf = putPdf("%PDF- not really");
    ASSERT_TRUE(loadAndWait(model, InkManifest{{page("p1", notPdf)}}));
    EXPECT_EQ(idsOf(model.ink()["p1"]), (QStringList{"a", "b"}));
    EXPECT_TRUE(model.pdfs().isEmpty());
    // Neither kind of damage counts as a failed load: the user sees what could be read and no
    // sentence.
    EXPECT_EQ(model.problem(), std::nullopt);
}

TEST_F(NotebookModelTest, APreviewIsShownWithoutRequestsAndSignedOutNothingHappens) {
    signOut();
    server.clearLog();
    putInk("p1", chunkOf({"a"}));
    QSignalSpy changes(&model, &NotebookModel::changed);
    model.load(note, InkManifest{{page("p1")}}, account);
    // Signed out, load returns without a single change signal, so the view has nothing to redraw.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(model.loading());
    EXPECT_TRUE(model.ink().isEmpty());

    InkStroke sample;
    sample.id = "sample";
    // Keyed by page id like the model's own ink. It is shown even though nobody is signed in, and
    // it is there as soon as load returns.
    NotebookModel::preview() = {{"p1", {sample}}};
    model.load(note, InkManifest{{page("p1")}}, account);
    EXPECT_EQ(idsOf(model.ink()["p1"]), QStringList{"sample"});
    EXPECT_FALSE(model.loading());
    // Leaves time for a request started in the background to reach the log before the check that
    // there was none.
    QTest::qWait(50);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(NotebookModelTest, FailuresStopTheLoadAndKeepWhatCameBefore) {
    // No network at all for the ink log.
    server.addFault(Fault::make(Fault::Kind::dropBefore, "api/query", -1));
    ASSERT_TRUE(loadAndWait(model, InkManifest{{page("p1")}}));
    EXPECT_EQ(model.problem(), "You are offline. Connect to the internet and try again.");
    EXPECT_EQ(callsOf("filesCloud:partDownloads"), 0);
    server.clearFaults();

    // The third page's chunk is missing at its address.
    for (const char* p : {"p1", "p2", "p3"})
        putInk(p, chunkOf({p}));
    NotebookModel partial;
    // The first two part requests are served (a moment late), the third is not found.
    Fault late = Fault::make(Fault::Kind::delay, "storage/part", 2);
    late.delayMs = 1;
    server.addFault(late);
    // Added after the delay on the same address, which covers the first two requests. The pages
    // load in manifest order, so the 404 meets p3.
    Fault notFound = Fault::make(Fault::Kind::status, "storage/part");
    notFound.status = 404;
    server.addFault(notFound);
    ASSERT_TRUE(loadAndWait(partial, InkManifest{{page("p1"), page("p2"), page("p3")}}));
    EXPECT_EQ(partial.problem(), "Something went wrong. Try again.");
    EXPECT_EQ(idsOf(partial.ink()["p1"]), QStringList{"p1"});
    EXPECT_EQ(idsOf(partial.ink()["p2"]), QStringList{"p2"});
    EXPECT_FALSE(partial.ink().contains("p3"));

    // A later load that succeeds leaves the earlier sentence.
    server.clearFaults();
    ASSERT_TRUE(loadAndWait(partial, InkManifest{{page("p1"), page("p2"), page("p3")}}));
    EXPECT_EQ(idsOf(partial.ink()["p3"]), QStringList{"p3"});
    // A load does not clear the problem, so code that shows it must not take a sentence as proof
    // that the latest load failed.
    EXPECT_EQ(partial.problem(), "Something went wrong. Try again.");
}

TEST_F(NotebookModelTest, ASupersededLoadChangesNothing) {
    putInk("p1", chunkOf({"new"}));
    // Holds a single call, so the second load's own query goes through while the first one waits.
    server.addFault(Fault::make(Fault::Kind::hold, "api/query"));
    QStringList problems;
    QObject::connect(&model, &NotebookModel::changed, [&] {
        if (model.problem()) problems << *model.problem();
    });
    model.load(note, InkManifest{{page("stale")}}, account); // slow: its first call is held
    ASSERT_TRUE(server.waitForHeld());
    ASSERT_TRUE(loadAndWait(model, InkManifest{{page("p1")}}));
    // Released only after the newer load has finished, so that a late result of the old one would
    // have something to overwrite.
    server.release();
    QTest::qWait(100);
    EXPECT_TRUE(problems.isEmpty()); // the aborted one said nothing
    EXPECT_FALSE(model.loading());
    // The stale page must not appear beside the current one.
    EXPECT_EQ(model.ink().keys(), QStringList{"p1"});

    // Signing out in the middle of a load: the next load ends the spinner too.
    server.addFault(Fault::make(Fault::Kind::hold, "api/query"));
    model.load(note, InkManifest{{page("p1")}}, account);
    ASSERT_TRUE(server.waitForHeld());
    account.setPerson(std::nullopt);
    model.load(note, InkManifest{{page("p1")}}, account);
    // Signed out, this load fetches nothing, but it still replaces the held one and so has to end
    // the loading state itself, before it returns.
    EXPECT_FALSE(model.loading());
    server.release();
    QTest::qWait(100);
    EXPECT_FALSE(model.loading());
    // Neither signing out nor the aborted request may leave a sentence behind.
    EXPECT_EQ(model.problem(), std::nullopt);
}

TEST_F(NotebookModelTest, AModelDestroyedMidLoadAbortsItsRequests) {
    putInk("p1", chunkOf({"a"}));
    // Held at the download of a part, so the worker is waiting in the middle of a file when the
    // model goes.
    server.addFault(Fault::make(Fault::Kind::hold, "storage/part"));
    auto doomed = std::make_unique<NotebookModel>();
    doomed->load(note, InkManifest{{page("p1")}}, account);
    ASSERT_TRUE(server.waitForHeld());
    doomed.reset(); // waits for its worker, whose request is aborted
    server.release();
    QTest::qWait(100);
    // The cache directory was never created, so the aborted download left no partial file that a
    // later load could take for a complete one.
    EXPECT_FALSE(QFile::exists(dir.filePath("files")));
}
