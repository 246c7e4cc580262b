// The search index file and the indexer over a real library: what an item holds, the debounce after local
// writes, items of trashed notes removed, items left over from an earlier run removed at start, and clear().
#include "Codec.h"
#include "Ids.h"
#include "Library.h"
#include "RawDatabase.h"
#include "SearchIndex.h"
#include "Spotlight.h"
#include "Store.h"
#include "Strings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The id goes into the title, so samples with different ids also differ in their text. The times
// 1.5 and 1.25 have exact binary forms, so an item read back from the file can be compared whole
// with ==.
SearchItem sample(const QString& id, const QString& domain = Spotlight::domain) {
    return {id, domain, u"Title "_s + id, u"preview"_s, u"search"_s, 1.5, 1.25, {u"Folder"_s}};
}

// Sorts its own copy. Tests pass expected and actual ids through it because the order in which
// ids() lists them is not part of what they check.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

TEST(SearchIndexFile, AddsReplacesAndDeletes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"spotlight.sqlite"_s);
    {
        // This index lives in its own block, so it is gone before the file is opened again; what
        // the second index reports must have been read from disk.
        auto index = SearchIndex::open(path);
        ASSERT_TRUE(index->isAvailable());
        index->add({sample(u"a"_s), sample(u"b"_s), sample(u"x"_s, u"other"_s)});
        // Same id, new title, no keywords: adding it must replace the stored item whole. If the
        // old keywords were merged in, "Folder" would remain and the comparison with changed would
        // fail.
        SearchItem changed = sample(u"a"_s);
        changed.title = u"Renamed"_s;
        changed.keywords = {};
        index->add({changed});
        EXPECT_EQ(index->item(u"a"_s), changed);
        EXPECT_EQ(index->item(u"b"_s), sample(u"b"_s));
        // An id the index does not hold stands beside one it does; it must not keep b from being
        // removed.
        index->remove({u"b"_s, u"unknown"_s});
        EXPECT_EQ(index->item(u"b"_s), std::nullopt);
    }
    // Kept across opening the file again.
    auto index = SearchIndex::open(path);
    EXPECT_EQ(index->ids(Spotlight::domain), QStringList{u"a"_s});
    // By now a is the one item left in the indexer's domain and x sits in another, so this shows
    // that emptying a domain goes by domain and not by file.
    index->removeDomain(Spotlight::domain);
    EXPECT_TRUE(index->ids(Spotlight::domain).isEmpty());
    EXPECT_EQ(index->ids(u"other"_s), QStringList{u"x"_s});

    // A place where no file can be made gives an index that keeps nothing.
    auto nowhere = SearchIndex::open(dir.path());
    // The path given is the directory itself, which cannot be opened as a database file. open()
    // still returns an object: add() on it is accepted without effect and ids() comes back empty.
    EXPECT_FALSE(nowhere->isAvailable());
    nowhere->add({sample(u"a"_s)});
    EXPECT_TRUE(nowhere->ids(Spotlight::domain).isEmpty());
}

// Emptying the domain (at sign-out) leaves none of its items' text in the file or its write-ahead log.
TEST(SearchIndexFile, AnEmptiedDomainLeavesNoTextInTheFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"spotlight.sqlite"_s);
    auto index = SearchIndex::open(path);
    SearchItem item = sample(u"a"_s);
    // A phrase that would not turn up in a database file by chance. Its capital Q tells the text
    // as given from the lower-case copy kept for searching, so both can be looked for below.
    item.textContent = u"Quartzlike whisper 7731"_s;
    index->add({item, sample(u"x"_s, u"other"_s)});
    index->removeDomain(Spotlight::domain);
    // The item of the other domain has to survive, so throwing the whole file away would not pass
    // as emptying the domain.
    EXPECT_EQ(index->item(u"x"_s), sample(u"x"_s, u"other"_s));
    // The index is still open while the files are read. SQLite keeps recent commits in the "-wal"
    // file beside the database until they are copied over, so deleted text could linger in either
    // one.
    for (const QString& name : {path, path + u"-wal"_s}) {
        QFile file(name);
        // A log that does not exist reads as empty bytes and passes, since it holds no text.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        EXPECT_FALSE(bytes.contains("Quartzlike whisper")) << name.toStdString();
        EXPECT_FALSE(bytes.contains("quartzlike whisper")) << name.toStdString(); // the folded copy
    }
}

