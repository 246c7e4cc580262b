/*
 * Accepts TCP connections, cuts their bytes into requests and answers them one at a time per
 * connection. Bytes go from readyRead into the connection's reader, then through serveNext, serve
 * and respond; a streamed reply goes on in advance. A held or delayed request sets `busy` and a
 * running stream sets `streaming`; either flag stops serveNext until resume or the end of the
 * stream calls it again. The mutex is let go before a request is carried out or answered.
 */
#include "ServerListener.h"

#include "ServerControl.h"

#include <QTimer>

namespace LocalServer {

Listener::Listener(State& state, QObject* parent) : QObject(parent), state(state) {
    connect(&server, &QTcpServer::newConnection, this, &Listener::accept);
}

Listener::~Listener() {
    for (const auto& connection : std::as_const(connections))
        if (connection->socket) connection->socket->abort();
}

bool Listener::listen(const QHostAddress& address, quint16 port) {
    return server.listen(address, port);
}

QList<Logged> Listener::log() const {
    std::lock_guard guard(lock);
    return requests;
}

void Listener::clearLog() {
    std::lock_guard guard(lock);
    requests.clear();
}

void Listener::addFault(const Fault& fault) {
    std::lock_guard guard(lock);
    rules.add(fault);
}

void Listener::clearFaults() {
    std::lock_guard guard(lock);
    rules.clear();
}

int Listener::heldCount() const {
    std::lock_guard guard(lock);
    return int(held.size() + heldSteps.size());
}

void Listener::release(const QString& pattern) {
    const QRegularExpression match = pathPattern(pattern);
    QList<Held> released;
    {
        // Matching entries leave the list under the lock but are answered after it is let go, as
        // answering can reach advance, which takes the same non-recursive mutex. takeAt shifts the
        // next entry into place `i`, so `i` then stays.
        std::lock_guard guard(lock);
        for (qsizetype i = 0; i < held.size();)
            if (match.match(held[i].request.path()).hasMatch())
                released.append(held.takeAt(i));
            else
                ++i;
    }
    QList<HeldStep> steps;
    {
        // Collected before the held requests below are carried out: if one of their replies
        // streams and reaches a held step of its own, that step waits for the next release.
        std::lock_guard guard(lock);
        for (qsizetype i = 0; i < heldSteps.size();)
            if (match.match(heldSteps[i].stream->path).hasMatch())
                steps.append(heldSteps.takeAt(i));
            else
                ++i;
    }
    for (const Held& h : released) {
        // The request reaches the routes only now, so it meets the state of this moment. If the
        // client has gone meanwhile, it is still carried out and respond writes nothing.
        const Http::Response response = carryOut(h.request);
        respond(h.connection, h.request, response);
        resume(h.connection);
    }
    for (const HeldStep& step : steps) {
        // Marks the due step's wait as over; otherwise advance would put it straight back into the
        // list.
        step.stream->waited = step.stream->next;
        advance(step.connection, step.stream);
    }
}

void Listener::accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
            if (!connection->socket) return;
            connection->reader.feed(connection->socket->readAll());
            serveNext(connection);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections.remove(socket);
            {
                std::lock_guard guard(lock);
                // The stream of a closed connection cannot go on, so its held step is dropped.
                // Held requests stay listed, and a later release still carries them out.
                heldSteps.removeIf(
                    [socket](const HeldStep& step) { return step.connection->socket == socket; });
            }
            socket->deleteLater();
        });
    }
}

void Listener::serveNext(const std::shared_ptr<Connection>& connection) {
    // Tested again after each request, as serve may have held it, begun a stream or closed the
    // socket. If the second of three pipelined requests is delayed, the third stays in the reader
    // until resume.
    while (!connection->busy && !connection->streaming && connection->socket &&
           connection->socket->state() == QAbstractSocket::ConnectedState) {
        const std::optional<Http::Request> request = connection->reader.next();
        if (!request) {
            if (const int status = connection->reader.failure()) {
                connection->socket->write(
                    Http::Response::text(status, Http::reason(status)).serialize(false));
                connection->socket->disconnectFromHost();
            }
            return;
        }
        serve(connection, *request);
    }
}

void Listener::resume(const std::shared_ptr<Connection>& connection) {
    connection->busy = false;
    serveNext(connection); // nothing while a streamed reply is still going out
}

Http::Response Listener::carryOut(const Http::Request& request, const Routes::Flags& flags) {
    Http::Response response = Routes::route(state, request, flags);
    // `dirty` is only read here: while it stays set, each later request calls `changed` again,
    // even one that altered nothing.
    if (state.dirty && changed) changed();
    return response;
}

void Listener::respond(const std::shared_ptr<Connection>& connection, const Http::Request& request,
                       const Http::Response& response) {
    QTcpSocket* socket = connection->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    const bool keepAlive = request.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
    if (response.streamed) {
        socket->write(response.streamHead(keepAlive));
        if (!response.body.isEmpty()) socket->write(Http::Response::chunk(response.body));
        // Set before advance, which may write all the steps and clear the flag again before it
        // returns.
        connection->streaming = true;
        auto stream = std::make_shared<Stream>();
        stream->path = request.path();
        stream->steps = response.steps;
        stream->keepAlive = keepAlive;
        advance(connection, stream);
        return;
    }
    // Qt's client reads a reply's head a byte per system call: every byte left out counts.
    socket->write(response.serialize(keepAlive, request.version != "HTTP/1.1"));
    if (!keepAlive) socket->disconnectFromHost();
}

