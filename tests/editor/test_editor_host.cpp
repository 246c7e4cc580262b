// The editor host's saving: the pause after typing, the saves that cannot wait (leaving the note,
// quitting), a store that refuses to write, and the note as the save reads it from the editor.
#include "AppFixture.h"
#include "EditorHost.h"
#include "EditorTesting.h"
#include "QtPrint.h"
#include "RawDatabase.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

using namespace EditorTesting;

namespace {

constexpr int pauseMs = 60; // the save's pause in these tests

class EditorHostSaving : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        id = library->newNote(std::nullopt, "Plan")->id;
        library->save(id, "Plan", *JSON::parse(R"({"type":"doc","content":[{"type":"paragraph"}]})"));
        app->router().go(Route::note(id));
    }
    void TearDown() override {
        delete host;
        AppFixture::TearDown();
    }

    void open() {
        delete host;
        host = new EditorHost(app->library(), app->editor(), id, false);
        host->setSaveDelay(pauseMs);
        host->resize(800, 600);
        host->show();
        QApplication::processEvents(); // its first display
    }
    void type(const QString& text) {
        placeCaret(*host->text(), end(*host->text(), 1));
        QTest::keyClicks(host->text(), text);
    }
    QString stored() const {
        const auto body = store->body(id);
        return body ? body->json : QString();
    }
    int contentEntries() const {
        int n = 0;
        for (const auto& entry : store->outbox(1000))
            n += entry.kind == "content";
        return n;
    }
    EditorLink::Status status() const { return app->editor().status(); }
    void refuseBodies() {
        RawDatabase raw(dir.filePath("library.sqlite"));
        ASSERT_TRUE(raw.exec("CREATE TRIGGER refuseNew BEFORE INSERT ON bodies "
                             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"
                             "CREATE TRIGGER refuseChange BEFORE UPDATE ON bodies "
                             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));
    }
    void acceptBodies() {
        RawDatabase raw(dir.filePath("library.sqlite"));
        ASSERT_TRUE(raw.exec("DROP TRIGGER refuseNew; DROP TRIGGER refuseChange;"));
    }

    QString id;
    EditorHost* host = nullptr;
};

} // namespace

TEST_F(EditorHostSaving, TypingSavesOnceAfterThePause) {
    open();
    EXPECT_EQ(status(), EditorLink::Status::saved);
    EXPECT_EQ(app->editor().loadedJSON(), stored());
    EXPECT_EQ(app->editor().text(), host->text());
    const int before = contentEntries();
    // Keys well inside the pause, with room for a busy machine's late timers.
    const int longPauseMs = 400;
    host->setSaveDelay(longPauseMs);
    for (const char* key : {"a", "b", "c"}) {
        type(key);
        QTest::qWait(longPauseMs / 8);
        EXPECT_EQ(status(), EditorLink::Status::saving);
    }
    EXPECT_FALSE(stored().contains("abc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == EditorLink::Status::saved; }, 2000));
    EXPECT_TRUE(stored().contains("abc"));
    EXPECT_EQ(contentEntries(), before + 1);
    EXPECT_EQ(app->editor().loadedJSON(), stored());
    EXPECT_TRUE(library->edited().contains(id));
    EXPECT_EQ(app->editor().words(), 1); // the edit read the text again

    // Nothing new to write: no write at all.
    host->flush();
    EXPECT_EQ(contentEntries(), before + 1);
}

TEST_F(EditorHostSaving, WhatWasTypedIsWrittenBeforeAnythingElseReadsIt) {
    open();
    // Leaving the note, right after a key and before its report.
    type("x");
    app->router().go(Route::home());
    EXPECT_TRUE(stored().contains("x"));
    EXPECT_FALSE(host->hasUnsavedText());

    // Quitting.
    app->router().go(Route::note(id));
    type("y");
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_TRUE(stored().contains("xy"));

    // Copying the note as Markdown.
    type("z");
    app->copyMarkdown(id);
    EXPECT_TRUE(pasteboard.last().contains("xyz"));

    // The title goes with it, and nothing waits any more.
    placeCaret(*host->text(), end(*host->text(), 0));
    QTest::keyClicks(host->text(), "!");
    EXPECT_TRUE(app->saveEditor());
    EXPECT_EQ(library->note(id)->title, "Plan!");
    EXPECT_EQ(app->editor().loadedTitle(), "Plan!");
    QTest::qWait(pauseMs * 2);
    EXPECT_EQ(status(), EditorLink::Status::saved);
}

TEST_F(EditorHostSaving, LeavingWritesAtOnceEvenWhileEveryWorkerIsBusy) {
    open();
    type("busy");
    // Every worker of the pool held until the note is left.
    std::atomic<bool> release{false};
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int k = 0; k < pool->maxThreadCount(); ++k)
        pool->start([&release] {
            while (!release)
                QThread::msleep(1);
        });
    app->router().go(Route::home());
    EXPECT_TRUE(stored().contains("busy"));
    EXPECT_FALSE(host->hasUnsavedText());
    release = true;
    pool->waitForDone();
}

TEST_F(EditorHostSaving, ARefusedSaveIsNeverShownAsSavedAndNothingIsLost) {
    open();
    library->takeEdited();
    refuseBodies();
    type("kept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == EditorLink::Status::failed; }, 2000));
    EXPECT_FALSE(stored().contains("kept"));
    EXPECT_FALSE(library->edited().contains(id));
    EXPECT_EQ(app->toastText(), "Velna could not save this change. The disk is full.");
    // A sync arriving now leaves the text alone.
    const int epoch = app->editor().epoch();
    store->adopt(
        id, R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"s"}]}]})", 9);
    app->refreshOpenNote();
    EXPECT_EQ(app->editor().epoch(), epoch);

    // Leaving cannot write it either; it waits with the link, and comes back with the note.
    app->router().go(Route::home());
    EXPECT_TRUE(app->editor().unsaved(id));
    open();
    EXPECT_EQ(paras(*host->text())[1].text, "kept");
    EXPECT_NE(status(), EditorLink::Status::saved);

    // Once the store takes writes again, the next try stores it.
    acceptBodies();
    type("!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == EditorLink::Status::saved; }, 3000));
    EXPECT_TRUE(stored().contains("kept!"));
    EXPECT_FALSE(app->editor().unsaved(id));
}

