// The home, library, Recently deleted and settings pages over a large library: 10,000 live notes (most at the
// top of the library, the rest in 20 folders), 5,000 in the trash and 5,000 cards, a fifth of them due.
// Measures opening the library's top (made, laid out and drawn), an arrow key in its list, a write from a
// note's menu with the page open, a drop of 100 notes on a folder, opening Recently deleted (its sweep
// included) and building home and settings.
#include "AppState.h"
#include "Decks.h"
#include "HomePage.h"
#include "Ids.h"
#include "LibraryPage.h"
#include "NoteLine.h"
#include "SettingsPage.h"
#include "Store.h"
#include "Themed.h"
#include "TrashPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
constexpr int liveCount = 10'000;
constexpr int trashCount = 5'000;
constexpr int folderCount = 20;
constexpr int cardCount = 5'000;
constexpr double now = 1'710'072'000'000;
const QSize windowSize(1280, 820);

QString idOf(int i) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
}

struct Setup {
    Setup() {
        Clock::setSource([] { return now; });
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        store = std::make_shared<Store>(dir.filePath("library.sqlite"));
        store->transaction([&] {
            for (int f = 0; f < folderCount; ++f) {
                Folder folder;
                folder.id = QStringLiteral("f%1").arg(f);
                folder.name = QStringLiteral("Folder %1").arg(f);
                folder.rank = QStringLiteral("a%1").arg(f, 3, 10, QChar('0'));
                folder.createdAt = folder.updatedAt = now;
                store->put(folder, std::nullopt, false);
            }
            for (int i = 0; i < liveCount + trashCount; ++i) {
                Note note;
                note.id = idOf(i);
                note.title = QStringLiteral("Note number %1").arg(i);
                note.rank = QStringLiteral("a%1").arg(i, 6, 10, QChar('0'));
                note.preview =
                    QStringLiteral("A first line of note %1\nand a second one\nthen a third").arg(i);
                note.wordCount = 40 + i % 300;
                note.createdAt = now - 90.0 * 86'400'000;
                note.updatedAt = now - i * 60'000.0;
                // One in five in a folder, the rest at the top.
                if (i % 5 == 0) note.folderId = QStringLiteral("f%1").arg(i % folderCount);
                if (i >= liveCount) note.deletedAt = now - (i - liveCount) * 400'000.0;
                store->put(note, std::nullopt, std::nullopt, false);
            }
            QList<Flashcard> cards;
            for (int i = 0; i < cardCount; ++i) {
                Flashcard card;
                card.id = QStringLiteral("c%1").arg(i);
                card.noteId = idOf(i * 2);
                card.front = QStringLiteral("Question %1").arg(i);
                card.back = QStringLiteral("Answer %1").arg(i);
                card.createdAt = card.updatedAt = now - 30.0 * 86'400'000;
                card.schedule.state = 2;
                card.schedule.due = now + (i % 5 == 0 ? -1.0 : double(1 + i % 40)) * 86'400'000;
                cards.append(card);
            }
            store->put(cards, false);
        });
        library = std::make_unique<Library>(store);
        app = std::make_unique<AppState>(*library);
    }

    QTemporaryDir dir;
    std::shared_ptr<Store> store;
    std::unique_ptr<Library> library;
    std::unique_ptr<AppState> app;
};

Setup& setup() {
    static Setup made;
    return made;
}

// A page in a themed window of the benchmark's size, shown and drawn once.
struct Shown {
    explicit Shown(QWidget* page) : window(*setup().app, page) {
        window.resize(windowSize);
        window.show();
        QCoreApplication::processEvents();
    }
    Themed window;
};

// Lays a page out at the window's size and draws it, as the first frame after it opens.
void layOutAndDraw(QWidget& page) {
    page.resize(windowSize);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPixmap frame(windowSize);
    page.render(&frame);
    benchmark::DoNotOptimize(frame);
}

// ---- The library's top.

void libraryTopOpen(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        LibraryPage page(*s.app, std::nullopt);
        layOutAndDraw(page);
    }
}
BENCHMARK(libraryTopOpen)->Unit(benchmark::kMillisecond);

// The first open after a sync changed the library: its lists are made again.
void libraryTopOpenAfterAChange(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        s.library->reload(false);
        state.ResumeTiming();
        LibraryPage page(*s.app, std::nullopt);
        layOutAndDraw(page);
    }
}
BENCHMARK(libraryTopOpenAfterAChange)->Unit(benchmark::kMillisecond);

