// Syncing a large library with the local server, in process on 127.0.0.1, through the account as the program
// runs it. First a fresh library signs in to an account holding 10,000 notes with ~2 KB bodies, 100,000 cards
// and 1,000,000 reviews: the wall time of that first sync, the memory it added at its peak, and the UI
// thread's longest stall meanwhile (the longest turn of its event loop; target: none over 50 ms), and the
// longest stretch of the UI thread's own work in a turn, which tells work from waiting for a core. Then 20,000
// changes made while offline go up from one request to sync: the wall time, and how many runs it took (one:
// the backlog never waits for the 20 s check).
//
//   bench_sync              the full sizes
//   bench_sync --first      the first sync alone
//   VELNA_BENCH_SCALE=0.1   a tenth of every count
//   VELNA_BENCH_HEARTBEAT=timer   stalls as the gaps between the ticks of a 5 ms timer, which costs the UI
//                                 thread a wake-up every tick
#include "AppState.h"
#include "AuthClient.h"
#include "Browser.h"
#include "Decks.h"
#include "Endpoints.h"
#include "Ids.h"
#include "Keychain.h"
#include "Library.h"
#include "LocalServer.h"
#include "Rows.h"
#include "SecretStore.h"
#include "ServerSync.h"
#include "Store.h"
#include "VelnaApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double now = 1'710'072'000'000;
constexpr double day = 86'400'000;

QJsonObject rowOf(const JSON& json) {
    return QJsonDocument::fromJson(json.text().toUtf8()).object();
}

QString words(QRandomGenerator& random, int count) {
    static const QStringList pool =
        QStringLiteral("ka lo mi ne ru sa te vi do pa re lu ma no si ta be co di fe "
                       "gan hur jil kem lat mor nis pol qua ros sut tuv vam wex")
            .split(u' ');
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << pool[random.bounded(int(pool.size()))];
    return out.join(u' ');
}

// A document of paragraphs, about `chars` characters of text.
QString body(QRandomGenerator& random, int chars) {
    JSONArray blocks;
    for (int written = 0; written < chars;) {
        const QString text = words(random, 30);
        written += int(text.size());
        blocks.append(JSONObject{
            {QStringLiteral("type"), QStringLiteral("paragraph")},
            {QStringLiteral("content"), JSONArray{JSONObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                             {QStringLiteral("text"), text}}}}});
    }
    return JSON(JSONObject{{QStringLiteral("type"), QStringLiteral("doc")},
                           {QStringLiteral("content"), blocks}})
        .text();
}

// The account's data on the server: notes with bodies, 50 decks, cards and reviews.
void seed(LocalServer::InProcess& server, const QString& user, int notes, int cards, int reviews) {
    server.run([&](LocalServer::State& state) {
        LocalServer::SyncModule& sync = *state.module<LocalServer::SyncModule>();
        QRandomGenerator random(7);
        QStringList noteIds;
        for (int i = 0; i < notes; ++i) {
            Note n;
            n.id = newId();
            n.title = words(random, 3);
            n.rank = QString::number(i);
            n.preview = words(random, 12);
            n.createdAt = n.updatedAt = now - random.bounded(365.0) * day;
            sync.put(user, QStringLiteral("note"), rowOf(n.json()));
            sync.putBody(user, n.id, body(random, 2000));
            noteIds << n.id;
        }
        QStringList deckIds;
        for (int i = 0; i < 50; ++i) {
            Deck d;
            d.id = newId();
            d.name = words(random, 2);
            d.createdAt = d.updatedAt = now - 300 * day;
            sync.put(user, QStringLiteral("deck"), rowOf(d.json()));
            deckIds << d.id;
        }
        QStringList cardIds;
        for (int i = 0; i < cards; ++i) {
            Flashcard c;
            c.id = newId();
            c.noteId = noteIds[random.bounded(int(noteIds.size()))];
            c.deckId = deckIds[random.bounded(int(deckIds.size()))];
            c.front = words(random, 6);
            c.back = words(random, 4);
            c.createdAt = c.updatedAt = now - random.bounded(365.0) * day;
            c.schedule.due = c.createdAt;
            sync.put(user, QStringLiteral("card"), rowOf(c.json()));
            cardIds << c.id;
        }
        for (int i = 0; i < reviews; ++i) {
            ReviewLog r;
            r.id = newId();
            r.cardId = cardIds[random.bounded(int(cardIds.size()))];
            r.at = now - random.bounded(365.0) * day;
            r.grade = 1 + random.bounded(4);
            r.ms = random.bounded(20'000);
            sync.put(user, QStringLiteral("review"), rowOf(r.json()));
        }
    });
}

// A line of /proc/self/status in kB, as MB.
double statusMB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ')[0].toDouble() / 1024;
    return 0;
}

