// Signing out against the local server when the session takes its time to end: what is written meanwhile is
// never wiped, what the user gives up is counted by record, and what is wiped cannot be read from the files.
#include "AccountFixture.h"
#include "AccountPanel.h"
#include "Kit.h"

#include <QFile>
#include <QSignalSpy>

using LocalServer::Fault;

namespace {

const QString kept =
    "Signed out, but some changes had not reached your account, so your notes stay on this computer.";
const QString safe = "Signed out. Your notes are safe in your account.";

JSON doc(const QString& text) {
    const JSONObject paragraph{{"type", "paragraph"},
                               {"content", JSONArray{JSONObject{{"type", "text"}, {"text", text}}}}};
    return JSON(JSONObject{{"type", "doc"}, {"content", JSONArray{paragraph}}});
}

class AccountSignOut : public AccountFixture {
protected:
    Account& account() { return app->account(); }

    // The service holds the session's removal: the sign-out waits there, the run before it over.
    void holdSessionEnd() { server.addFault(Fault::make(Fault::Kind::hold, "v1/client/sessions/*/remove")); }
    bool sessionEndHeld() {
        return QTest::qWaitFor([&] { return server.waitForHeld(1, 0); }, 20'000);
    }
    // Starts a sign-out and tells, once it is over, whether it signed out.
    void signOut(bool discard) {
        outcome.reset();
        account().signOut(discard, [this](bool out) { outcome = out; });
    }
    bool over() {
        return QTest::qWaitFor([&] { return outcome.has_value(); }, 20'000);
    }
    // A note typed in the editor and saved.
    Note typed(const QString& text) {
        const Note note = *library->newNote(std::nullopt, text);
        library->save(note.id, text, doc(text));
        return note;
    }
    QByteArray fileBytes(const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::optional<bool> outcome;
};

} // namespace

// The session ends (at the service, through a held request) while the user goes on writing: the library is
// kept with what was written, the session ends all the same, and no toast says the notes are safe.
TEST_F(AccountSignOut, WhatIsWrittenWhileTheSessionEndsIsKept) {
    struct Case {
        const char* name;
        bool discard;       // the user had given up the changes waiting then
        bool editorPending; // the text is still in the open editor, not saved yet, when the wipe comes
    };
    const Case cases[] = {
        {"a note saved meanwhile", false, false},
        {"text the editor has not saved yet", false, true},
        {"after giving up what waited before", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(*app);
        const Note before = typed("Written before signing out");
        if (c.discard) {
            // Offline: the sign-out is refused, and the user gives that change up.
            server.addFault(Fault::make(Fault::Kind::dropBefore, "api/mutation", -1));
            signOut(false);
            ASSERT_TRUE(over());
            ASSERT_TRUE(account().signOutBlocked());
            server.clearFaults();
        }
        holdSessionEnd();
        QSignalSpy wiped(&account(), &Account::wiped);
        signOut(c.discard);
        ASSERT_TRUE(sessionEndHeld());

        // The note the run has just sent gets new text.
        const QString text = "Typed while signing out";
        QObject editor;
        if (c.editorPending)
            app->editor().setFlusher(
                &editor, [&] { return library->save(before.id, text, doc(text)) != SaveOutcome::failed; });
        else
            library->save(before.id, text, doc(text));
        server.release();
        ASSERT_TRUE(over());

        EXPECT_TRUE(*outcome);
        EXPECT_FALSE(account().person());
        EXPECT_FALSE(account().auth()->signedIn());
        EXPECT_EQ(wiped.size(), 0);
        EXPECT_EQ(app->toastText(), kept);
        ASSERT_TRUE(library->note(before.id));
        EXPECT_EQ(library->note(before.id)->title, text);
        EXPECT_TRUE(store->hasPending("content", before.id));
        app->editor().setFlusher(nullptr, {});

        // Nothing more was written: the next sign-in sends it, and the next sign-out empties the library.
        server.clearFaults();
        start(*app);
        EXPECT_EQ(account().unsent(), 0);
        signOut(false);
        ASSERT_TRUE(over());
        EXPECT_TRUE(*outcome);
        EXPECT_EQ(app->toastText(), safe);
        EXPECT_TRUE(library->notes().isEmpty());
        const QString ada = user();
        const auto row = onSync([&](LocalServer::SyncModule& m) { return m.row(ada, "note", before.id); });
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value("title").toString(), text);
    }
}

// What the discard button offers to give up is counted by record: a new note with its text is one change.
TEST_F(AccountSignOut, UnsentChangesAreCountedByRecord) {
    start(*app);
    AccountPanel panel(*app);
    panel.show();
    const Note note = typed("One new note");
    library->save(note.id, "One new note", doc("One new note, typed on"));
    server.addFault(Fault::make(Fault::Kind::dropBefore, "api/mutation", -1));
    signOut(false);
    ASSERT_TRUE(over());
    ASSERT_TRUE(panel.discardButton()->isVisible());
    EXPECT_EQ(panel.discardButton()->text(), "Sign out and discard 1 unsent change");

    library->newFolder("And a folder", std::nullopt);
    signOut(false);
    ASSERT_TRUE(over());
    EXPECT_EQ(panel.discardButton()->text(), "Sign out and discard 2 unsent changes");
}

// The wiped text is gone from the library's file and from its write-ahead log.
TEST_F(AccountSignOut, NothingWipedCanBeReadFromTheFiles) {
    start(*app);
    const QByteArray secret = "Quartzlike whisper 7731";
    typed(QString::fromUtf8(secret));
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    ASSERT_TRUE(fileBytes("library.sqlite").contains(secret) ||
                fileBytes("library.sqlite-wal").contains(secret));
    signOut(false);
    ASSERT_TRUE(over());
    ASSERT_TRUE(*outcome);
    ASSERT_TRUE(library->notes().isEmpty());
    for (const char* name : {"library.sqlite", "library.sqlite-wal"})
        EXPECT_FALSE(fileBytes(name).contains(secret)) << name;
}