// Searching folds the terms and the items alike, needs every term somewhere in an item, puts items holding
// them all in the title first and then the newest, and takes the terms as data only.
TEST(SearchIndexFile, SearchFindsItemsHoldingEveryTerm) {
    QTemporaryDir dir;
    auto index = SearchIndex::open(dir.filePath(u"spotlight.sqlite"_s));
    const auto item = [](const QString& id, const QString& title, const QString& text, double modified,
                         const QStringList& keywords = {}) {
        // The description is the first 20 characters of the text and the created time is 0, so
        // among equal matches only the modified time given here can decide the order.
        return SearchItem{id, Spotlight::domain, title, text.left(20), text, modified, 0, keywords};
    };
    // The modified times are chosen to set the rules against each other: apples (5) is older than
    // plan (10), and the newest item (50) lies in another domain, where it must not appear in the
    // cases below.
    index->add({
        item(u"plan"_s, u"Plan for Tuesday"_s, u"Buy apples and pears"_s, 10),
        item(u"apples"_s, u"Apples"_s, u"A fruit"_s, 5),
        item(u"cafe"_s, u"Café list"_s, u"ＦＵＬＬ width"_s, 20, {u"Errands"_s}),
        item(u"arabic"_s, u"إختبار الفصل"_s, u"مراجعة"_s, 30),
        item(u"quote"_s, u"It's 100% done"_s, u"under_score"_s, 40),
        {u"other"_s, u"other.domain"_s, u"Apples elsewhere"_s, {}, {}, 50, 0, {}},
    });
    // The ids in found are in the expected order and are compared unsorted. For "apples", plan
    // matches in its text and apples in its title, so apples comes first although 5 is older than
    // 10.
    const struct {
        QStringList terms;
        QStringList found;
    } cases[] = {
        {{u"plan"_s}, {u"plan"_s}},
        {{u"PLAN"_s, u"pears"_s}, {u"plan"_s}},    // case, and terms in different places
        {{u"apples"_s}, {u"apples"_s, u"plan"_s}}, // in the title first, though older
        {{u"plan"_s, u"kiwi"_s}, {}},              // every term must be there
        {{u"cafe"_s}, {u"cafe"_s}},                // diacritics
        {{u"full"_s}, {u"cafe"_s}},                // width
        {{u"errands"_s}, {u"cafe"_s}},             // the folder's name
        {{u"اختبار"_s}, {u"arabic"_s}},            // alef with hamza below is bare alef
        {{u"it's"_s, u"100%"_s}, {u"quote"_s}},
        {{u"%"_s}, {u"quote"_s}}, // no pattern characters
        {{u"_"_s}, {u"quote"_s}},
        {{u"' OR 1=1 --"_s}, {}},
        {{u"\\"_s}, {}},
        {{}, {}},
        {{u" "_s, QString()}, {}},
    };
    // A limit of 50 is far above the six items added, so no result here is cut short.
    for (const auto& c : cases)
        EXPECT_EQ(index->search(Spotlight::domain, c.terms, 50), c.found) << c.terms.join(u'|').toStdString();
    // The letter a occurs in plan, apples and cafe, so a limit of 2 has to leave one of them out.
    EXPECT_EQ(index->search(Spotlight::domain, {u"a"_s}, 2).size(), 2);
    // The same term that found two notes in the indexer's domain finds just the one item here: a
    // search stays within the domain it is given.
    EXPECT_EQ(index->search(u"other.domain"_s, {u"apples"_s}, 50), QStringList{u"other"_s});
}

// A file written before searching was offered gains what searching needs; its items are found once indexed
// again.
TEST(SearchIndexFile, AnOlderFileIsSearchedOnceIndexedAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"spotlight.sqlite"_s);
    {
        // Writes a table and one row by hand, then closes the database at the end of the block
        // before SearchIndex opens the file. The domain is spelled out and must equal
        // Spotlight::domain for the lookups below to mean anything.
        RawDatabase raw(path);
        ASSERT_TRUE(
            raw.exec(u"CREATE TABLE items(id TEXT PRIMARY KEY NOT NULL, domain TEXT NOT NULL,"
                     " title TEXT NOT NULL, description TEXT NOT NULL, content TEXT NOT NULL,"
                     " modified REAL NOT NULL, created REAL NOT NULL, keywords TEXT NOT NULL);"
                     "INSERT INTO items VALUES('old', 'app.velna.mac.notes', 'Old', '', '', 1, 1, '[]');"_s));
    }
    auto index = SearchIndex::open(path);
    ASSERT_TRUE(index->isAvailable());
    // Opening the file keeps the rows it already had; it does not start again from an empty table.
    EXPECT_EQ(index->item(u"old"_s)->title, u"Old"_s);
    // The word is in the stored title, yet the row is not found: opening the file does not work
    // out the search data of rows already there. Adding the item again does.
    EXPECT_TRUE(index->search(Spotlight::domain, {u"old"_s}, 50).isEmpty());
    index->add({sample(u"old"_s)});
    // "title" appears in the sample's "Title old" but nowhere in the hand-written row, so a hit
    // proves that the replaced row is the one searched.
    EXPECT_EQ(index->search(Spotlight::domain, {u"title"_s}, 50), QStringList{u"old"_s});
}

