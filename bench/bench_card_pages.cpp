// The flashcard pages over the library benchmark's collection of 10,000 notes (see Collection.h) with one
// more deck of 20,000 cards.
// Measures, each to a drawn frame: building the flashcards page, its refresh after a grade, a grade key on
// the review page to the next card shown, opening the deck page of the big deck (the first opening, which
// shows its first screen while the rest is read, apart), and a keystroke in its search (the first one apart:
// typed at once, it waits for the rest; typed once they came, it finds them folded).
#include "AppState.h"
#include "CardsPage.h"
#include "Collection.h"
#include "DeckPage.h"
#include "FSRS.h"
#include "FlatList.h"
#include "Fonts.h"
#include "ReviewPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {
using namespace Collection;

constexpr int bigDeckCards = 20'000;
const QString bigDeck = QStringLiteral("00000000-0000-4000-8000-00000000b16d");

// The deck of 20,000 cards: a fifth new, a tenth learning, the rest in review, made over a year.
void addBigDeck(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    QRandomGenerator random(29);
    {
        Inserter deckRow(db, "INSERT OR REPLACE INTO decks(id,row) VALUES(?,?)");
        Inserter cardRow(db, "INSERT OR REPLACE INTO cards(id,row) VALUES(?,?)");
        Deck d;
        d.id = bigDeck;
        d.name = QStringLiteral("Everything at once");
        d.createdAt = d.updatedAt = now - 400 * day;
        deckRow({d.id.toUtf8(), d.json().text().toUtf8()});
        for (int i = 0; i < bigDeckCards; ++i) {
            Flashcard c;
            c.id = QStringLiteral("00000000-0000-4000-9000-%1").arg(i, 12, 10, QLatin1Char('0'));
            c.deckId = bigDeck;
            c.front = sentence(random, 4 + random.bounded(10));
            c.back = sentence(random, 2 + random.bounded(6));
            c.createdAt = c.updatedAt = now - random.bounded(365.0) * day;
            const int kind = random.bounded(10);
            c.schedule.state = kind < 2 ? 0 : kind == 2 ? 1 : 2;
            c.schedule.due = c.schedule.state == 0 ? c.createdAt : now + (random.bounded(60.0) - 2) * day;
            if (c.schedule.state) {
                c.schedule.stability = 5;
                c.schedule.difficulty = 5;
                c.schedule.reps = 3;
                c.schedule.lastReview = now - 3 * day;
            }
            cardRow({c.id.toUtf8(), c.json().text().toUtf8()});
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Where pages are shown (below).
QWidget& host();

struct World {
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<Store> store;
    std::unique_ptr<Library> library;
    std::unique_ptr<AppState> app;
    QStringList cardIds;

    World() {
        // The library benchmark's collection of 10,000 notes, on a copy: the run writes.
        path = dir.filePath(QStringLiteral("library.sqlite"));
        QElapsedTimer timer;
        timer.start();
        QFile::copy(collection(10'000), path);
        addBigDeck(path);
        std::printf("copied the collection and added the deck in %lld ms\n", timer.restart());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir.filePath(QStringLiteral("config")));
        open();
        std::printf("opened it in %lld ms\n", timer.restart());
        for (const Flashcard& c : library->cards())
            cardIds.append(c.id);
    }

    // A library and app state read from the file afresh, with nothing kept from before. A page a case kept
    // on the host goes first: it would go on answering its timers with the state it was made over.
    void open() {
        for (QWidget* page : host().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete page;
        app.reset();
        library.reset();
        store = std::make_shared<Store>(path);
        library = std::make_unique<Library>(store);
        app = std::make_unique<AppState>(*library);
    }
};

World& world() {
    static World w;
    return w;
}

// One frame of a page: its layouts settled and everything on screen painted.
void frame(QWidget& page) {
    static QImage image(1180, 768, QImage::Format_ARGB32_Premultiplied);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page.render(&image);
}

// Where pages are shown, the size of the page card of a 1280 by 820 window.
QWidget& host() {
    static QWidget* made = [] {
        auto* widget = new QWidget;
        widget->resize(1180, 768);
        widget->show();
        return widget;
    }();
    return *made;
}

template <typename Page> Page* place(Page* page) {
    page->setGeometry(host().rect());
    page->show();
    return page;
}

void cardsPageBuild(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto* page = place(new CardsPage(*w.app, &host()));
        frame(*page);
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
}

// The page stays for every sample, as it does while the user studies from another window.
void cardsPageRefreshAfterGrade(benchmark::State& state) {
    World& w = world();
    static QRandomGenerator random(31);
    static QPointer<CardsPage> page;
    if (!page) {
        page = place(new CardsPage(*w.app, &host()));
        frame(*page);
    }
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents(); // nothing left over from before
        w.library->grade(w.cardIds[random.bounded(int(w.cardIds.size()))], Grade::good, 4000);
        state.ResumeTiming();
        QCoreApplication::processEvents(); // the refresh the grade asked for
        frame(*page);
    }
}

void reviewKeyToNextCard(benchmark::State& state) {
    World& w = world();
    std::unique_ptr<ReviewPage> page;
    for (auto _ : state) {
        state.PauseTiming();
        if (!page || page->session().queue().isEmpty()) {
            page.reset(place(new ReviewPage(*w.app, std::nullopt, &host())));
            frame(*page);
        }
        page->reveal();
        frame(*page);
        state.ResumeTiming();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
        QApplication::sendEvent(page.get(), &key);
        frame(*page);
    }
}

// Opened again: the deck's cards were read whole before.
void deckPageOpen(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto* page = place(new DeckPage(*w.app, bigDeck, &host()));
        frame(*page);
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
}

// The first opening since the library was read: the deck's cards are read whole from the store.
void deckPageFirstOpen(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.open();
        w.library->dueCount(std::nullopt, now); // as the window's margin asks at the start
        state.ResumeTiming();
        std::unique_ptr<DeckPage> page(place(new DeckPage(*w.app, bigDeck, &host())));
        frame(*page);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}

// A letter added to the search: what the deck's words begin with, typed one letter more each time.
void deckSearchKeystroke(benchmark::State& state) {
    World& w = world();
    static QRandomGenerator random(37);
    std::unique_ptr<DeckPage> page(place(new DeckPage(*w.app, bigDeck, &host())));
    frame(*page);
    page->searchField()->setText(QStringLiteral("k")); // the texts folded
    for (auto _ : state) {
        state.PauseTiming();
        const QString word = vocabulary()[zipfWord(random)];
        page->searchField()->setText(word.left(1));
        frame(*page);
        state.ResumeTiming();
        page->searchField()->setText(word.left(2));
        frame(*page);
    }
}

// The first letter typed on a freshly opened deck page: at once, it waits for the deck's cards a worker reads
// since the page opened; once they came (onceRead), it finds them folded.
void firstKeystroke(benchmark::State& state, bool onceRead) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.open();
        QEventLoop loop;
        QObject::connect(w.library.get(), &Library::deckCardsRead, &loop, &QEventLoop::quit);
        std::unique_ptr<DeckPage> page(place(new DeckPage(*w.app, bigDeck, &host())));
        frame(*page);
        if (onceRead) {
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            frame(*page);
        }
        state.ResumeTiming();
        page->searchField()->setText(QStringLiteral("k"));
        frame(*page);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}

void deckSearchFirstKeystroke(benchmark::State& state) {
    firstKeystroke(state, false);
}

void deckSearchFirstKeystrokeOnceRead(benchmark::State& state) {
    firstKeystroke(state, true);
}

// One step of an open row's height in a 20,000-card deck: the list lays its rows out again and the page is
// painted, as every frame of a row growing or shrinking would need.
void deckRowHeightStep(benchmark::State& state) {
    World& w = world();
    std::unique_ptr<DeckPage> page(place(new DeckPage(*w.app, bigDeck, &host())));
    frame(*page);
    page->toggle(page->shownCards().first().id);
    frame(*page);
    for (auto _ : state) {
        page->cardList()->rowsResized();
        frame(*page);
    }
}

constexpr int samples = 60;
BENCHMARK(cardsPageBuild)
    ->Iterations(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cardsPageRefreshAfterGrade)
    ->Iterations(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(reviewKeyToNextCard)
    ->Iterations(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(deckPageOpen)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(deckPageFirstOpen)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(deckSearchKeystroke)
    ->Iterations(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(deckRowHeightStep)
    ->Iterations(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(deckSearchFirstKeystroke)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(deckSearchFirstKeystrokeOnceRead)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Fonts::registerFonts();
    Clock::setSource([] { return now; }); // the collection's own today
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
