// Searching notes through the index of their folded texts gives what reading every note gives: random runs of
// local writes, sync writes (one note, or many at once) and searches on a library large enough to be indexed
// in several blocks, checked after every step against a fresh scan, whether the index is built, being built
// or behind the latest writes.
// CI runs the seeds 1 to shards * ciSeedsPerShard; VELNA_SEARCH_SEEDS=<first>:<count> runs another range. A
// failing seed is printed.
#include "LibraryFixture.h"
#include "NoteScan.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>

#include <cstdlib>
#include <iostream>

namespace {
// Words that fold in every way: case, diacritics, width, the Arabic letter rules; a few share beginnings.
const QStringList words{"alpha",   "Alpine",  "beta",  "délta",  "ÉTÉ",    "مدرسة",  "على",
                        "كتـــاب", "أحمد",    "إسلام", "آمنة",   "ﾊﾟﾝ",    "ＡＢＣ", "Zürich",
                        "zurück",  "kitchen", "kit",   "straße", "日本語", "😀x",     "a😀😁b"};

// A word spelt another way that folds the same: other case, no accents, full width, the plainer Arabic
// letters (or the other way round).
QString variant(QRandomGenerator& random, const QString& word) {
    static const QList<std::pair<QString, QString>> pairs{
        {"é", "E"}, {"É", "e"}, {"ü", "u"}, {"a", "Ａ"}, {"k", "ｋ"}, {"t", "T"}, {"أ", "ا"}, {"إ", "ا"},
        {"آ", "ا"}, {"ى", "ي"}, {"ة", "ه"}, {"ـ", ""},   {"ا", "أ"},  {"ي", "ى"}, {"ه", "ة"}};
    QString out = word;
    for (const auto& [from, to] : pairs)
        if (random.bounded(2)) out.replace(from, to);
    return out;
}

constexpr int shards = 4;
constexpr int ciSeedsPerShard = 5;

QList<quint32> seedsOf(int shard) {
    quint32 first = 1;
    quint32 count = shards * ciSeedsPerShard;
    if (const char* range = std::getenv("VELNA_SEARCH_SEEDS")) {
        const QList<QByteArray> parts = QByteArray(range).split(':');
        first = parts.value(0).toUInt();
        count = parts.size() > 1 ? parts[1].toUInt() : 1;
    }
    QList<quint32> out;
    for (quint32 seed = first + quint32(shard); seed < first + count; seed += shards)
        out << seed;
    return out;
}

QString sentence(QRandomGenerator& random, int most) {
    QStringList out;
    for (int n = random.bounded(most + 1); n > 0; --n)
        out.append(words[random.bounded(int(words.size()))]);
    return out.join(random.bounded(8) ? QStringLiteral(" ") : QStringLiteral("\n"));
}

// Mostly a piece of a word or of two, as typed; sometimes in other case, or nothing that is there.
QString query(QRandomGenerator& random) {
    switch (random.bounded(7)) {
    case 0:
        return QStringLiteral("qx");
    case 6: {
        const QString word = variant(random, words[random.bounded(int(words.size()))]);
        const int at = random.bounded(int(word.size()));
        return word.mid(at, 1 + random.bounded(6));
    }
    case 1:
        return words[random.bounded(int(words.size()))].toUpper().left(1 + random.bounded(4));
    case 2: {
        const QString two = words[random.bounded(int(words.size()))] + QLatin1Char(' ') +
                            words[random.bounded(int(words.size()))];
        const int at = random.bounded(int(two.size()));
        return two.mid(at, 2 + random.bounded(8));
    }
    default: {
        const QString word = words[random.bounded(int(words.size()))];
        const int at = random.bounded(int(word.size()));
        return word.mid(at, 1 + random.bounded(5));
    }
    }
}
} // namespace