// The index file, with a count of what the indexer asks of it.
class CountingIndex : public SearchIndex {
public:
    // Wraps a real index file, so the tests check what is actually stored and not just which calls
    // were made.
    explicit CountingIndex(const QString& path) : file(SearchIndex::open(path)) {}
    // Both must hold: the switch lets a test make a working file look unavailable, but cannot make
    // a broken one look usable.
    bool isAvailable() const override { return available && file->isAvailable(); }
    // Counts calls and items apart: one call with two items raises adds by 1 and added by 2. Tests
    // of batching look at adds, tests of what is sent again look at added.
    void add(const QList<SearchItem>& items) override {
        ++adds;
        added += int(items.size());
        file->add(items);
    }
    // Counts calls, not ids. removeDomain() is passed on uncounted, so clearing the index does not
    // show in this number.
    void remove(const QStringList& ids) override {
        ++removes;
        file->remove(ids);
    }
    void removeDomain(const QString& domain) override { file->removeDomain(domain); }
    QStringList ids(const QString& domain) const override { return file->ids(domain); }
    std::optional<SearchItem> item(const QString& id) const override { return file->item(id); }
    QStringList search(const QString& domain, const QStringList& terms, qsizetype limit) const override {
        return file->search(domain, terms, limit);
    }

    std::unique_ptr<SearchIndex> file;
    // Atomic, so a test may set the switch and read the counters whatever thread the indexer makes
    // its calls on.
    std::atomic<bool> available = true;
    std::atomic<int> adds = 0, added = 0, removes = 0;
};

// Builds a document node with one paragraph per line, each holding a single text node: two lines
// give two paragraphs, and an empty list gives a document with empty content.
JSON paragraphs(std::initializer_list<const char*> lines) {
    JSONArray content;
    for (const char* line : lines)
        content.append(
            JSONObject{{u"type"_s, "paragraph"},
                       {u"content"_s, JSONArray{JSONObject{{u"type"_s, "text"}, {u"text"_s, line}}}}});
    return JSONObject{{u"type"_s, "doc"}, {u"content"_s, content}};
}

class SpotlightTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock = 1'700'000'000'000;
        // Every reading moves the clock on by a second, so successive writes get different times
        // and a changed note can be told from an unchanged one. The source captures this fixture,
        // so TearDown must take it away again.
        Clock::setSource([this] { return clock += 1000; });
        openLibrary();
        index = std::make_shared<CountingIndex>(indexPath());
    }
    void TearDown() override {
        spotlight.reset();
        // The language and the clock source are global and would otherwise carry over into the
        // next test.
        Strings::setCurrent(Lang::en);
        Clock::setSource({});
    }

    QString indexPath() const { return dir.filePath(u"spotlight.sqlite"_s); }
    // The old library is let go before the new one opens the same file, so two never hold it at
    // once. Calling this again in a test stands for the next run of the application.
    void openLibrary() {
        library.reset();
        library = std::make_unique<Library>(std::make_shared<Store>(dir.filePath(u"library.sqlite"_s)));
    }
    // Waits with flush() for the work that start() set going, so a test can look at the index as
    // soon as this returns.
    void startSpotlight() {
        spotlight = std::make_unique<Spotlight>(index);
        spotlight->start(*library);
        spotlight->flush();
    }
    // Makes two writes, newNote() and then save(), which matters to tests that count writes.
    QString note(const QString& title, std::initializer_list<const char*> body = {},
                 std::optional<QString> folder = std::nullopt) {
        const Note made = *library->newNote(folder, QString());
        library->save(made.id, title, paragraphs(body));
        return made.id;
    }
    // Finds the timer by its object name, so the name is shared with the indexer and has to change
    // in both places.
    QTimer* pending() const { return spotlight->findChild<QTimer*>(u"pendingRefresh"_s); }
    // Runs the scheduled refresh now, as its timer would.
    void firePending() {
        // Also checks that the writes before it did arm the timer; a test that calls this without
        // a pending refresh fails here.
        ASSERT_TRUE(pending()->isActive());
        // Stopped first so that it does not fire a second time later. The signal is invoked by
        // name because QTimer::timeout is private and cannot be emitted from outside.
        pending()->stop();
        QMetaObject::invokeMethod(pending(), "timeout");
        spotlight->flush();
    }
    QStringList indexedIds() const { return sorted(index->ids(Spotlight::domain)); }

    // Declared first and so destroyed last, after the library and the index that have files open
    // in it.
    QTemporaryDir dir;
    double clock = 0;
    std::unique_ptr<Library> library;
    // Shared with the indexer, so a test can still read and change the index after the indexer is
    // destroyed.
    std::shared_ptr<CountingIndex> index;
    std::unique_ptr<Spotlight> spotlight;
};

