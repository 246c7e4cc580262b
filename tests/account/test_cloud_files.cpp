// Notebook files at the backend: the ink log and the file list page by page, and files downloaded in parts
// into the disk cache, against the local server with its faults.
#include "CloudFiles.h"
#include "NetTesting.h"
#include "QtPrint.h"
#include "ServerInk.h"
#include "SignedInAccount.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using LocalServer::Answer;
using LocalServer::Call;
using LocalServer::Fault;
using LocalServer::InkModule;

namespace {

// The letters repeat after 26, not after a part of 10, so neighbouring parts differ: part 0 starts
// with 'a', part 1 with 'k' and part 2 with 'u'. Parts joined in the wrong order would show.
QByteArray numbered(int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char('a' + i % 26));
    return bytes;
}

// Runs the downloader against the local server with a signed-in account and a cache in a temporary
// folder. Tests put files into the server's ink module and then check the bytes, the requests sent
// and the files left on disk.
class CloudFilesTest : public SignedInAccount {
protected:
    // The base class signs in first, because the downloader is built on that account's client. The
    // log is cleared last, so that the requests of the setup are not counted by the tests.
    void SetUp() override {
        SignedInAccount::SetUp();
        ASSERT_TRUE(dir.isValid());
        files = std::make_unique<CloudFiles>(account.auth(), session, cache);
        server.clearLog();
    }

    // Runs the work through the server with its ink module and hands back the result. Tests reach
    // the module this way rather than holding a pointer to it.
    template <typename Work> auto ink(Work work) {
        return server.run([work](LocalServer::State& s) { return work(*s.module<InkModule>()); });
    }
    QString putFile(const QByteArray& bytes, qint64 partSize, bool r2 = false) {
        return ink([&](InkModule& m) { return m.putFile(user, "note", bytes, partSize, r2); });
    }
    // Copies what the module knows of a file into the form the downloader takes. The id must come
    // from putFile, since the pointer is used without a check.
    CloudFile cloudFile(const QString& id) {
        return ink([&](InkModule& m) {
            const InkModule::File* f = m.file(user, id);
            return CloudFile{f->id, f->partSize, f->partCount(), f->r2};
        });
    }
    // The backend calls of one function, with their arguments.
    QStringList argsOf(const QString& function) const {
        QStringList found;
        for (const LocalServer::Logged& r : server.log())
            if (r.function == function)
                found << (*JSON::parse(QString::fromUtf8(r.body)))["args"]->text(); // in the order sent
        return found;
    }
    // Parts are fetched with GET and backend functions are not, so the method alone separates the
    // two.
    QList<LocalServer::Logged> partRequests() const {
        QList<LocalServer::Logged> found;
        for (const LocalServer::Logged& r : server.log())
            if (r.method == "GET") found << r;
        return found;
    }
    // Every file under the temporary folder, the cache and its neighbours.
    QStringList filesOnDisk() const {
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dir.path()).relativeFilePath(it.next());
        return found;
    }
    // Makes the next address reply of storage files exactly `entries`.
    void answerAddresses(const QJsonValue& entries) {
        server.define("query", "filesCloud:partDownloads",
                      [entries](Call&) { return Answer::success(entries); });
    }
    QString partUrl(const QString& path) const { return server.url().toString() + "/" + path; }

    // Must be declared before the cache path, which is built from it.
    QTemporaryDir dir;
    QString cache = QDir(dir.path()).filePath("files");
    Net::Session session;
    std::unique_ptr<CloudFiles> files; // made once signed in
};

} // namespace