class LibrarySearchModel : public LibraryFixture {
public:
    void TestBody() override {}
    // One seed, in a library of its own.
    void go(quint32 seed) {
        SetUp();
        if (!HasFatalFailure()) run(seed);
        TearDown();
    }

protected:
    // A note as a sync writes it: texts, place and order.
    Note randomNote(const QString& id) {
        Note n;
        n.id = id;
        n.title = sentence(random, 3);
        n.searchText = sentence(random, 12);
        n.rank = QString::number(random.bounded(50));
        n.pinned = random.bounded(20) == 0;
        if (!folders.isEmpty() && random.bounded(3))
            n.folderId = folders[random.bounded(int(folders.size()))];
        if (random.bounded(10) == 0) n.deletedAt = clock - random.bounded(1000);
        n.createdAt = n.updatedAt = clock - random.bounded(100'000);
        return n;
    }

    // A few notes, or many, or most of them (so that blocks of the index lose more than half their rows).
    void syncNotes(int few, bool most = false) {
        Library::RowChanges changes;
        QList<Note> written;
        const auto write = [&](const QString& id) {
            written.append(randomNote(id));
            changes.add(QStringLiteral("note"), id);
        };
        if (most) {
            for (const Note& n : library->notes())
                if (random.bounded(5) < 3) write(n.id);
        } else {
            for (int k = few; k > 0; --k)
                write(random.bounded(8) == 0 ? newId() : someNote());
        }
        store->transaction([&] {
            for (const Note& n : written)
                store->put(n, QStringLiteral("server"), 1, false);
        });
        if (random.bounded(3) == 0)
            library->reload(false);
        else
            library->refresh(changes);
    }

    QString someNote() { return library->notes()[random.bounded(int(library->notes().size()))].id; }

    void step() {
        clock += random.bounded(5000);
        switch (random.bounded(11)) {
        case 0:
            library->newNote(std::nullopt, sentence(random, 2));
            break;
        case 1:
            library->save(someNote(), sentence(random, 3), doc({sentence(random, 8), sentence(random, 4)}));
            break;
        case 2:
        case 10:
            syncNotes(1 + random.bounded(3));
            break;
        case 3:
            syncNotes(1, random.bounded(3) == 0);
            break;
        case 4:
            library->setDeleted(someNote(), random.bounded(2) ? std::optional<double>(clock) : std::nullopt);
            break;
        case 5:
            library->purgeDeleted({someNote(), someNote()});
            break;
        case 6:
            library->moveNotes({someNote()},
                               folders.isEmpty() || random.bounded(3) == 0
                                   ? std::nullopt
                                   : std::optional(folders[random.bounded(int(folders.size()))]));
            break;
        case 7:
            library->togglePin(someNote());
            break;
        case 8:
            // Texts change while the blocks that hold them are being built.
            library->warmUp();
            syncNotes(50);
            break;
        case 9:
            // Workers get on and finished blocks are taken between searches.
            QThread::msleep(random.bounded(20));
            QCoreApplication::processEvents();
            break;
        }
    }

    // The palette's list, and one other.
    void check(const QString& q) {
        const Place places[] = {Place::trash(), Place::root(),
                                Place::folder(folders[random.bounded(int(folders.size()))])};
        const std::pair<Place, NoteSort> lists[] = {
            {Place::all(), NoteSort::edited},
            {places[random.bounded(3)], random.bounded(2) ? NoteSort::edited : NoteSort::yours}};
        for (const auto& [place, sort] : lists) {
            const QStringList expected = ids(scanNotes(*library, place, q, sort, &folds));
            // The palette's counts, then the whole list.
            for (qsizetype limit : {qsizetype(6), qsizetype(30), qsizetype(-1)})
                ASSERT_EQ(ids(library->notes(place, q, sort, limit)),
                          limit < 0 ? expected : expected.mid(0, limit))
                    << "place " << int(place.kind) << " sort " << int(sort) << " limit " << limit << " query "
                    << q.toUtf8().toHex().constData();
        }
    }

    void run(quint32 seed) {
        random.seed(seed);
        for (int f = 0; f < 4; ++f)
            folders.append(library->newFolder(QString::number(f), std::nullopt)->id);
        // Straight into the store: more notes than one block of the index holds.
        store->transaction([&] {
            for (int i = 0; i < 1200; ++i)
                store->put(randomNote(newId()), std::nullopt, std::nullopt, false);
        });
        library->reload(false);
        if (random.bounded(2)) library->warmUp();
        for (int s = 0; s < 40; ++s) {
            step();
            check(query(random));
            if (HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed << " step " << s;
                return;
            }
        }
    }

    QRandomGenerator random;
    QStringList folders;
    QHash<QString, QString> folds;
};

// Each seed in a library of its own.
class LibrarySearchSeeds : public ::testing::TestWithParam<int> {};

TEST_P(LibrarySearchSeeds, SearchesGiveWhatAFreshScanGives) {
    for (const quint32 seed : seedsOf(GetParam())) {
        LibrarySearchModel().go(seed);
        if (HasFailure()) {
            std::cout << "search model: seed " << seed << " failed; VELNA_SEARCH_SEEDS=" << seed << ":1\n";
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, LibrarySearchSeeds, ::testing::Range(0, shards));