TEST_F(SpotlightTest, StartIndexesEveryLiveNote) {
    const Folder kept = *library->newFolder(u"Biology"_s, std::nullopt);
    const Folder binned = *library->newFolder(u"Old"_s, std::nullopt);
    const QString plain = note(u"Cells"_s, {"Mitochondria", "make energy"}, kept.id);
    const QString untitled = note(QString(), {"no title here"}, binned.id);
    // Trashing the folder does not trash the note in it: untitled stays live and is expected in
    // the index.
    library->trash(binned.id);
    const QString trashed = note(u"Gone"_s);
    library->setDeleted(trashed, nowMs());

    startSpotlight();
    EXPECT_EQ(indexedIds(), sorted({plain, untitled}));

    const Note cells = *library->note(plain);
    const auto item = index->item(plain);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->domain, u"app.velna.mac.notes"_s);
    EXPECT_EQ(item->title, u"Cells"_s);
    // Makes sure the preview has a line break; without one the next check could not show that
    // breaks become spaces.
    EXPECT_TRUE(cells.preview.contains(u'\n'));
    EXPECT_EQ(item->contentDescription, QString(cells.preview).replace(u'\n', u' '));
    EXPECT_EQ(item->textContent, cells.searchText);
    // Notes keep milliseconds and items seconds: 1'700'000'001'000 becomes 1'700'000'001.
    EXPECT_EQ(item->contentModified, cells.updatedAt / 1000);
    EXPECT_EQ(item->contentCreated, cells.createdAt / 1000);
    EXPECT_EQ(item->keywords, QStringList{u"Biology"_s});
    // A folder in the trash still names the note.
    EXPECT_EQ(index->item(untitled)->title, u"Untitled"_s);
    EXPECT_EQ(index->item(untitled)->keywords, QStringList{u"Old"_s});
}

TEST_F(SpotlightTest, UntitledInTheLanguageOfTheMomentUntilTheNoteChanges) {
    const QString id = note(QString(), {"text"});
    Strings::setCurrent(Lang::ar);
    startSpotlight();
    const QString arabic = Strings::text(u"Untitled"_s, Lang::ar);
    // If both languages gave the same word, the checks below could not tell which one was used.
    ASSERT_NE(arabic, u"Untitled"_s);
    EXPECT_EQ(index->item(id)->title, arabic);
    Strings::setCurrent(Lang::en);
    // A change of language alone does not count as a change of the note, so this refresh leaves
    // the Arabic title in place. The save below does count, though the title stays empty.
    spotlight->refresh();
    spotlight->flush();
    EXPECT_EQ(index->item(id)->title, arabic);
    library->save(id, QString(), paragraphs({"changed"}));
    firePending();
    EXPECT_EQ(index->item(id)->title, u"Untitled"_s);
}