TEST(CloudFileReaders, ReadEntriesWithCheckedNumbers) {
    // Text that is no JSON throws in value(), so a typing error in a row can't pass for a refused
    // entry.
    const auto page = [](const char* text) { return CloudFiles::inkPage(JSON::parse(text).value()); };
    const auto listed = [](const char* text) { return CloudFiles::listedFile(JSON::parse(text).value()); };
    // A missing part size falls back to bytes and then to 0, and a missing count to 1. Fractions
    // are cut, 7.9 to 7 and 2.5 to 2. A number given as text counts as missing, but a negative or
    // huge one refuses the whole entry. The storage name must match exactly, so "R2" is not r2.
    const struct {
        const char* text;
        std::optional<CloudFile> file;
    } inkPages[] = {
        {R"({"pageId":"p","fileId":"f","partSize":10,"partCount":3,"backend":"r2"})",
         CloudFile{"f", 10, 3, true}},
        {R"({"pageId":"p","fileId":"f","bytes":1000})", CloudFile{"f", 1000, 1, false}},
        {R"({"pageId":"p","fileId":"f","partSize":7.9,"bytes":1000,"partCount":2.5})",
         CloudFile{"f", 7, 2, false}},
        {R"({"pageId":"p","fileId":"f","backend":"R2"})", CloudFile{"f", 0, 1, false}},
        {R"({"pageId":"p","fileId":"f","partCount":0})", CloudFile{"f", 0, 0, false}},
        {R"({"pageId":"p","fileId":"f","partSize":"10"})", CloudFile{"f", 0, 1, false}},
        {R"({"pageId":"p","fileId":"f","partSize":1e300})", std::nullopt},
        {R"({"pageId":"p","fileId":"f","partSize":-1})", std::nullopt},
        {R"({"pageId":"p","fileId":"f","partCount":-1e30})", std::nullopt},
        {R"({"pageId":"p"})", std::nullopt},
        {R"({"pageId":1,"fileId":"f"})", std::nullopt},
        {R"(["p","f"])", std::nullopt},
    };
    for (const auto& c : inkPages) {
        const std::optional<CloudFiles::InkPage> read = page(c.text);
        // Turns a refused entry into nullopt, so that accepted and refused rows go through the
        // same comparison.
        EXPECT_EQ(read ? std::optional(read->file) : std::nullopt, c.file) << c.text;
        if (read) {
            EXPECT_EQ(read->pageId, "p");
        }
    }
    EXPECT_EQ(listed(R"({"id":"f","partCount":4})"), (CloudFile{"f", 0, 4, false}));
    // Unlike an ink page, a listed file does not take bytes as its part size: 40 bytes leave it at
    // 0, meaning unknown.
    EXPECT_EQ(listed(R"({"id":"f","bytes":40})"), (CloudFile{"f", 0, 1, false}));
    // 1e999 is beyond the range of a double, and the reader must refuse it rather than convert it
    // to an integer.
    EXPECT_EQ(listed(R"({"id":"f","partSize":1e999})"), std::nullopt);
    EXPECT_EQ(listed(R"({"fileId":"f"})"), std::nullopt);
}

TEST(CloudFileReaders, PartAddressesAndHeaders) {
    // Plain http is accepted for the loopback host alone, in its name, IPv4 and IPv6 forms. Any
    // other host needs https.
    for (const char* good : {"https://bucket.example.com/a?X-Amz-Signature=1", "http://127.0.0.1:9/p",
                             "http://localhost/p", "http://[::1]:80/p"})
        EXPECT_TRUE(CloudFiles::acceptablePartAddress(QUrl(good))) << good;
    for (const char* bad : {"http://example.com/p", "http://10.0.0.1/p", "ftp://127.0.0.1/p",
                            "file:///etc/passwd", "/relative", "https:///nohost", "data:text/plain,hi", ""})
        EXPECT_FALSE(CloudFiles::acceptablePartAddress(QUrl(bad))) << bad;

    // A header is dropped on its own, without failing the rest, when its value is no text, when
    // name or value holds a control character, or when the name has a space. Names that steer the
    // connection or the host are dropped too, since the network layer sets those. Authorization
    // may pass, as a storage can need it.
    const JSON headers = JSON::parse(R"({"x-good":"yes","x-amz-date":"20240101T000000Z","x-number":5,)"
                                     R"("x-split":"a\r\nInjected: 1","x-nul":"a\u0000b","bad name":"v",)"
                                     R"("x-a\nb":"v","Connection":"close","Transfer-Encoding":"chunked",)"
                                     R"("host":"elsewhere","Authorization":"Bearer part"})")
                             .value();
    const QList<Net::Header> sent = CloudFiles::partHeaders(&headers);
    EXPECT_EQ(sent,
              (QList<Net::Header>{
                  {"x-good", "yes"}, {"x-amz-date", "20240101T000000Z"}, {"Authorization", "Bearer part"}}));
    // An address entry may come without headers, which is a null pointer here and means that none
    // are sent.
    EXPECT_TRUE(CloudFiles::partHeaders(nullptr).isEmpty());
}

