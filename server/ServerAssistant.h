#pragma once
// The backend's "ai/chat" action: the assistant's answer as a stream of server-sent events. Tests script the
// replies, one per request in order: any status, headers (a redirect's Location), and a body of raw chunks
// that go out with delays or when the test releases them. Without a script the server echoes the question
// back slowly, word by word with heartbeats between, for trying the program by hand.

#include "ServerState.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace LocalServer {

class Assistant : public Module {
public:
    struct Reply {
        int status = 200;
        QList<Http::Header> headers; // Content-Type is text/event-stream unless given
        QByteArray body;             // sent at once
        QList<Http::Step> steps;     // then these, as they come due
        bool streamed = true;        // chunked; otherwise the body and the steps' bytes go out whole
    };

    QString name() const override { return QStringLiteral("assistant"); }
    void install(State& server) override;

    // The reply of a later request, after those scripted before it.
    void script(const Reply& reply);
    // Time between the words of an echo.
    int echoDelayMs = 80;

    // An event carrying one piece of an answer, the end marker, a heartbeat comment.
    static QByteArray piece(const QString& text);
    static QByteArray done();
    static QByteArray heartbeat();
    // A reply of these pieces, one step each (delayed or held as asked), then the end marker.
    static Reply answer(const QStringList& pieces, int delayMs = 0, bool held = false);

private:
    Http::Response chat(const Http::Request& request, State& server);
    Http::Response echo(const Http::Request& request);

    QList<Reply> scripted;
};

} // namespace LocalServer
