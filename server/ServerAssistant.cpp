/*
 * Answers chat requests with server-sent events. Each request with a valid user takes the oldest
 * scripted reply off the queue, or has its own question echoed when the queue is empty. The static
 * builders make the single events, which answer and echo string together into steps with delays.
 */
#include "ServerAssistant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace LocalServer {

void Assistant::install(State& server) {
    // The lambda keeps a bare pointer to this module, so the module has to outlive the action.
    server.defineAction(QStringLiteral("ai/chat"),
                        [this](const Http::Request& request, State& state) { return chat(request, state); });
}

void Assistant::script(const Reply& reply) {
    scripted.append(reply);
}

QByteArray Assistant::piece(const QString& text) {
    const QJsonObject choice{
        {"index", 0}, {"delta", QJsonObject{{"content", text}}}, {"finish_reason", QJsonValue()}};
    const QJsonObject chunk{
        {"id", "chatcmpl-local"}, {"object", "chat.completion.chunk"}, {"choices", QJsonArray{choice}}};
    // The blank line ends the event. JSON escapes line breaks in the text, so the payload stays on
    // its one data line.
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray Assistant::done() {
    return "data: [DONE]\n\n";
}

QByteArray Assistant::heartbeat() {
    return ": keep-alive\n\n";
}

Assistant::Reply Assistant::answer(const QStringList& pieces, int delayMs, bool held) {
    Reply reply;
    for (const QString& text : pieces)
        reply.steps.append(Http::Step{piece(text), delayMs, held});
    // The end marker is delayed or held like the pieces: two pieces give three steps.
    reply.steps.append(Http::Step{done(), delayMs, held});
    return reply;
}

Http::Response Assistant::chat(const Http::Request& request, State& server) {
    // Refused before the queue is touched, so such a request uses up no scripted reply.
    if (!server.bearerUser(request)) return Http::Response::json(401, R"({"error":"unauthenticated"})");
    if (scripted.isEmpty()) return echo(request);
    const Reply reply = scripted.takeFirst();
    Http::Response response{reply.status, reply.headers, reply.body};
    if (Http::headerValue(reply.headers, "Content-Type").isEmpty())
        response.setHeader("Content-Type", "text/event-stream");
    if (reply.streamed) {
        response.streamed = true;
        response.steps = reply.steps;
    } else {
        // Sent whole, a reply keeps only the bytes of its steps; their delays and holds have no
        // effect.
        for (const Http::Step& step : reply.steps)
            response.body += step.bytes;
    }
    return response;
}

Http::Response Assistant::echo(const Http::Request& request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (!body.value("messages").isArray() || !body.value("tools").isArray() ||
        !body.value("locale").isString())
        return Http::Response::json(400, R"({"error":"malformed"})");
    QString question;
    // Each user message replaces the one before, so the last is echoed.
    for (const QJsonValue& message : body.value("messages").toArray())
        if (message.toObject().value("role").toString() == u"user")
            question = message.toObject().value("content").toString();
    QString said = QStringLiteral("**Echo:** ");
    if (const QJsonObject note = body.value("openNote").toObject(); !note.isEmpty())
        said += QStringLiteral("(reading _%1_) ").arg(note.value("title").toString());
    said += question;

    Http::Response response{200, {{"Content-Type", "text/event-stream"}}, {}};
    response.streamed = true;
    // Word by word, each with the white space after it; a heartbeat every few words.
    static const QRegularExpression word(QStringLiteral("\\S+\\s*"));
    int count = 0;
    for (const QRegularExpressionMatch& match : word.globalMatch(said)) {
        response.steps.append(Http::Step{piece(match.captured()), echoDelayMs, false});
        // Twelve words get a heartbeat after the fifth and the tenth.
        if (++count % 5 == 0) response.steps.append(Http::Step{heartbeat(), 0, false});
    }
    response.steps.append(Http::Step{done(), echoDelayMs, false});
    return response;
}

} // namespace LocalServer
