// The version history sheet: signed out it asks nothing; the list's replies and rows; only the version last
// clicked is shown and restored, whatever order the replies come in; a restore writes the chosen document
// under the note's current title after the editor's pending save, once the replaced text is kept.
#include "AccountFixture.h"
#include "EditorHost.h"
#include "EditorTesting.h"
#include "HistorySheet.h"
#include "Kit.h"
#include "NotePage.h"
#include "QtPrint.h"
#include "When.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using LocalServer::Answer;
using LocalServer::Fault;
using namespace EditorTesting;

namespace {

// The line goes into the JSON text unescaped, so a quote or backslash in it would break the
// document. Callers dereference the result of JSON::parse without a check and rely on plain words.
QString doc(const QString& line) {
    return QStringLiteral(
               R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"%1"}]}]})")
        .arg(line);
}

// The sheet against the backend's versions as each test sets them; signed in without syncing.
class HistorySheetTest : public AccountFixture {
protected:
    // The note is written locally before the backend's functions are defined. The handlers read
    // listReply and documents when a call arrives, so a test can change either one between two
    // opens without defining the function again.
    void SetUp() override {
        AccountFixture::SetUp();
        id = library->newNote(std::nullopt, "Cells")->id;
        library->save(id, "Cells", *JSON::parse(doc("Now")));
        // The backend's versions of the note, as the test sets them.
        server.define("query", "versions:list",
                      [this](LocalServer::Call&) { return Answer::success(listReply); });
        // An id absent from documents is refused with NOT_FOUND. That is how a test gets a failing
        // version: it opens an id it never listed, such as "missing".
        server.define("query", "versions:get", [this](LocalServer::Call& call) {
            const QString version = call.args.toObject().value("versionId").toString();
            if (!documents.contains(version)) return Answer::refuse("NOT_FOUND");
            return Answer::success(QJsonObject{{"json", documents.value(version)}});
        });
        // Keeps the arguments of every save that gets this far, so a test can check both what was
        // sent and that nothing was. A call stopped by a fault on api/mutation is not counted on
        // to appear here.
        server.define("mutation", "versions:save", [this](LocalServer::Call& call) {
            saved << call.args.toObject();
            return Answer::success();
        });
    }
    // The sheet and the page go before the base class takes down what they were built on. Deleting
    // page is harmless in tests that made none, since it starts as null.
    void TearDown() override {
        sheet.reset();
        delete page;
        Clock::setSource({});
        AccountFixture::TearDown();
    }
    // Sets the person on the account directly and starts no sync, so the calls a test counts come
    // from the sheet.
    void signIn() {
        Net::Session session;
        app->account().setPerson(
            app->account().auth()->signIn(Browser::ticket(server, "ada@example.com"), session));
    }
    // Resets the close count, builds a sheet from the note as the library has it now, and runs the
    // event loop until the list has been answered or was never asked for. The reference lasts
    // until the next open() or TearDown, as both destroy the sheet behind it.
    HistorySheet& open() {
        closed = 0;
        sheet = std::make_unique<HistorySheet>(*app, *library->note(id), [this] { ++closed; });
        sheet->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->loading(); }, 10'000));
        return *sheet;
    }
    // The next call to this function gets no answer until server.release(). Like a delay, it is
    // used up by one call, and faults are taken in the order they were added: a delay followed by
    // a hold slows the first call and stops the second.
    void hold(const QString& function) {
        Fault fault = Fault::make(Fault::Kind::hold, "api/*");
        fault.function = function;
        server.addFault(fault);
    }
    void delay(const QString& function, int ms) {
        Fault fault = Fault::make(Fault::Kind::delay, "api/*");
        fault.function = function;
        fault.delayMs = ms;
        server.addFault(fault);
    }
    // Waits until the server has received that many "versions:get" calls (each is logged as it arrives).
    void arrived(int count) {
        // The count runs over the whole log, not since the last wait, so a later wait in the same
        // test must include the earlier calls. A failed ASSERT here leaves this helper, not the
        // test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls().count("versions:get") >= count; }, 10'000));
    }
    // The ids in the list are the keys of documents, so both rows can be opened.
    void twoVersions() {
        listReply = QJsonObject{{"versions", QJsonArray{QJsonObject{{"id", "a"}, {"name", "First"}},
                                                        QJsonObject{{"id", "b"}, {"name", "Second"}}}}};
        documents = {{"a", doc("Alpha")}, {"b", doc("Beta")}};
    }
    // Dereferences the stored body, so it must not be called for a note that has none yet.
    QString storedBody() const { return store->body(id)->json; }

    // open() and storedBody() both follow this id; a test that wants another note assigns it
    // before opening the sheet.
    QString id;
    QJsonValue listReply;
    QHash<QString, QString> documents;
    QList<QJsonObject> saved;
    std::unique_ptr<HistorySheet> sheet;
    int closed = 0;
    // Owned by the fixture: a test creates it with new and TearDown deletes it.
    NotePage* page = nullptr;
};

