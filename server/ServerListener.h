#pragma once
// The local server's connections: reads HTTP/1.1 requests, logs each one as it arrived, applies the fault
// rules and answers through the routes. Lives on one thread (the thread it was made on); the log and the
// rules may be read and changed from any thread.

#include "ServerFaults.h"
#include "ServerHttp.h"
#include "ServerRoutes.h"
#include "ServerState.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <mutex>

namespace LocalServer {

// One request as the server received it.
struct Logged {
    QByteArray method;
    QString path;      // decoded, without the leading "/"
    QByteArray target; // as sent
    QList<Http::Header> headers;
    QByteArray body;
    QByteArray raw;   // the request's bytes
    QString function; // the backend function called, if any

    QByteArray header(const QByteArray& name) const { return Http::headerValue(headers, name); }
};

class Listener : public QObject {
public:
    explicit Listener(State& state, QObject* parent = nullptr);
    ~Listener() override;

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server.serverPort(); }

    // Any thread.
    QList<Logged> log() const;
    void clearLog();
    void addFault(const Fault& fault);
    void clearFaults();
    int heldCount() const;

    // The server's thread: carries out the held requests whose path matches `pattern` ("*": all), and lets
    // the held steps of their streamed replies go on.
    void release(const QString& pattern);

    // Called on the server's thread after each request that changed the state (the executable saves it).
    std::function<void()> changed;

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        Http::Reader reader;
        bool busy = false;      // a request of this connection is held or delayed
        bool streaming = false; // a reply's body is still being written
    };
    struct Held {
        std::shared_ptr<Connection> connection;
        Http::Request request;
    };
    // A streamed body on its way out.
    struct Stream {
        QString path; // of the request
        QList<Http::Step> steps;
        qsizetype next = 0;    // the step due
        qsizetype waited = -1; // the step whose wait is over
        bool keepAlive = true;
    };
    struct HeldStep {
        std::shared_ptr<Connection> connection;
        std::shared_ptr<Stream> stream;
    };

    void accept();
    void serveNext(const std::shared_ptr<Connection>& connection);
    void serve(const std::shared_ptr<Connection>& connection, const Http::Request& request);
    Http::Response carryOut(const Http::Request& request, const Routes::Flags& flags = {});
    void respond(const std::shared_ptr<Connection>& connection, const Http::Request& request,
                 const Http::Response& response);
    void resume(const std::shared_ptr<Connection>& connection);
    // Writes the steps of a streamed body that are due, until one has to wait.
    void advance(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Stream>& stream);
    Http::Response injected(const Fault& fault, const Http::Request& request);
    // A control request (ServerControl.h), answered here.
    Http::Response control(const QHostAddress& peer, const Http::Request& request);

    State& state;
    QTcpServer server;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> connections;

    mutable std::mutex lock; // guards the four below
    QList<Logged> requests;
    FaultRules rules;
    QList<Held> held;
    QList<HeldStep> heldSteps;
};

} // namespace LocalServer