TEST_F(CloudFilesTest, InkHeadsPageThroughTheLogAndALaterChunkWins) {
    ink([&](InkModule& m) {
        // With two entries to a page, the note's four chunks take two requests. The new chunk for
        // p1 lies on the second page and the old one on the first, so the replacement has to work
        // across pages.
        m.inkPage = 2;
        m.putInk(user, "note", "p1", "old", 10);
        m.putInk(user, "note", "p2", "two", 10);
        m.putInk(user, "other", "p9", "elsewhere", 10);
        m.putInk(user, "note", "p3", "three", 10, true);
        m.putInk(user, "note", "p1", "new", 10);
        return 0;
    });
    const QHash<QString, CloudFile> heads = files->inkHeads("note");
    // Four chunks give three heads, because p1 occurs twice. The other note's p9 is not among
    // them.
    ASSERT_EQ(heads.size(), 3);
    EXPECT_EQ(files->bytes(heads["p1"]), "new");
    EXPECT_EQ(files->bytes(heads["p3"]), "three");
    EXPECT_TRUE(heads["p3"].r2);
    EXPECT_EQ(heads["p2"].partSize, 10);
    const QStringList sent = argsOf("ink:since");
    ASSERT_EQ(sent.size(), 2);
    // The log is read from 0, and the second request passes on the seq that the first reply ended
    // with.
    EXPECT_EQ(sent[0], R"({"noteId":"note","seq":0})");
    EXPECT_EQ(sent[1], R"({"noteId":"note","seq":2})");
}

TEST_F(CloudFilesTest, PagingStopsAtItsLimits) {
    // Both answers claim forever that more is to come and bring a new id each time, so the size of
    // the result equals the number of pages read. A reader without a limit would not return.
    int inkCalls = 0, listCalls = 0;
    server.define("query", "ink:since", [&inkCalls](Call&) {
        ++inkCalls;
        const QJsonArray pages{QJsonObject{{"pageId", QString("p%1").arg(inkCalls)}, {"fileId", "f"}}};
        return Answer::success(QJsonObject{{"pages", pages}, {"seq", inkCalls}, {"hasMore", true}});
    });
    server.define("query", "filesCloud:list", [&listCalls](Call&) {
        ++listCalls;
        const QJsonArray listed{QJsonObject{{"id", QString("f%1").arg(listCalls)}}};
        return Answer::success(QJsonObject{{"files", listed}, {"next", QString("c%1").arg(listCalls)}});
    });
    // Reaching the limit is no error: what was read so far is returned, 50 log pages or 20 list
    // pages.
    EXPECT_EQ(files->inkHeads("note").size(), 50);
    EXPECT_EQ(inkCalls, 50);
    EXPECT_EQ(files->noteFiles("note").size(), 20);
    EXPECT_EQ(listCalls, 20);
    const QStringList sent = argsOf("filesCloud:list");
    // The first request leaves `after` out entirely instead of sending an empty one. Later ones
    // pass on the `next` of the reply before.
    EXPECT_EQ(sent[0], R"({"noteId":"note"})");
    EXPECT_EQ(sent[1], R"({"noteId":"note","after":"c1"})");
}