TEST_F(HistorySheetTest, SignedOutAsksNothing) {
    HistorySheet& shown = open();
    // A request sent by mistake would need a moment to reach the server's log; checking at once
    // could pass too early.
    QTest::qWait(50);
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_EQ(shown.shownTexts(),
              QStringList({"Version history", "Close", "Sign in to keep versions of your notes.",
                           "Choose a version to read it.", "Restore this version"}));
    EXPECT_FALSE(shown.restoreButton()->isEnabled());
    shown.open("a");
    QTest::qWait(50);
    EXPECT_TRUE(calls().isEmpty());
    shown.closeButton()->click();
    EXPECT_EQ(closed, 1);
    shown.activateWindow();
    shown.setFocus();
    QTest::keyClick(&shown, Qt::Key_Escape);
    // The count is 2 because the button and Escape each call the callback; the sheet stays alive
    // after the first, since its owner decides when it goes.
    EXPECT_EQ(closed, 2);
}

TEST_F(HistorySheetTest, ListRepliesOfEveryShape) {
    signIn();
    const QString none = "No versions yet. The account keeps one as you write.";
    // An object without versions, a bare array, a string, and versions that is not a list: each
    // one reads as an empty list, not as a problem.
    for (const QJsonValue& reply : {QJsonValue(QJsonObject{}), QJsonValue(QJsonArray{}), QJsonValue("x"),
                                    QJsonValue(QJsonObject{{"versions", "many"}})}) {
        listReply = reply;
        HistorySheet& shown = open();
        EXPECT_TRUE(shown.versions().isEmpty());
        EXPECT_TRUE(shown.shownTexts().contains(none));
        EXPECT_FALSE(shown.problem());
    }
    server.clearLog();
    Fault refusal = Fault::make(Fault::Kind::refusal, "api/query");
    refusal.code = "SUSPENDED";
    // The refusal is spent on the next list query, so the sheet opened after this one loads
    // normally.
    server.addFault(refusal);
    HistorySheet& failed = open();
    EXPECT_EQ(failed.problem(), "Sharing is paused on this account for now.");
    EXPECT_TRUE(failed.shownTexts().contains(none));
    EXPECT_EQ(QJsonDocument::fromJson(server.log().last().body).object().value("args").toObject(),
              QJsonObject({{"noteId", id}}));

    twoVersions();
    HistorySheet& listed = open();
    EXPECT_EQ(listed.versions().size(), 2);
    EXPECT_FALSE(listed.shownTexts().contains(none));
}

