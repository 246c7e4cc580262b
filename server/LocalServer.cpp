/*
 * Starts a server on a thread of its own and hands work over to it. Construction, teardown,
 * release and define go through onServer, which waits until the work is done there; waitForHeld
 * and the log calls reach the listener straight from the calling thread.
 */
#include "LocalServer.h"

#include "ServerModules.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace LocalServer {

InProcess::InProcess(const QHostAddress& address) {
    thread.setObjectName(QStringLiteral("local server"));
    thread.start();
    home = new QObject;
    home->moveToThread(&thread);
    quint16 port = 0;
    onServer([&] {
        state = std::make_unique<State>();
        installModules(*state);
        listener = new Listener(*state, home);
        if (listener->listen(address, 0)) port = listener->port();
        state->address = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    });
    Q_ASSERT(port != 0);
    url_ = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

InProcess::~InProcess() {
    onServer([&] {
        // The listener was given a reference to the state, so it goes first.
        delete listener;
        state.reset();
    });
    thread.quit();
    thread.wait();
    delete home; // its thread has ended
}

void InProcess::onServer(const std::function<void()>& work) {
    // Runs in the thread that home was moved to. Blocking lets callers capture their locals by
    // reference; a call from the server's own thread would wait for itself forever.
    QMetaObject::invokeMethod(home, work, Qt::BlockingQueuedConnection);
}

QList<Logged> InProcess::requests(const QString& path) const {
    QList<Logged> found;
    for (const Logged& request : log())
        if (request.path == path) found.append(request);
    return found;
}

bool InProcess::waitForHeld(int count, int timeoutMs) const {
    QElapsedTimer waited;
    waited.start();
    while (listener->heldCount() < count) {
        if (waited.elapsed() > timeoutMs) return false;
        QThread::msleep(2);
    }
    return true;
}

void InProcess::release(const QString& pattern) {
    onServer([&] { listener->release(pattern); });
}

void InProcess::define(const QString& kind, const QString& name, Function function) {
    onServer([&] { state->define(kind, name, std::move(function)); });
}

} // namespace LocalServer