TEST_F(CloudFilesTest, NoteFilesListTheOtherFilesPageByPage) {
    ink([&](InkModule& m) {
        // Five files at two to a page make three requests, the last with a single file. The
        // storage alternates, and both kinds belong in the list.
        m.listPage = 2;
        for (int i = 0; i < 5; ++i)
            m.putFile(user, "note", "pdf", 100, i % 2);
        // Neither a file of another note nor an ink chunk of this one may appear among the five.
        m.putFile(user, "other", "pdf", 100);
        m.putInk(user, "note", "p1", "chunk");
        return 0;
    });
    const QHash<QString, CloudFile> listed = files->noteFiles("note");
    EXPECT_EQ(listed.size(), 5);
    EXPECT_EQ(argsOf("filesCloud:list").size(), 3);
    for (const CloudFile& file : listed)
        EXPECT_EQ(file.partSize, 100);
}

TEST_F(CloudFilesTest, BothStoragesDeliverPartsInBatchesOfEightAndTheCacheKeepsThem) {
    for (bool r2 : {false, true}) {
        server.clearLog();
        // 195 bytes in parts of 10 make 20 parts, the last with 5 bytes. Batches of eight then ask
        // for 8, 8 and 4 addresses, so both a short last part and a short last batch are covered.
        const QByteArray content = numbered(195);
        const CloudFile file = cloudFile(putFile(content, 10, r2));
        ASSERT_EQ(file.partCount, 20);
        EXPECT_EQ(files->bytes(file), content);
        const QStringList batches = argsOf(r2 ? "filesR2:readUrls" : "filesCloud:partDownloads");
        ASSERT_EQ(batches.size(), 3);
        // The r2 storage is also told the part size when addresses are asked for. The other one
        // gets just the file and the indexes.
        const QString tail = r2 ? R"(,"partSize":10})" : "}";
        EXPECT_EQ(batches[0], R"({"fileId":")" + file.id + R"(","indexes":[0,1,2,3,4,5,6,7])" + tail);
        EXPECT_EQ(batches[2], R"({"fileId":")" + file.id + R"(","indexes":[16,17,18,19])" + tail);
        const QList<LocalServer::Logged> parts = partRequests();
        ASSERT_EQ(parts.size(), 20);
        EXPECT_EQ(parts[0].path, r2 ? "r2/object" : "storage/part");
        // Each storage wants its own header, which arrives with the address and has to be repeated
        // on the request for the part.
        EXPECT_FALSE(parts[0].header(r2 ? "x-amz-content-sha256" : "x-storage-token").isEmpty());

        // The cached copy lies directly in the cache folder under the bare file id, which is why
        // ids are checked so strictly.
        QFile cached(QDir(cache).filePath(file.id));
        ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
        EXPECT_EQ(cached.readAll(), content);
        server.clearLog();
        EXPECT_EQ(files->bytes(file), content);
        EXPECT_TRUE(server.log().isEmpty()); // the cache answered
    }
}

TEST_F(CloudFilesTest, ACountBelowOneIsOnePart) {
    CloudFile file = cloudFile(putFile("single", 10));
    for (qint64 count : {qint64(0), qint64(-3)}) {
        // Without this the second round would be answered from the cache, and no request would
        // show how the count was read.
        QDir(cache).removeRecursively();
        server.clearLog();
        file.partCount = count;
        EXPECT_EQ(files->bytes(file), "single");
        EXPECT_EQ(argsOf("filesCloud:partDownloads"),
                  QStringList{R"({"fileId":")" + file.id + R"(","indexes":[0]})"});
    }
}

TEST_F(CloudFilesTest, APartWithoutItsHeadersIsRefused) {
    const CloudFile file = cloudFile(putFile("secret", 10));
    // The address is right but comes without the headers the storage asks for, so the server
    // refuses the part. The download ends there: one request and no second try.
    answerAddresses(
        QJsonArray{QJsonObject{{"index", 0}, {"url", partUrl("storage/part?id=" + file.id + "&n=0")}}});
    EXPECT_EQ(failure([&] { files->bytes(file); }), NetError::bad("part status"));
    EXPECT_EQ(partRequests().size(), 1);
}