TEST_F(HistorySheetTest, RowLabels) {
    const double now = 1'700'000'000'000;
    const auto row = [&](const QString& json) {
        return HistorySheet::rowOf(*JSON::parse(json), now, Lang::en);
    };
    const QString hourAgo = When::ago(now - 3'600'000, now);
    // A missing or non-text name falls back to the age, while an empty name stays empty. Word
    // counts are cut toward zero, so 12.9 gives 12 and -0.5 gives 0. 1e300 does not fit a 64-bit
    // integer and is left out, but -9223372036854775808 just fits and is shown. A createdAt that
    // is missing or not a number counts as 0; v3's is exactly 3,600,000 ms before now.
    const struct {
        QString json;
        VersionRows::Row row;
    } cases[] = {
        {R"({"id":"v1","name":"Before the exam","authorName":"Ada","wordCount":12})",
         {"v1", "Before the exam", "Ada · 12 words"}},
        {R"({"id":"v2","createdAt":1699999996400000})", {"v2", When::ago(1699999996400000, now), ""}},
        {R"({"id":"v3","createdAt":1699996400000,"wordCount":1})", {"v3", hourAgo, "1 word"}},
        {R"({"id":"v4","wordCount":12.9})", {"v4", When::ago(0, now), "12 words"}},
        {R"({"id":"v5","wordCount":-0.5,"authorName":"Ada"})", {"v5", When::ago(0, now), "Ada · 0 words"}},
        {R"({"id":7,"name":3,"createdAt":"soon","authorName":5,"wordCount":"12"})",
         {"", When::ago(0, now), ""}},
        {R"({"id":"v8","wordCount":1e300})", {"v8", When::ago(0, now), ""}},
        {R"({"id":"v9","wordCount":-9223372036854775808})",
         {"v9", When::ago(0, now), "-9223372036854775808 words"}},
        {R"({"id":"v10","name":""})", {"v10", "", ""}},
        {R"("just text")", {"", When::ago(0, now), ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row(c.json), c.row) << c.json.toStdString();
    EXPECT_EQ(HistorySheet::rowOf(*JSON::parse(R"({"wordCount":3})"), now, Lang::ar).second,
              Strings::text("%d words", Lang::ar).replace("%d", "3"));
}

TEST_F(HistorySheetTest, OnlyTheVersionLastClickedIsShownAndRestored) {
    signIn();
    twoVersions();
    HistorySheet& shown = open();
    // A's reply comes after B's: it changes nothing.
    delay("versions:get", 400);
    shown.open("a");
    // The delay must be taken by A. Without this wait B's request could reach the server first and
    // be the slow one.
    arrived(1);
    shown.open("b");
    EXPECT_EQ(shown.chosen(), "b");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.chosenJSON().has_value(); }, 10'000));
    EXPECT_EQ(shown.preview(), "Beta");
    // Longer than A's 400 ms delay, so the late reply has come by the time the preview is checked
    // again.
    QTest::qWait(600);
    EXPECT_EQ(shown.preview(), "Beta");
    EXPECT_EQ(shown.chosenJSON()->text(), JSON::parse(doc("Beta"))->text());
    // A's reply comes first while B is chosen: it shows nothing, and Restore waits for B.
    delay("versions:get", 100);
    hold("versions:get");
    shown.open("a");
    // Two calls from the first half plus this one for A, which takes the delay and leaves the hold
    // for B.
    arrived(3);
    shown.open("b");
    ASSERT_TRUE(server.waitForHeld());
    QTest::qWait(300);
    EXPECT_EQ(calls().count("versions:get"), 4);
    EXPECT_EQ(shown.preview(), "");
    EXPECT_FALSE(shown.restoreButton()->isEnabled());
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.chosenJSON().has_value(); }, 10'000));
    EXPECT_EQ(shown.preview(), "Beta");

    // A click clears what showed before its reply comes; a reply for another version is dropped.
    hold("versions:get");
    shown.open("a");
    EXPECT_EQ(shown.preview(), "");
    EXPECT_FALSE(shown.chosenJSON());
    EXPECT_FALSE(shown.restoreButton()->isEnabled());
    ASSERT_TRUE(server.waitForHeld(1));
    // The hold is already taken by A, so this request is answered at once, with NOT_FOUND.
    shown.open("missing"); // fails, and is the chosen one
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.problem().has_value(); }, 10'000));
    EXPECT_EQ(shown.problem(), "This note has not reached your account yet. Wait a moment for it to sync.");
    server.release();
    QTest::qWait(150);
    EXPECT_EQ(shown.chosen(), "missing");
    EXPECT_FALSE(shown.chosenJSON());
    EXPECT_EQ(shown.preview(), "");
    // With no document loaded for the chosen version, restore sends nothing, writes nothing and
    // leaves the sheet open.
    shown.restore();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(closed, 0);
}