TEST_F(SpotlightTest, WritesReindexOnceAfterTheLastOne) {
    int accountHook = 0;
    // Installed before the indexer starts, so the indexer has to keep calling it when it adds its
    // own.
    library->setAfterWrite([&] { ++accountHook; });
    const QString id = note(u"First"_s);
    startSpotlight();
    const int addsAtStart = index->adds;

    library->save(id, u"Second"_s, paragraphs({}));
    ASSERT_NE(pending(), nullptr);
    EXPECT_TRUE(pending()->isActive());
    EXPECT_EQ(pending()->interval(), 2000);
    pending()->stop(); // a later write arms the timer again, whatever state it was in
    library->save(id, u"Third"_s, paragraphs({}));
    EXPECT_TRUE(pending()->isActive());
    EXPECT_EQ(pending()->interval(), 2000);
    // note() made two writes and the two saves above make four.
    EXPECT_EQ(accountHook, 4); // the hook installed before is still called
    // flush() finishes work already begun but does not bring the timer forward, so the index still
    // has the title from the start.
    spotlight->flush();
    EXPECT_EQ(index->item(id)->title, u"First"_s);

    firePending();
    // Two saves led to one call, and it carried the title of the later one.
    EXPECT_EQ(index->adds, addsAtStart + 1);
    EXPECT_EQ(index->item(id)->title, u"Third"_s);

    // Nothing changed since: nothing is sent or deleted.
    const int removes = index->removes;
    spotlight->refresh();
    spotlight->flush();
    EXPECT_EQ(index->adds, addsAtStart + 1);
    EXPECT_EQ(index->removes, removes);
}

TEST_F(SpotlightTest, TrashRemovesRestoreAddsBack) {
    const QString kept = note(u"Kept"_s);
    const QString id = note(u"Binned"_s);
    startSpotlight();
    library->setDeleted(id, nowMs());
    firePending();
    EXPECT_EQ(indexedIds(), QStringList{kept});
    library->restoreNote(id);
    firePending();
    EXPECT_EQ(indexedIds(), sorted({kept, id}));
    // Trashed and purged before the refresh runs: by then the library has no such note, live or
    // trashed, yet its item must still go.
    library->setDeleted(id, nowMs());
    library->emptyTrash();
    firePending();
    EXPECT_EQ(indexedIds(), QStringList{kept});
}

TEST_F(SpotlightTest, ItemsOfNotesThatWentWhileNotRunningGoAtStart) {
    const QString kept = note(u"Kept"_s);
    const QString binned = note(u"Binned"_s);
    startSpotlight();
    spotlight.reset();
    EXPECT_EQ(indexedIds(), sorted({kept, binned}));

    // Meanwhile, without the indexer: a note goes to the trash, and an item of a note long purged and one
    // of another domain sit in the index.
    library->setDeleted(binned, nowMs());
    index->add({sample(u"purged"_s), sample(u"elsewhere"_s, u"other.domain"_s)});
    // A new Library over the same file, so the indexer starts without anything remembered from the
    // first run and has to compare the index with the notes.
    openLibrary();

    startSpotlight();
    EXPECT_EQ(indexedIds(), QStringList{kept});
    EXPECT_EQ(index->ids(u"other.domain"_s), QStringList{u"elsewhere"_s});
}

TEST_F(SpotlightTest, ClearEmptiesTheDomainAndForgets) {
    const QString a = note(u"A"_s);
    const QString b = note(u"B"_s);
    startSpotlight();
    index->add({sample(u"elsewhere"_s, u"other.domain"_s)});
    spotlight->clear();
    spotlight->flush();
    EXPECT_TRUE(indexedIds().isEmpty());
    EXPECT_EQ(index->ids(u"other.domain"_s), QStringList{u"elsewhere"_s});
    const int added = index->added;
    spotlight->refresh();
    spotlight->flush();
    // Both unchanged notes are sent again. If clear() emptied the index but kept the record of
    // what was sent, this refresh would find nothing to do and the index would stay empty.
    EXPECT_EQ(index->added, added + 2);
    EXPECT_EQ(indexedIds(), sorted({a, b}));
}

TEST_F(SpotlightTest, UnavailableIndexKeepsEverythingForLater) {
    const QString a = note(u"A"_s);
    index->available = false;
    startSpotlight();
    // The indexer asks isAvailable() first and hands nothing over, rather than calling add() and
    // losing the items.
    EXPECT_EQ(index->adds, 0);
    const QString b = note(u"B"_s);
    firePending();
    EXPECT_EQ(index->adds, 0);
    index->available = true;
    spotlight->refresh();
    spotlight->flush();
    // Neither note was taken as indexed while the index was away, so a single refresh brings in
    // both.
    EXPECT_EQ(indexedIds(), sorted({a, b}));
}

TEST_F(SpotlightTest, OpensItsIndexBesideTheDatabase) {
    const QString a = note(u"A"_s);
    // Given no index, the indexer makes its own, in spotlight.sqlite in the directory of the
    // library's database. The check opens that file a second time while the indexer still has it
    // open.
    Spotlight own;
    own.start(*library);
    own.flush();
    EXPECT_EQ(SearchIndex::open(indexPath())->ids(Spotlight::domain), QStringList{a});
}

} // namespace