// Starts the peak resident memory over from what is resident now.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// How long the UI thread went without coming back to its event loop. Each turn of the loop (one call of
// processEvents) is timed from its first event to its end: an input arriving as the turn began waits that long.
// Nothing wakes the thread for it, so it costs the run no processor time of its own; VELNA_BENCH_HEARTBEAT=timer
// measures instead the gaps between the ticks of a 5 ms timer, as a check of these figures. On a shared machine a
// turn also holds the time the thread was ready but waited for a core (the kernel's run-queue wait,
// /proc/thread-self/schedstat); the stall is the turn less that wait: the UI thread's own work, and anything it
// waited for in this process.
class Heartbeat : public QObject {
public:
    Heartbeat() : ticking(qEnvironmentVariable("VELNA_BENCH_HEARTBEAT") == u"timer") {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            gaps.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
            record(times());
        });
    }
    ~Heartbeat() override {
        if (schedstat >= 0) close(schedstat);
    }
    void start() {
        // On the UI thread: the file names the thread that opens it.
        if (schedstat < 0) schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        gaps.clear();
        work.clear();
        stalls.clear();
        clock.start();
        at = times();
        inTurn = false;
        if (ticking)
            timer.start();
        else
            QCoreApplication::instance()->installEventFilter(this);
        running = true;
    }
    void stop() {
        timer.stop();
        QCoreApplication::instance()->removeEventFilter(this);
        running = false;
    }
    // Called as each turn of the event loop ends.
    void turnEnded() {
        if (!running || ticking || !inTurn) return;
        inTurn = false;
        gaps.push_back(double(clock.nsecsElapsed()) / 1e6);
        record(times());
    }
    const char* how() const { return ticking ? "gap between 5 ms ticks" : "turn of the event loop"; }
    double longest() const { return most(gaps); }
    double percentile(double p) const {
        if (gaps.empty()) return 0;
        std::vector<double> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    qsizetype over(double ms) const { return countOver(gaps, ms); }
    // The UI thread's own CPU time in a turn (between two ticks), at most: a long one with little of it is the
    // thread waiting for a core on a loaded machine, or for a lock, not work it did.
    double longestWork() const { return most(work); }
    qsizetype workOver(double ms) const { return countOver(work, ms); }
    // The longest turn (gap) less the time the thread waited for a core in it.
    double longestStall() const { return most(stalls); }
    qsizetype stallsOver(double ms) const { return countOver(stalls, ms); }

protected:
    bool eventFilter(QObject*, QEvent*) override {
        // The first event after the loop came back: the turn's work begins.
        if (!inTurn) {
            inTurn = true;
            clock.restart();
            at = times();
        }
        return false;
    }

private:
    static double most(const std::vector<double>& values) {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    static qsizetype countOver(const std::vector<double>& values, double ms) {
        return std::count_if(values.begin(), values.end(), [ms](double v) { return v > ms; });
    }
    struct Times {
        double cpuMs = 0;    // on a core
        double queuedMs = 0; // ready to run but waiting for a core; 0 where the kernel does not say
    };
    void record(const Times& now) {
        work.push_back(now.cpuMs - at.cpuMs);
        stalls.push_back(gaps.back() - (now.queuedMs - at.queuedMs));
        at = now;
    }
    // The processor time from the clock (the kernel's file lags behind a thread that is running); the wait
    // from the kernel's file, which stays open and is read again from its start each time: opening it every
    // time cost the UI thread more than the reading, and was counted as the client's processor time.
    Times times() const {
        Times now;
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        now.cpuMs = double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        if (schedstat < 0) return now;
        char text[128];
        const ssize_t got = pread(schedstat, text, sizeof text - 1, 0);
        if (got <= 0) return now;
        text[got] = 0;
        char* end = nullptr;
        std::strtoull(text, &end, 10); // the time on a core, as the kernel last counted it
        if (end != text && *end == ' ') now.queuedMs = double(std::strtoull(end + 1, nullptr, 10)) / 1e6;
        return now;
    }

    const bool ticking;
    bool running = false;
    bool inTurn = false;
    QTimer timer;
    QElapsedTimer clock;
    std::vector<double> gaps;
    std::vector<double> work;
    std::vector<double> stalls;
    Times at;
    int schedstat = -1;
};

// Runs the event loop until the account has run and finished a sync that began after this call.
double waitForRun(Account& account, int& runs, Heartbeat& heartbeat) {
    QElapsedTimer wall;
    wall.start();
    bool running = false;
    runs = 0;
    // Nothing else need wake the loop while it waits: a slow beat only makes sure it looks now and then.
    QTimer wake;
    wake.start(1000);
    const auto turn = [&heartbeat] {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        heartbeat.turnEnded();
    };
    for (;;) {
        turn();
        if (account.running() && !running) ++runs;
        if (running && !account.running()) {
            // One more pass may start at once after this one: a short grace before calling it done.
            QElapsedTimer grace;
            grace.start();
            QTimer graceEnd;
            graceEnd.setSingleShot(true);
            graceEnd.start(50);
            while (grace.elapsed() < 50 && !account.running())
                turn();
            if (!account.running()) break;
            ++runs;
        }
        running = account.running();
    }
    return double(wall.nsecsElapsed()) / 1e9;
}

// The processor time of this whole process so far, in seconds.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor time of the calling thread so far, in seconds.
double uiCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time of the server's thread so far, in seconds: the rest of the process is the client.
double serverCpuSeconds(LocalServer::InProcess& server) {
    return server.run([](LocalServer::State&) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    });
}