TEST_F(HistorySheetTest, RestoreKeepsTheReplacedTextFirstUnderTheCurrentTitle) {
    signIn();
    twoVersions();
    app->router().go(Route::note(id));
    page = new NotePage(*app, id);
    page->resize(900, 600);
    page->show();
    QApplication::processEvents();
    ASSERT_TRUE(page->host());
    // Typed and not yet saved: the restore must keep this as the replaced text.
    NoteTextView& text = *page->host()->text();
    // Block 0 is the title line and block 1 the first line of the body, so this types after "Now".
    placeCaret(text, end(text, 1));
    QTest::keyClicks(&text, " and then");
    // The sheet is given the note while its title is still "Cells". The rename below shows that
    // the restore uses the title at that moment and not this copy.
    HistorySheet& shown = open();
    shown.open("a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.restoreButton()->isEnabled(); }, 10'000));
    // Renamed meanwhile (in the editor's title line, saved with the rest).
    placeCaret(text, end(text, 0));
    QTest::keyClicks(&text, " 2");
    hold("versions:save");
    // Read after the typing, so the rise checked at the end comes from the restore.
    const int epoch = app->editor().epoch();
    shown.restoreButton()->click();
    ASSERT_TRUE(server.waitForHeld());
    EXPECT_TRUE(shown.restoring());
    EXPECT_FALSE(shown.restoreButton()->isEnabled());
    EXPECT_EQ(library->note(id)->title, "Cells 2"); // flushed
    EXPECT_TRUE(storedBody().contains("Now and then"));
    EXPECT_EQ(closed, 0); // nothing written until the old text is kept
    // The version shown is the one written: another cannot be chosen meanwhile.
    shown.open("b");
    EXPECT_EQ(shown.chosen(), "a");
    EXPECT_EQ(shown.preview(), "Alpha");
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 10'000));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].value("noteId"), id);
    EXPECT_EQ(saved[0].value("kind"), "restore");
    EXPECT_TRUE(saved[0].value("json").toString().contains("Now and then"));
    // QJsonObject keeps its keys sorted, so the comparison does not depend on the order they were
    // written in.
    EXPECT_EQ(QStringList(saved[0].keys()), QStringList({"json", "kind", "noteId"}));
    EXPECT_TRUE(storedBody().contains("Alpha"));
    EXPECT_EQ(library->note(id)->title, "Cells 2");
    EXPECT_GT(app->editor().epoch(), epoch);
    EXPECT_EQ(app->toastText(), "Version restored");
}

TEST_F(HistorySheetTest, ARestoreWhoseOldTextWasNotKeptAsksFirst) {
    signIn();
    twoVersions();
    HistorySheet& shown = open();
    shown.open("b");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.chosenJSON().has_value(); }, 10'000));
    int asked = 0;
    bool answer = false;
    // Stands in for the question to the user, counting how often it is asked and giving the answer
    // the test has set.
    shown.confirmOverwrite = [&] {
        ++asked;
        return answer;
    };
    Fault refusal = Fault::make(Fault::Kind::status, "api/mutation");
    server.addFault(refusal);
    shown.restore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 10'000));
    // Lets whatever follows the refusal run, so a write made in spite of it would show in the
    // checks below.
    QTest::qWait(20);
    EXPECT_EQ(shown.problem(), "Something went wrong. Try again.");
    EXPECT_TRUE(storedBody().contains("Now"));
    EXPECT_EQ(closed, 0);

    answer = true;
    // The first fault was used up by the first restore; this one makes the save fail again, and
    // now the answer lets the overwrite go ahead.
    server.addFault(refusal);
    shown.restore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 10'000));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(storedBody().contains("Beta"));
}

TEST_F(HistorySheetTest, ANoteWithoutABodySendsNoVersion) {
    signIn();
    twoVersions();
    Note bare;
    bare.id = "0b1c2d3e-0000-4000-8000-000000000009";
    bare.title = "Bare";
    bare.rank = "1";
    // Stored with no body, then reloaded so that the library knows the note.
    store->put(bare, std::nullopt, std::nullopt, false);
    library->reload(false);
    id = bare.id;
    HistorySheet& shown = open();
    shown.open("a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.chosenJSON().has_value(); }, 10'000));
    shown.restore();
    // Checked without waiting: there is no old text to keep, so the restore needs no reply from
    // the server and finishes within the call.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(storedBody().contains("Alpha"));
    EXPECT_EQ(library->note(id)->title, "Bare");
}

// The sheet over the versions the sync keeps on the local server.
class HistoryAtServer : public AccountFixture {};

TEST_F(HistoryAtServer, ListsTheSyncsVersionsAndRestoresOne) {
    const QString id = library->newNote(std::nullopt, "Cells")->id;
    library->save(id, "Cells", *JSON::parse(doc("Now")));
    start(*app);
    // Saved after the start and then synced, so the account holds two versions: "Now" with 1 word
    // and "Later on" with 2.
    library->save(id, "Cells", *JSON::parse(doc("Later on")));
    app->account().syncNow();
    ASSERT_TRUE(idle(*app));
    const QString author = server.run([](LocalServer::State& s) {
        const LocalServer::User* ada = s.userByEmail("ada@example.com");
        return (ada->firstName + " " + ada->lastName).trimmed();
    });

    int closed = 0;
    HistorySheet shown(*app, *library->note(id), [&] { ++closed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.loading(); }, 10'000));
    const QList<VersionRows::Row> rows = shown.rows()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].second, author + " · 2 words"); // newest first
    EXPECT_EQ(rows[1].second, author + " · 1 word");
    shown.open(rows[1].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.restoreButton()->isEnabled(); }, 10'000));
    EXPECT_EQ(shown.preview(), "Now");
    shown.restore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 10'000));
    // The quotes are part of the match, so the text must be exactly "Now".
    EXPECT_TRUE(store->body(id)->json.contains("\"Now\""));
    const QString owner = user();
    const QList<LocalServer::SyncModule::Version> kept =
        onSync([&](LocalServer::SyncModule& sync) { return sync.versionList(owner, id); });
    // The two synced versions plus the one the restore made of the text it replaced. This list
    // runs oldest first, the reverse of the sheet's rows, so the new one is last.
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept.last().kind, "restore");
    EXPECT_TRUE(kept.last().json.contains("Later on"));
}

} // namespace
