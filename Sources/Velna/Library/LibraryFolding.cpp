// Folding every note's searched texts on worker threads once the window is up, so that the first search
// finds them ready instead of folding them all while the user waits.
#include "Fold.h"
#include "LibraryPool.h"
#include "LibraryState.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

void foldNoteText(NoteText& text) {
    text.foldedTitle = LibrarySearch::bytes(Fold::text(text.title));
    text.foldedSearch = LibrarySearch::bytes(Fold::text(text.searchText));
    text.grams = LibrarySearch::Grams{text.foldedTitle, text.foldedSearch};
    text.folded = true;
}

// The texts handed to the workers, each folded by one of them; read back on the main thread once all are
// done. Workers touch nothing but this.
struct Library::FoldJob {
    struct Item {
        QString id;
        quint64 print; // of the note row the texts came from
        NoteText text;
    };
    std::vector<Item> items;
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    int running = 0; // workers not done; under lock

    void fold() {
        constexpr size_t chunk = 16;
        for (size_t from; (from = next.fetch_add(chunk)) < items.size();)
            for (size_t i = from; i < std::min(items.size(), from + chunk); ++i)
                foldNoteText(items[i].text);
    }

    void work() {
        fold();
        std::lock_guard guard(lock);
        if (--running == 0) finished.notify_all();
    }

    // Folds on the calling thread whatever no worker has taken yet, then waits for the workers.
    void finish() {
        fold();
        std::unique_lock guard(lock);
        finished.wait(guard, [this] { return running == 0; });
    }
};

void Library::warmUp() {
    writeRowCache();
    if (folding) return;
    const QList<Note>& all = notes();
    auto job = std::make_shared<FoldJob>();
    for (qsizetype i = 0; i < all.size(); ++i) {
        NoteText& text = noteText(i);
        if (text.folded) continue;
        FoldJob::Item item{text.id, text.print, {}};
        item.text.title = text.title;
        item.text.searchText = text.searchText;
        job->items.push_back(std::move(item));
    }
    if (job->items.empty()) return;
    const int workers = std::clamp(int(job->items.size() / 256), 1,
                                   std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    job->running = workers;
    folding = job;
    for (int w = 0; w < workers; ++w)
        startOnPool([job] { job->work(); });
}

void Library::takeFolds() const {
    if (!folding) return;
    const std::shared_ptr<FoldJob> job = std::exchange(folding, nullptr);
    job->finish();
    Caches& c = *caches;
    // By id: the texts outlive changes of the mirror's layout. A text whose row changed since is left alone.
    for (FoldJob::Item& item : job->items) {
        const auto found = c.texts.find(item.id);
        if (found == c.texts.end()) continue;
        NoteText& text = found->second;
        if (text.folded || text.print != item.print) continue;
        text.foldedTitle = std::move(item.text.foldedTitle);
        text.foldedSearch = std::move(item.text.foldedSearch);
        text.grams = std::move(item.text.grams);
        text.folded = true;
    }
}