// Down through the first `range` rows and back up, each press drawn: 10 rows stay in view, 50 scroll the
// page.
void arrowKeyInTheLibraryList(benchmark::State& state) {
    Setup& s = setup();
    auto* page = new LibraryPage(*s.app, std::nullopt);
    Shown shown(page);
    NoteListView* list = page->noteList();
    list->setFocus();
    const int range = int(state.range(0));
    int step = 0;
    for (auto _ : state) {
        const Qt::Key key = (step++ / range) % 2 == 0 ? Qt::Key_Down : Qt::Key_Up;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(arrowKeyInTheLibraryList)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// ---- The other pages.

void trashOpenAndSweep(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        TrashPage page(*s.app);
        layOutAndDraw(page);
    }
    state.counters["listed"] = double(s.library->noteCount(Place::trash()));
}
BENCHMARK(trashOpenAndSweep)->Unit(benchmark::kMillisecond);

void homeBuild(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        HomePage page(*s.app);
        layOutAndDraw(page);
    }
}
BENCHMARK(homeBuild)->Unit(benchmark::kMillisecond);

void settingsBuild(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        SettingsPage page(*s.app);
        layOutAndDraw(page);
    }
}
BENCHMARK(settingsBuild)->Unit(benchmark::kMillisecond);

// ---- Writes with the library's top open.

// A hundred notes at the top, none in a folder.
QStringList hundredAtTheTop() {
    QStringList ids;
    for (int i = 1; ids.size() < 100; ++i)
        if (i % 5 != 0) ids << idOf(i);
    return ids;
}

void menuWritePin(benchmark::State& state) {
    Setup& s = setup();
    auto* page = new LibraryPage(*s.app, std::nullopt);
    Shown shown(page);
    const QStringList ids = hundredAtTheTop();
    qsizetype k = 0;
    for (auto _ : state) {
        s.library->togglePin(ids[k++ % ids.size()]);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(menuWritePin)->Unit(benchmark::kMillisecond);

void menuWriteMove(benchmark::State& state) {
    Setup& s = setup();
    auto* page = new LibraryPage(*s.app, std::nullopt);
    Shown shown(page);
    // Each into a folder, or back out the next time round: every write changes the list shown. The
    // repetitions go on where the last one stopped, so none starts by moving notes already there.
    const QStringList ids = hundredAtTheTop();
    static qsizetype k = 0;
    for (auto _ : state) {
        const bool into = (k / ids.size()) % 2 == 0;
        s.library->moveNotes({ids[k++ % ids.size()]},
                             into ? std::optional<QString>(QStringLiteral("f1")) : std::nullopt);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(menuWriteMove)->Unit(benchmark::kMillisecond);

// Restores take deleted notes from the newest on, purges from the oldest back; the repetitions go on where
// the last one stopped.
int nextRestored = liveCount;
int nextPurged = liveCount + trashCount - 1;

void menuWriteRestore(benchmark::State& state) {
    Setup& s = setup();
    auto* page = new LibraryPage(*s.app, std::nullopt);
    Shown shown(page);
    for (auto _ : state) {
        if (nextRestored >= nextPurged) {
            state.SkipWithError("ran out of deleted notes");
            break;
        }
        s.library->restoreNote(idOf(nextRestored++));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(menuWriteRestore)->Unit(benchmark::kMillisecond)->Iterations(200);

void menuWritePurge(benchmark::State& state) {
    Setup& s = setup();
    auto* page = new LibraryPage(*s.app, std::nullopt);
    Shown shown(page);
    for (auto _ : state) {
        if (nextPurged <= nextRestored) {
            state.SkipWithError("ran out of deleted notes");
            break;
        }
        s.library->purgeNote(idOf(nextPurged--));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(menuWritePurge)->Unit(benchmark::kMillisecond)->Iterations(200);

void dropOfAHundredNotes(benchmark::State& state) {
    Setup& s = setup();
    auto* page = new LibraryPage(*s.app, std::nullopt);
    Shown shown(page);
    // The same hundred notes, into a folder and out again, going on where the last repetition stopped.
    const QStringList ids = hundredAtTheTop();
    static int round = 0;
    for (auto _ : state) {
        s.library->moveNotes(ids, round % 2 ? std::nullopt : std::optional<QString>(QStringLiteral("f3")));
        QCoreApplication::processEvents();
        ++round;
    }
}
BENCHMARK(dropOfAHundredNotes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
