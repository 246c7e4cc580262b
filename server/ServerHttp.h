#pragma once
// A small HTTP/1.1 reader and writer for the local server: requests with a Content-Length body (or none),
// replies written whole. Enough for the program's own requests; not a general web server.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace LocalServer::Http {

using Header = QPair<QByteArray, QByteArray>;

// The first value of a header, matched without regard to case; empty when absent.
QByteArray headerValue(const QList<Header>& headers, const QByteArray& name);

struct Request {
    QByteArray method;
    QByteArray target; // as sent: "/v1/client?_is_native=true"
    QByteArray version; // "HTTP/1.1"
    QList<Header> headers;
    QByteArray body;
    QByteArray raw; // every byte of the request as it arrived

    // The decoded path without its leading "/": "v1/client".
    QString path() const;
    QUrlQuery query() const;
    QByteArray header(const QByteArray& name) const { return headerValue(headers, name); }
};

// A step of a body written over time: after `delayMs`, or once the test releases it when `held`, its bytes
// go out as one chunk.
struct Step {
    QByteArray bytes;
    int delayMs = 0;
    bool held = false;
};

struct Response {
    int status = 200;
    QList<Header> headers;
    QByteArray body;
    // A body sent in chunks (Transfer-Encoding: chunked) as the steps come due, after `body` if any, and
    // ended with the last chunk.
    bool streamed = false;
    QList<Step> steps = {};

    static Response json(int status, const QByteArray& body);
    static Response html(int status, const QString& body);
    static Response text(int status, const QByteArray& body);
    static Response redirect(const QByteArray& location);

    void setHeader(const QByteArray& name, const QByteArray& value);
    // The status line, the headers with Content-Length and Connection added, and the body.
    // `said`: the head says so when the connection stays open; HTTP/1.1 keeps it open unless told, so a
    // client of that version is spared the line.
    QByteArray serialize(bool keepAlive, bool said = true) const;
    // The same up to the body, which is cut to `bodyBytes` (a reply cut short).
    QByteArray serializePartial(qsizetype bodyBytes) const;
    // For a streamed body: the status line and headers with Transfer-Encoding and Connection added.
    QByteArray streamHead(bool keepAlive) const;
    // One chunk of a streamed body; the last one for empty bytes.
    static QByteArray chunk(const QByteArray& bytes);
};

// Reads requests from a connection's bytes as they come in.
class Reader {
public:
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qsizetype maxBodyBytes = 256 * 1024 * 1024;

    void feed(const QByteArray& bytes) { buffer += bytes; }
    // The next complete request, when all of it has arrived.
    std::optional<Request> next();
    // A request that cannot be read: the status to answer before closing (0 while all is well).
    int failure() const { return failed; }

private:
    QByteArray buffer;
    int failed = 0;
};

// Whether the request names this server as its host: 127.0.0.1 or localhost with the port it listens on (the
// port may be left out only when it is 80), in exactly one Host header. A page elsewhere whose name resolves
// here sends its own name.
bool namesLoopback(const Request& request, quint16 port);

QByteArray reason(int status);
QString escapeHtml(const QString& text);

} // namespace LocalServer::Http