TEST_F(CloudFilesTest, PartsComeInTheirIndexOrderWhateverTheReplyOrder) {
    // Twelve bytes in parts of 6 make two parts, and each canned answer is 6 bytes long to fit.
    const CloudFile file = cloudFile(putFile("0123456789ab", 6));
    const QString one = partUrl("test/part1"), zero = partUrl("test/part0");
    server.run([](LocalServer::State& s) {
        s.defineAction("test/part0",
                       [](const auto&, auto&) { return LocalServer::Http::Response::text(200, "first-"); });
        s.defineAction("test/part1",
                       [](const auto&, auto&) { return LocalServer::Http::Response::text(200, "second"); });
    });
    // Index 1 is listed first. Joining the parts in reply order would give "secondfirst-".
    answerAddresses(
        QJsonArray{QJsonObject{{"index", 1}, {"url", one}}, QJsonObject{{"index", 0}, {"url", zero}}});
    EXPECT_EQ(files->bytes(file), "first-second");
}

TEST_F(CloudFilesTest, EveryFaultFailsTheDownloadAndLeavesNoFile) {
    // Thirty bytes in parts of 10 make three parts in one batch, so a complete answer holds
    // exactly the indexes 0, 1 and 2.
    const CloudFile file = cloudFile(putFile(numbered(30), 10));
    server.run([](LocalServer::State& s) {
        // Eleven bytes, one more than the part size of 10.
        s.defineAction("test/long", [](const auto&, auto&) {
            return LocalServer::Http::Response::text(200, QByteArray(11, 'x'));
        });
        // The target is still a loopback address, but another host and port than the server's, so
        // following it would leave the origin that the address named.
        s.defineAction("test/moved", [](const auto&, auto&) {
            return LocalServer::Http::Response::redirect("http://127.0.0.2:9/elsewhere");
        });
    });
    const auto entry = [&](int index, const QString& url) {
        return QJsonObject{{"index", index}, {"url", url}};
    };
    const auto three = [&](const QJsonObject& a, const QJsonObject& b, const QJsonObject& c) {
        return QJsonValue(QJsonArray{a, b, c});
    };
    const QString p = partUrl("test/long");
    // Each row arranges one fault and names the error it must give. A broken connection is
    // offline, a wrong status is "part status", and an unusable address list or an overlong part
    // is "part". A refusal by the backend passes through with its code.
    const struct {
        const char* what;
        std::function<void()> arrange;
        NetError error;
    } rows[] = {
        {"a part answered 404",
         [&] {
             Fault notFound = Fault::make(Fault::Kind::status, "storage/part");
             notFound.status = 404;
             server.addFault(notFound);
         },
         NetError::bad("part status")},
        {"a part cut short", [&] { server.addFault(Fault::make(Fault::Kind::partial, "storage/part")); },
         NetError::offline()},
        {"a part's connection dropped",
         [&] { server.addFault(Fault::make(Fault::Kind::dropAfter, "storage/part", 2)); },
         NetError::offline()},
        {"the address request refused",
         [&] {
             // Hits the query for the addresses, so no part is asked for at all.
             Fault f = Fault::make(Fault::Kind::refusal, "api/query");
             f.code = "NOT_FOUND";
             server.addFault(f);
         },
         NetError::refused("NOT_FOUND", "")},
        {"addresses that are no list",
         [&] {
             answerAddresses(QJsonObject{{"0", p}});
         },
         NetError::bad("part")},
        {"an address missing",
         [&] {
             answerAddresses(QJsonArray{entry(0, p), entry(1, p)});
         },
         NetError::bad("part")},
        {"an index twice", [&] { answerAddresses(three(entry(0, p), entry(1, p), entry(1, p))); },
         NetError::bad("part")},
        {"an index outside the batch", [&] { answerAddresses(three(entry(0, p), entry(1, p), entry(3, p))); },
         NetError::bad("part")},
        {"an index that is no whole number",
         [&] {
             // 1e300 is a whole number but fits no index, so it has to be checked before it is
             // converted.
             QJsonObject huge{{"index", 1e300}, {"url", p}};
             answerAddresses(three(entry(0, p), entry(1, p), huge));
         },
         NetError::bad("part")},
        {"an entry without url",
         [&] {
             answerAddresses(three(entry(0, p), QJsonObject{{"index", 1}}, entry(2, p)));
         },
         NetError::bad("part")},
        {"an address elsewhere over http",
         [&] { answerAddresses(three(entry(0, "http://example.com/part"), entry(1, p), entry(2, p))); },
         NetError::bad("part")},
        {"a part longer than its part size",
         [&] { answerAddresses(three(entry(0, p), entry(1, p), entry(2, p))); }, NetError::bad("part")},
        {"a part moved to another origin",
         [&] { answerAddresses(three(entry(0, partUrl("test/moved")), entry(1, p), entry(2, p))); },
         NetError::bad("part status")},
    };
    for (const auto& row : rows) {
        // A fault the previous row did not use up must not hit this one.
        server.clearFaults();
        server.run([](LocalServer::State& s) { s.module<InkModule>()->install(s); }); // its own answers again
        row.arrange();
        // The same file serves all rows. That works because a failed download caches nothing, so
        // each row has to download again.
        EXPECT_EQ(failure([&] { files->bytes(file); }), row.error) << row.what;
        EXPECT_TRUE(filesOnDisk().isEmpty()) << row.what << ": " << filesOnDisk().join(", ").toStdString();
    }
}