// How many calls of a backend function the server was asked since its log was last cleared.
qsizetype calls(const LocalServer::InProcess& server, const char* function) {
    qsizetype n = 0;
    for (const LocalServer::Logged& request : server.log())
        if (request.function == QLatin1String(function)) ++n;
    return n;
}

qint64 count(const Store& store, Store::RowTable table) {
    qint64 n = 0;
    store.rowBytes(table, [&n](QByteArrayView) { ++n; });
    return n;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double scale = qEnvironmentVariableIsSet("VELNA_BENCH_SCALE")
                             ? qEnvironmentVariable("VELNA_BENCH_SCALE").toDouble()
                             : 1.0;
    const int notes = int(10'000 * scale), cards = int(100'000 * scale), reviews = int(1'000'000 * scale);
    const int backlog = int(20'000 * scale);

    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
    LocalServer::InProcess server;
    const QString email = QStringLiteral("ada@example.com");
    const QString ticket = Browser::ticket(server, email);
    const QString user = server.run([&](LocalServer::State& s) { return s.userByEmail(email)->id; });

    QElapsedTimer seeding;
    seeding.start();
    seed(server, user, notes, cards, reviews);
    std::printf("account on the server: %d notes with bodies, %d cards, %d reviews (seeded in %.1f s)\n",
                notes, cards, reviews, double(seeding.elapsed()) / 1000);

    auto store = std::make_shared<Store>(dir.filePath(QStringLiteral("library.sqlite")));
    Library library(store);
    AppState app(library);
    // The window as the program shows it: what it draws from the library follows the sync as it lands.
    VelnaApp scenes(app);
    scenes.openMainWindow();
    Account& account = app.account();
    account.useServer(Browser::endpoints(server), std::make_shared<MemorySecretStore>());
    account.confirmUpload = [](const QString&) { return true; };
    {
        Net::Session session;
        account.auth()->signIn(ticket, session);
    }

    Heartbeat heartbeat;
    resetPeak();
    const double before = statusMB("VmRSS:");
    server.clearLog();
    const double cpuBefore = processCpuSeconds();
    const double serverBefore = serverCpuSeconds(server);
    const double uiBefore = uiCpuSeconds();
    heartbeat.start();
    account.attach(library); // start-up with a stored session: the first sync
    int runs = 0;
    const double firstSeconds = waitForRun(account, runs, heartbeat);
    heartbeat.stop();
    const double uiCpu = uiCpuSeconds() - uiBefore;
    const double serverCpu = serverCpuSeconds(server) - serverBefore;
    const double clientCpu = processCpuSeconds() - cpuBefore - serverCpu;
    const double peak = statusMB("VmHWM:");
    std::printf("\nfirst sync: %.1f s wall, %d run(s), state %s\n", firstSeconds, runs,
                account.sync() == Account::SyncState::idle() ? "synced" : qPrintable(account.sync().text));
    std::printf("  requests       %lld pull pages, %lld bodies, %lld in all\n",
                qint64(calls(server, "sync:pull")), qint64(calls(server, "sync:getContent")),
                qint64(server.log().size()));
    std::printf("  local tables   %lld notes, %lld cards, %lld reviews; %lld bodies still to fetch\n",
                count(*store, Store::RowTable::notes), count(*store, Store::RowTable::cards),
                count(*store, Store::RowTable::reviews), qint64(store->missingBodies(1'000'000).size()));
    std::printf("  memory         %.0f MB resident before, peak %.0f MB: %.0f MB added at most\n", before,
                peak, peak - before);
    std::printf(
        "  processor      %.1f s the client's (%.1f s of it the UI thread's), %.1f s the server's thread\n",
        clientCpu, uiCpu, serverCpu);
    std::printf("  UI thread      longest %s %.1f ms, 99th percentile %.1f ms, %lld over 50 ms\n",
                heartbeat.how(), heartbeat.longest(), heartbeat.percentile(0.99), qint64(heartbeat.over(50)));
    std::printf("                 longest stall %.1f ms (less its wait for a core), %lld over 50 ms "
                "(target: none)\n",
                heartbeat.longestStall(), qint64(heartbeat.stallsOver(50)));
    std::printf(
        "                 its own CPU time in one turn (or gap) at most %.1f ms, %lld times over 50 ms\n",
        heartbeat.longestWork(), qint64(heartbeat.workOver(50)));

    Rows::print("firstSyncWall", firstSeconds);
    Rows::print("firstSyncClientCpu", clientCpu);
    Rows::print("firstSyncServerCpu", serverCpu);
    Rows::print("firstSyncUiCpu", uiCpu);
    Rows::print("firstSyncStall", heartbeat.longest());
    Rows::print("firstSyncStallLessWait", heartbeat.longestStall());
    if (QCoreApplication::arguments().contains(QLatin1String("--first"))) return 0;

    // Offline, then back: changes queued with nobody sending them, then one request to sync.
    // Notes renamed, then cards edited, one queued change each.
    QList<Note> renamed = store->notes().mid(0, backlog);
    QList<Flashcard> edited = store->cards().mid(0, backlog - renamed.size());
    store->transaction([&] {
        for (Note& n : renamed) {
            n.title += QStringLiteral(" (edited)");
            n.updatedAt = now + day;
            store->put(n, std::nullopt, std::nullopt, true);
        }
        for (Flashcard& c : edited) {
            c.back += QStringLiteral(" (edited)");
            c.updatedAt = now + day;
            store->put(QList<Flashcard>{c}, true);
        }
    });
    server.clearLog();
    const qint64 queued = store->pendingCount();
    heartbeat.start();
    account.syncNow();
    const double backlogSeconds = waitForRun(account, runs, heartbeat);
    heartbeat.stop();
    qsizetype pushes = 0;
    for (const LocalServer::Logged& request : server.requests(QStringLiteral("api/mutation")))
        if (request.body.contains("\"sync:push\"")) ++pushes;
    std::printf("\noffline backlog: %lld queued changes up in %.1f s wall, %d run(s) from one request, %lld "
                "push requests, %lld left\n",
                queued, backlogSeconds, runs, qint64(pushes), store->pendingCount());
    std::printf("  UI thread      longest %s %.1f ms, 99th percentile %.1f ms, %lld over 50 ms\n",
                heartbeat.how(), heartbeat.longest(), heartbeat.percentile(0.99), qint64(heartbeat.over(50)));
    std::printf(
        "                 longest stall %.1f ms (less its wait for a core), %lld over 50 ms\n",
        heartbeat.longestStall(), qint64(heartbeat.stallsOver(50)));
    std::printf(
        "                 its own CPU time in one turn (or gap) at most %.1f ms, %lld times over 50 ms\n",
        heartbeat.longestWork(), qint64(heartbeat.workOver(50)));
    return 0;
}
