/*
 * Turns the bytes of a connection into requests and replies into bytes. Reader gathers what is fed
 * to it and cuts off one request at a time; the first thing it cannot read stops it for good with
 * a status to answer. A reply goes out whole, cut short, or as a stream head followed by chunks,
 * and all three build their status line and headers in head().
 */
#include "ServerHttp.h"

#include <QUrl>

namespace LocalServer::Http {

QByteArray headerValue(const QList<Header>& headers, const QByteArray& name) {
    for (const Header& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

QString Request::path() const {
    // The query is cut off before decoding, so an encoded "?" stays in the path: "/v1/a%3Fb?x=1"
    // gives "v1/a?b".
    const qsizetype end = target.indexOf('?');
    QByteArray path = end < 0 ? target : target.left(end);
    while (path.startsWith('/'))
        path.remove(0, 1);
    return QUrl::fromPercentEncoding(path);
}

QUrlQuery Request::query() const {
    const qsizetype start = target.indexOf('?');
    if (start < 0) return {};
    return QUrlQuery(QString::fromUtf8(target.mid(start + 1)));
}

Response Response::json(int status, const QByteArray& body) {
    return {status, {{"Content-Type", "application/json"}}, body};
}

Response Response::html(int status, const QString& body) {
    return {status, {{"Content-Type", "text/html; charset=utf-8"}}, body.toUtf8()};
}

Response Response::text(int status, const QByteArray& body) {
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, body};
}

Response Response::redirect(const QByteArray& location) {
    return {302, {{"Location", location}, {"Content-Type", "text/plain"}}, "Found"};
}

void Response::setHeader(const QByteArray& name, const QByteArray& value) {
    // Replaces the first header of that name and keeps its spelling, so a header that must appear
    // twice has to be appended to the list directly.
    for (Header& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    headers.append({name, value});
}

namespace {
// The head; with a length unless it is negative (a chunked body).
QByteArray head(const Response& response, qsizetype length, bool keepAlive, bool said = true) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    for (const Header& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (length >= 0)
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    else
        out += "Transfer-Encoding: chunked\r\n";
    if (!keepAlive)
        out += "Connection: close\r\n";
    else if (said)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    return out;
}
} // namespace

QByteArray Response::serialize(bool keepAlive, bool said) const {
    return head(*this, body.size(), keepAlive, said) + body;
}

QByteArray Response::serializePartial(qsizetype bodyBytes) const {
    // The length announced is that of the full body: with 100 bytes cut to 50, the client is
    // promised 100 and can tell that the reply broke off.
    return head(*this, body.size(), false) + body.left(bodyBytes);
}

QByteArray Response::streamHead(bool keepAlive) const {
    return head(*this, -1, keepAlive);
}

QByteArray Response::chunk(const QByteArray& bytes) {
    // The size is written in hexadecimal, as chunked bodies require: 26 bytes start with "1a".
    // Empty bytes give "0", which ends the body, so an empty chunk must not be sent midway.
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

std::optional<Request> Reader::next() {
    // An empty result means either that bytes are still to come or that reading failed; failure()
    // tells which. One feed may bring several requests, so call this until it gives nothing.
    if (failed) return std::nullopt;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Without this limit the buffer would grow for as long as a client sends no blank line.
        if (buffer.size() > maxHeaderBytes) failed = 431;
        return std::nullopt;
    }
    if (headEnd > maxHeaderBytes) {
        failed = 431;
        return std::nullopt;
    }
    // Splitting at "\n" leaves a "\r" on each line, which trimmed() takes off.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/')) {
        failed = 400;
        return std::nullopt;
    }
    Request request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A colon in first place means an empty header name and is refused like a missing colon.
        if (colon <= 0) {
            failed = 400;
            return std::nullopt;
        }
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (!request.header("Transfer-Encoding").isEmpty()) {
        // Read as a request without a length, a chunked body would be taken for the next request.
        failed = 501; // bodies come with a length here
        return std::nullopt;
    }
    qint64 length = 0;
    if (const QByteArray given = request.header("Content-Length"); !given.isEmpty()) {
        bool ok = false;
        length = given.toLongLong(&ok);
        if (!ok || length < 0) {
            failed = 400;
            return std::nullopt;
        }
        // Checked before the body is waited for, and before the length goes into the sum below.
        if (length > maxBodyBytes) {
            failed = 413;
            return std::nullopt;
        }
    }
    const qsizetype total = headEnd + 4 + qsizetype(length);
    // Nothing has left the buffer yet, so the next call parses the same head again with more bytes
    // behind it.
    if (buffer.size() < total) return std::nullopt;
    request.body = buffer.mid(headEnd + 4, qsizetype(length));
    request.raw = buffer.left(total);
    // What remains is the start of the next request, if the client has already sent one.
    buffer.remove(0, total);
    return request;
}

bool namesLoopback(const Request& request, quint16 port) {
    QByteArray host;
    int count = 0;
    for (const Header& h : request.headers)
        if (h.first.compare("Host", Qt::CaseInsensitive) == 0) {
            host = h.second.toLower();
            ++count;
        }
    // With two Host headers it would be open which one counts, so that is refused just like none.
    if (count != 1) return false;
    // On port 8080 "LocalHost:8080" passes, since the value was lowered above, but "localhost"
    // alone does not.
    const QByteArray number = QByteArray::number(port);
    for (const QByteArray& name : {QByteArrayLiteral("127.0.0.1"), QByteArrayLiteral("localhost")})
        if (host == name + ':' + number || (port == 80 && host == name)) return true;
    return false;
}

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Clients go by the number, so a status without a phrase here still makes a valid status line.
    default:
        return "Status";
    }
}

QString escapeHtml(const QString& text) {
    return text.toHtmlEscaped();
}

} // namespace LocalServer::Http