TEST_F(EditorHostSaving, ARefusedSaveIsTriedAgainOnItsOwn) {
    open();
    refuseBodies();
    type("later");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == EditorLink::Status::failed; }, 2000));
    acceptBodies();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == EditorLink::Status::saved; },
                                EditorHost::firstRetryMs + 2000));
    EXPECT_TRUE(stored().contains("later"));
}

TEST_F(EditorHostSaving, ANoteGoneBeforeItsSaveWritesNothing) {
    open();
    type("x");
    store->purge(id);
    library->reload(false);
    EXPECT_TRUE(host->flush());
    EXPECT_EQ(status(), EditorLink::Status::saved);
    EXPECT_EQ(app->editor().loadedJSON(), std::nullopt);
    EXPECT_FALSE(library->note(id));
}

TEST(EditorHostTitleLine, TheSaveReadsTheFirstLineAsTheTitleAndNoOtherOne) {
    const DeltaAttrs body;
    const DeltaAttrs heading{{"k", "heading"}};
    struct Case {
        const char* name;
        QList<DeltaOp> ops;
        QList<DeltaOp> expected;
    };
    const Case cases[] = {
        {"as it should be",
         {DeltaOp("T"), line("", title), line("b")},
         {DeltaOp("T"), line("", title), line("b")}},
        {"a first line without the marker",
         {DeltaOp("T"), DeltaOp("\n", heading), line("b")},
         {DeltaOp("T"), line("", title), line("b")}},
        {"a first line merged with the next",
         {DeltaOp("T\nb\n")},
         {DeltaOp("T"), line("", title), DeltaOp("b"), DeltaOp("\n")}},
        {"the marker further down",
         {line("T", title), DeltaOp("x"), line("", title)},
         {line("T", title), DeltaOp("x"), line("", {{}})}},
        {"empty lines sharing the marker", {DeltaOp("\n\n", title)}, {line("", title), line("", {})}},
        {"nothing at all", {}, {line("", title)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<DeltaOp> made = EditorHost::withTitleLine(c.ops);
        EXPECT_EQ(made, c.expected);
        // Whatever the editor held, the codec finds the title on the first line.
        const Codec::NoteParts parts = Codec::nativeToNote(NativeDoc{made, std::nullopt});
        EXPECT_EQ(parts.title, c.ops.isEmpty() || c.ops.first().i.startsWith("\n") ? "" : "T");
    }
}