TEST_F(CloudFilesTest, APartTricklingInForLongerThanTheIdleTimeArrivesWhole) {
    const CloudFile file = cloudFile(putFile("abcdefgh", 8));
    Fault slow = Fault::make(Fault::Kind::respond, "storage/part");
    slow.status = 200;
    slow.contentType = "application/octet-stream";
    // Eight steps of one byte with 100 ms each take about 800 ms. That is twice the 400 ms set
    // below, while the pause between two bytes stays well under it.
    for (const char c : QByteArray("abcdefgh"))
        slow.steps.append(LocalServer::Http::Step{QByteArray(1, c), 100, false});
    server.addFault(slow);
    // A request with a deadline of its own would end at 400 ms.
    session.idleMs = session.deadlineMs = 400;
    EXPECT_EQ(files->bytes(file), "abcdefgh");
}

TEST_F(CloudFilesTest, UnsafeIdsAndOversizedFilesMakeNoRequest) {
    const QString tooLong(129, 'a');
    // An id becomes a file name in the cache, so separators, dots alone, spaces, letters beyond
    // ASCII and an empty text are refused. The trailing newline has its own case because `$` in a
    // pattern also matches before a final line break.
    for (const QString& id : {QString("../library.sqlite"), QString("a/b"), QString(), QString(".."),
                              QString("a b"), QString("f\u00e9"), tooLong, QString("f\n"), QString("\nf")}) {
        EXPECT_EQ(failure([&] {
                      files->bytes(CloudFile{id, 10, 1, false});
                  }),
                  NetError::bad("file id"))
            << id.toStdString();
    }
    // The count is limited by itself: 4097 parts of one byte are few bytes but too many requests.
    // The rows with the largest qint64 need checks that don't overflow when size and count are
    // combined.
    for (const CloudFile& file :
         {CloudFile{"f", 1, 4097, false}, CloudFile{"f", CloudFiles::maxFileBytes + 1, 2, false},
          CloudFile{"f", std::numeric_limits<qint64>::max(), 1, false}, CloudFile{"f", -5, 1, false},
          CloudFile{"f", 1, std::numeric_limits<qint64>::max(), true}})
        EXPECT_EQ(failure([&] { files->bytes(file); }), NetError::bad("file size")) << file.partSize;
    EXPECT_NO_THROW(files->bytes(cloudFile(putFile("ok", 1))));
    // "ok" in parts of one byte is two parts, fetched with one address request. A second request
    // would have come from an id or a size that should have been refused before.
    EXPECT_EQ(argsOf("filesCloud:partDownloads").size(), 1); // only the last one asked
    EXPECT_EQ(filesOnDisk().size(), 1);
}