// Take step A without a wait, B with a delay of 50 ms and C held. A is written and `next` becomes
// 1; the timer sets `waited` to 1 and calls again, so B is written and `next` becomes 2; C waits
// in heldSteps until release sets `waited` to 2. Then `next` is 3, the number of steps, and the
// body ends.
void Listener::advance(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Stream>& stream) {
    for (;;) {
        QTcpSocket* socket = connection->socket;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
        if (stream->next == stream->steps.size()) {
            // In chunked coding an empty chunk ends the body, which is also why a step without
            // bytes writes nothing below.
            socket->write(Http::Response::chunk({}));
            connection->streaming = false;
            if (stream->keepAlive)
                serveNext(connection);
            else
                socket->disconnectFromHost();
            return;
        }
        const Http::Step& step = stream->steps[stream->next];
        if (stream->waited != stream->next) {
            if (step.held) {
                std::lock_guard guard(lock);
                heldSteps.append(HeldStep{connection, stream});
                return;
            }
            if (step.delayMs > 0) {
                QTimer::singleShot(step.delayMs, this, [this, connection, stream] {
                    stream->waited = stream->next;
                    advance(connection, stream);
                });
                return;
            }
        }
        if (!step.bytes.isEmpty()) socket->write(Http::Response::chunk(step.bytes));
        ++stream->next;
    }
}

void Listener::serve(const std::shared_ptr<Connection>& connection, const Http::Request& request) {
    // Control requests are answered before the log and the fault rules, so they appear in neither.
    if (Control::isControl(request)) {
        respond(connection, request, control(connection->socket->peerAddress(), request));
        return;
    }
    const QString function = Routes::functionName(request);
    const bool ours = Http::namesLoopback(request, port());
    std::optional<Fault> fault;
    {
        std::lock_guard guard(lock);
        requests.append(Logged{request.method, request.path(), request.target, request.headers, request.body,
                               request.raw, function});
        // A request addressed to another host is logged but meets no fault rule; it gets the 421
        // below.
        if (ours) fault = rules.take(request, function);
    }
    if (!ours) {
        respond(connection, request, Http::Response::text(421, "This server answers only for itself."));
        return;
    }
    if (!fault) {
        respond(connection, request, carryOut(request));
        return;
    }
    QTcpSocket* socket = connection->socket;
    switch (fault->kind) {
    case Fault::Kind::dropBefore:
        socket->abort();
        return;
    // To the client this looks like dropBefore, but the request has been carried out, so a repeat
    // meets the changed state.
    case Fault::Kind::dropAfter:
        carryOut(request);
        socket->abort();
        return;
    case Fault::Kind::partial: {
        const Http::Response response = carryOut(request);
        socket->write(response.serializePartial(response.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    case Fault::Kind::hold: {
        // Keeps later requests of this connection in the reader, so that replies leave in the
        // order of the requests.
        connection->busy = true;
        std::lock_guard guard(lock);
        held.append(Held{connection, request});
        return;
    }
    case Fault::Kind::delay:
        connection->busy = true;
        // The request is carried out when the time is up, not before the wait.
        QTimer::singleShot(fault->delayMs, this, [this, connection, request] {
            respond(connection, request, carryOut(request));
            resume(connection);
        });
        return;
    case Fault::Kind::expiredToken:
    case Fault::Kind::missingToken: {
        Routes::Flags flags;
        flags.expiredToken = fault->kind == Fault::Kind::expiredToken;
        flags.missingToken = fault->kind == Fault::Kind::missingToken;
        respond(connection, request, carryOut(request, flags));
        return;
    }
    // An injected reply does not pass through route, which would have called finish, so finish is
    // called here.
    default: {
        Http::Response response = injected(*fault, request);
        Routes::finish(state, request, response);
        respond(connection, request, response);
        return;
    }
    }
}

Http::Response Listener::injected(const Fault& fault, const Http::Request& request) {
    const bool auth = Routes::isAuth(request), backend = Routes::isBackend(request);
    switch (fault.kind) {
    case Fault::Kind::status:
        if (!fault.withBody) return Http::Response{fault.status, {}, {}};
        if (auth)
            return Http::Response::json(fault.status, Routes::authError(QStringLiteral("injected"), {}));
        if (backend)
            return Http::Response::json(fault.status,
                                        Routes::backendError(std::nullopt, QStringLiteral("Injected.")));
        return Http::Response::text(fault.status, Http::reason(fault.status));
    case Fault::Kind::refusal:
        if (auth) return Http::Response::json(fault.status, Routes::authError(fault.code, fault.message));
        return Http::Response::json(fault.status, Routes::backendError(fault.code, fault.message));
    case Fault::Kind::respond: {
        Http::Response response{fault.status, fault.headers, fault.body};
        if (!fault.contentType.isEmpty()) response.setHeader("Content-Type", fault.contentType);
        response.streamed = !fault.steps.isEmpty();
        response.steps = fault.steps;
        return response;
    }
    case Fault::Kind::notJson:
        return Http::Response::text(200, "this is not {json");
    case Fault::Kind::html:
        return Http::Response::html(200, QStringLiteral("<html><body>Sign in to the network</body></html>"));
    default:
        return Http::Response::text(500, "?");
    }
}

} // namespace LocalServer
