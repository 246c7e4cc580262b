// The versions the local server keeps of each note: saved with their time, author and word count, listed
// newest first, read back one at a time, and kept in the state file.
#include "NetTesting.h"
#include "QtPrint.h"
#include "ServerSync.h"
#include "SignedInAccount.h"

#include <QJsonArray>
#include <QJsonObject>

using LocalServer::SyncModule;

namespace {

// Versions are saved and read through the account, as a client does. The server's State is opened
// only to fix the clock and to save or load.
class ServerVersions : public SignedInAccount {
protected:
    BackendCall::Result call(const QString& kind, const QString& name, const BackendCall::Args& args) {
        Waited waited;
        QObject receiver;
        if (kind == u"query")
            account.query(name, args, &receiver, waited.done());
        else
            account.mutation(name, args, &receiver, waited.done());
        EXPECT_TRUE(waited.wait());
        return waited.result.value_or(BackendCall::Result{});
    }
    // The text goes into the JSON as it is, so it must hold no quotes or backslashes. The second
    // paragraph adds one word to each count: doc("one two") counts 3.
    static QString doc(const QString& text) {
        return QStringLiteral(
                   R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"%1"}]},)"
                   R"({"type":"paragraph","content":[{"type":"text","text":"end"}]}]})")
            .arg(text);
    }
};

TEST_F(ServerVersions, SavedListedNewestFirstAndReadBack) {
    // The clock gives seconds and createdAt is in milliseconds, so 1'700'000'000.5 becomes
    // 1'700'000'000'500. It stands still, so both versions of "n1" get the same time and their
    // order has to come from the order of saving.
    server.run([](LocalServer::State& s) { s.setClock([] { return 1'700'000'000.5; }); });
    ASSERT_TRUE(
        call("mutation", "versions:save", {{"noteId", "n1"}, {"json", doc("one two")}, {"kind", "auto"}})
            .ok());
    ASSERT_TRUE(
        call("mutation", "versions:save", {{"noteId", "n1"}, {"json", doc("three")}, {"kind", "restore"}})
            .ok());
    // The kind may be left out. This version belongs to another note and must not show in the list
    // of "n1".
    ASSERT_TRUE(call("mutation", "versions:save", {{"noteId", "n2"}, {"json", doc("other")}}).ok());

    const JSON listed = call("query", "versions:list", {{"noteId", "n1"}}).value;
    const JSONArray versions = listed["versions"]->array().value();
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0]["kind"]->string(), "restore");
    EXPECT_EQ(versions[0]["wordCount"]->number(), 2); // "three" and "end"
    EXPECT_EQ(versions[1]["wordCount"]->number(), 3);
    EXPECT_EQ(versions[1]["createdAt"]->number(), 1'700'000'000'500);
    EXPECT_EQ(versions[1]["authorName"]->string(), account.person()->name);
    EXPECT_FALSE(versions[0]["json"]); // read one at a time

    const JSON got = call("query", "versions:get", {{"versionId", *versions[1]["id"]->string()}}).value;
    EXPECT_EQ(got["json"]->string(), doc("one two"));
    const std::optional<NetError> missing = call("query", "versions:get", {{"versionId", "nope"}}).netError();
    EXPECT_EQ(missing ? missing->code() : QString(), "NOT_FOUND");
    // A note without versions gives an empty list, while an unknown version id is an error.
    EXPECT_EQ(call("query", "versions:list", {{"noteId", "none"}}).value.text(), R"({"versions":[]})");
    // The text, unlike the kind, is required.
    EXPECT_EQ(call("mutation", "versions:save", {{"noteId", "n1"}}).netError()->code(), "BAD_REQUEST");
}

TEST_F(ServerVersions, KeptInTheStateFileOlderFilesIncluded) {
    ASSERT_TRUE(
        call("mutation", "versions:save", {{"noteId", "n1"}, {"json", doc("one")}, {"kind", "auto"}}).ok());
    QJsonObject saved = server.run([](LocalServer::State& s) { return s.save(); });
    LocalServer::InProcess second;
    // `saved` is captured by reference, so the second call loads the edited object. It goes into
    // the same server, and the count of one afterwards shows that a load replaces what was there.
    const auto kept = [&] {
        return second.run([&](LocalServer::State& s) {
            s.load(saved);
            return s.module<SyncModule>()->versionList(user, "n1");
        });
    };
    QList<SyncModule::Version> versions = kept();
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions[0].kind, "auto");
    EXPECT_EQ(versions[0].wordCount, 2);
    EXPECT_FALSE(versions[0].id.isEmpty());
    // A file written before versions had details holds the text alone.
    QJsonObject modules = saved["modules"].toObject();
    // QJsonObject hands out copies, so each level is taken out, changed and then put back from the
    // inside outwards. Without those assignments the edit would never reach `saved`.
    QJsonObject sync = modules["sync"].toObject();
    QJsonObject mine = sync[user].toObject();
    mine["versions"] = QJsonObject{{"n1", QJsonArray{doc("a b c")}}};
    sync[user] = mine;
    modules["sync"] = sync;
    saved["modules"] = modules;
    versions = kept();
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions[0].json, doc("a b c"));
    // "a", "b", "c" and "end": the count is worked out on loading, as the old form holds none. The
    // id is made then too.
    EXPECT_EQ(versions[0].wordCount, 4);
    EXPECT_FALSE(versions[0].id.isEmpty());
}

} // namespace
