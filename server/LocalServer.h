#pragma once
// The local server inside a test: its own thread, listening on 127.0.0.1 on a port of its choosing, with the
// modules every server runs. Its calls are safe from any thread but the server's own.

#include "ServerFaults.h"
#include "ServerListener.h"
#include "ServerState.h"

#include <QThread>
#include <QUrl>

#include <memory>
#include <optional>
#include <type_traits>

namespace LocalServer {

class InProcess {
public:
    // Listening on 127.0.0.1, or on `address` (tests of what comes from elsewhere).
    explicit InProcess(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    ~InProcess();
    InProcess(const InProcess&) = delete;
    InProcess& operator=(const InProcess&) = delete;

    // "http://127.0.0.1:<port>": the site, the authentication service and the backend all live here.
    QUrl url() const { return url_; }

    // Runs `work` with the state on the server's thread and returns its result.
    template <typename Work> auto run(Work work) -> std::invoke_result_t<Work, State&> {
        using Result = std::invoke_result_t<Work, State&>;
        if constexpr (std::is_void_v<Result>) {
            onServer([&] { work(*state); });
        } else {
            std::optional<Result> result;
            onServer([&] { result.emplace(work(*state)); });
            return std::move(*result);
        }
    }

    // Every request so far, oldest first.
    QList<Logged> log() const { return listener->log(); }
    // The logged requests to one path ("v1/client"), oldest first.
    QList<Logged> requests(const QString& path) const;
    void clearLog() { listener->clearLog(); }
    void addFault(const Fault& fault) { listener->addFault(fault); }
    void clearFaults() { listener->clearFaults(); }

    // Waits until at least `count` requests are held; false when that did not happen in time.
    bool waitForHeld(int count = 1, int timeoutMs = 10'000) const;
    // Carries out the held requests whose path matches `pattern`.
    void release(const QString& pattern = QStringLiteral("*"));

    // A backend function of the test's own.
    void define(const QString& kind, const QString& name, Function function);

private:
    void onServer(const std::function<void()>& work);

    QThread thread;
    QObject* home = nullptr; // lives on the server's thread
    std::unique_ptr<State> state;
    Listener* listener = nullptr;
    QUrl url_;
};

} // namespace LocalServer