// The ink log gives a chunk's whole size where it has no part size: a 200 MB file in two parts is no file of
// 400 MB.
TEST_F(CloudFilesTest, AWholeSizeStandingInForThePartSizeIsWithinTheBounds) {
    const CloudFile stored = cloudFile(putFile(numbered(20), 10));
    ASSERT_EQ(stored.partCount, 2);
    const qint64 whole = qint64(200) * 1024 * 1024;
    server.define("query", "ink:since", [&](Call&) {
        // The entry has no partSize, so the reader takes the 200 MB of bytes as the part size,
        // although the real parts hold 10 bytes.
        const QJsonObject page{{"pageId", "p1"}, {"fileId", stored.id}, {"bytes", whole}, {"partCount", 2}};
        return Answer::success(QJsonObject{{"pages", QJsonArray{page}}, {"seq", 1}, {"hasMore", false}});
    });
    const CloudFile head = files->inkHeads("note").value("p1");
    ASSERT_EQ(head.partSize, whole);
    // The part size is an upper bound, not an expected length: parts of 10 bytes are accepted
    // where 200 MB were announced.
    EXPECT_EQ(files->bytes(head), numbered(20));
    EXPECT_EQ(partRequests().size(), 2);
}

// What bounds a file is the bytes its parts bring, counted as they arrive.
TEST_F(CloudFilesTest, PartsBringingMoreThanAFileMayHoldAreRefused) {
    // The last argument lowers the size limit to 25 bytes, so small files can reach it.
    CloudFiles bounded(account.auth(), session, cache, 25);
    const CloudFile within = cloudFile(putFile(numbered(20), 10));
    // Two parts of 20 would be 40 bytes, above the limit, yet they bring 20 in all and are
    // accepted.
    EXPECT_EQ(bounded.bytes(CloudFile{within.id, 20, 2, false}), numbered(20)); // whole size as part size
    const CloudFile beyond = cloudFile(putFile(numbered(30), 10));
    server.clearLog();
    EXPECT_EQ(failure([&] { bounded.bytes(beyond); }), NetError::bad("file size"));
    // After two parts 20 bytes have come, which is still within 25. The third makes it 30, so the
    // refusal comes after all three were asked for.
    EXPECT_EQ(partRequests().size(), 3);
    EXPECT_FALSE(QFile::exists(QDir(cache).filePath(beyond.id)));
    EXPECT_EQ(failure([&] {
                  // A single part announced with 26 bytes is over the limit by itself.
                  bounded.bytes(CloudFile{beyond.id, 26, 1, false});
              }),
              NetError::bad("file size"));
}

TEST_F(CloudFilesTest, AnEmptyCacheFileIsAMissAndAnEmptyFileIsNeverWritten) {
    const CloudFile file = cloudFile(putFile("content", 100));
    // The folder has to be made by hand, because no download has created it yet.
    ASSERT_TRUE(QDir().mkpath(cache));
    QFile empty(QDir(cache).filePath(file.id));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // An empty cached file can't be told from a write that failed, so it is downloaded again and
    // replaced.
    EXPECT_EQ(files->bytes(file), "content");
    EXPECT_EQ(partRequests().size(), 1);

    const CloudFile nothing = cloudFile(putFile("", 100));
    EXPECT_EQ(files->bytes(nothing), "");
    // The empty result is returned but not stored: a file of no bytes would count as a miss on the
    // next call anyway.
    EXPECT_FALSE(QFile::exists(QDir(cache).filePath(nothing.id)));

    // A cached copy is used as it is, with no request.
    server.clearLog();
    // The server knows no file of this id, so the bytes can come from the disk alone. Their length
    // is not compared with the part size, which is 0 here.
    QFile planted(QDir(cache).filePath("planted"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("from disk");
    planted.close();
    EXPECT_EQ(files->bytes(CloudFile{"planted", 0, 1, false}), "from disk");
    EXPECT_TRUE(server.log().isEmpty());
}
