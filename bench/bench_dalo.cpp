// The assistant's answer: reading the event stream (bytes per second), and a whole answer of 5,000 pieces
// sent at full speed by the local server into the chat and its panel on screen: the UI thread's time in all,
// and the longest the UI thread was busy with one event (a stall).
#include "AppState.h"
#include "DaloPanel.h"
#include "DaloViews.h"
#include "EventStream.h"
#include "Keychain.h"
#include "LocalServer.h"
#include "SecretStore.h"
#include "ServerAssistant.h"
#include "Themed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int pieceCount = 5'000;

// A piece of an answer as the backend words it: a few characters, now and then a line break.
QString piece(int i) {
    static const QStringList words{"The ", "mito", "chondria ", "make ", "**ATP** ", "for ", "the ",
                                   "cell", ". ",   "ال",        "خلية ", "`code` ",  "\n\n"};
    return words[i % words.size()];
}

QByteArray eventBody() {
    QByteArray body;
    for (int i = 0; i < pieceCount; ++i)
        body += "data: {\"id\":\"chatcmpl-9x7\",\"object\":\"chat.completion.chunk\",\"created\":1718000000,"
                "\"model\":\"assistant\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
                piece(i).toUtf8().replace("\n", "\\n") + "\"},\"finish_reason\":null}]}\n\n";
    return body + "data: [DONE]\n\n";
}

void readEventStream(benchmark::State& state) {
    const QByteArray body = eventBody();
    constexpr qsizetype read = 16 * 1024;
    for (auto _ : state) {
        EventStream::Reader reader;
        QStringList pieces;
        for (qsizetype at = 0; at < body.size(); at += read)
            reader.feed(QByteArrayView(body).sliced(at, std::min(read, body.size() - at)), pieces);
        reader.finish(pieces);
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(readEventStream)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The application, timing every event it hands out on the UI thread: the longest one on the clock, and the
// longest in the UI thread's own time (what it cost, whatever else the machine was doing meanwhile).
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // The server and the workers have events of their own.
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        if (depth++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --depth;
            return done;
        }
        const QByteArray label = QByteArray(receiver->metaObject()->className()) + " " +
                                 QByteArray::number(int(event->type())) + " " +
                                 receiver->objectName().toUtf8();
        QElapsedTimer took;
        took.start();
        const double cpu = threadSeconds();
        const bool done = QApplication::notify(receiver, event);
        longest = std::max(longest, double(took.nsecsElapsed()) / 1e6);
        const double spent = (threadSeconds() - cpu) * 1e3;
        if (spent > longestCpu) {
            longestCpu = spent;
            what = label;
        }
        --depth;
        return done;
    }
    int depth = 0;
    double longest = 0, longestCpu = 0; // ms
    QByteArray what;
};

// A signed-in app with the panel on screen, against the local server.
struct Setup {
    Setup() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        library = std::make_unique<Library>(std::make_shared<Store>(dir.filePath("library.sqlite")));
        app = std::make_unique<AppState>(*library);
        const Endpoints endpoints = Endpoints::local(server.url());
        const auto [client, session] = server.run([](LocalServer::State& state) {
            const QString token = state.newClient();
            const LocalServer::User& user = state.addUser("ada@example.com", "Ada");
            return std::make_pair(token, state.openSession(*state.clientOf(token), user.id));
        });
        auto secrets = std::make_shared<MemorySecretStore>();
        const Keychain keychain(secrets, endpoints.secretScope());
        keychain.set(QString::fromLatin1(Keychain::clientToken), client);
        keychain.set(QString::fromLatin1(Keychain::sessionId), session);
        app->account().useServer(endpoints, secrets);
        app->account().setPerson(Person{"Ada", "ada@example.com", std::nullopt});
        window = std::make_unique<Themed>(*app, new DaloPanel(*app));
        window->resize(DaloPanel::panelWidth + 48, 800);
        window->show();
    }

    QTemporaryDir dir;
    LocalServer::InProcess server;
    std::unique_ptr<Library> library;
    std::unique_ptr<AppState> app;
    std::unique_ptr<Themed> window;
};

Setup* setup = nullptr; // made on first use, gone before the application

void answerOfFiveThousandPieces(benchmark::State& state) {
    if (!setup) setup = new Setup;
    Setup& s = *setup;
    auto* timed = static_cast<TimedApp*>(QCoreApplication::instance());
    auto* panel = static_cast<DaloPanel*>(s.window->content());
    QStringList pieces;
    for (int i = 0; i < pieceCount; ++i)
        pieces << piece(i);
    const LocalServer::Assistant::Reply reply = LocalServer::Assistant::answer(pieces);
    for (auto _ : state) {
        s.app->dalo().setMessages({});
        s.server.run(
            [&](LocalServer::State& server) { server.module<LocalServer::Assistant>()->script(reply); });
        QCoreApplication::processEvents();
        timed->longest = timed->longestCpu = 0;
        const double start = threadSeconds();
        s.app->dalo().send(QStringLiteral("Tell me about cells"), s.app->account(), std::nullopt);
        // Until the whole answer is on screen, and a frame more.
        const auto shown = [&] {
            const QList<DaloBubble*> bubbles = panel->bubbles();
            return !s.app->dalo().busy() && bubbles.size() == 2 &&
                   bubbles.last()->text() == s.app->dalo().messages().last().text;
        };
        while (!shown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(threadSeconds() - start);
        state.counters["stall_ms"] = timed->longest;
        state.counters["stall_cpu_ms"] = timed->longestCpu;
        if (s.app->dalo().messages().size() != 2 || s.app->dalo().messages().last().text.size() < pieceCount)
            state.SkipWithError("the answer did not arrive whole");
    }
}
BENCHMARK(answerOfFiveThousandPieces)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete setup;
    return 0;
}
