/*
 * Reads requests off each socket into a per-connection buffer, cuts complete ones out, logs them
 * and answers from the route table. The path is onReadyRead(), parseOne(), serve(), lookup(),
 * sendReply(); serve() may park a reply for a timer or for releaseHeld(). While a reply is parked
 * the connection is busy and later requests stay in its buffer; sendReply() schedules another pass
 * once it is done. Handlers and slots can drop connections in the middle of this, so deferred
 * steps check that the Conn is still in m_conns before they touch it.
 */
#include "FakeHttpServer.h"
#include "TestSupport.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// Owned through m_conns and freed in dropConn(), while lambdas and held replies keep bare pointers
// to it. Membership in m_conns tells whether such a pointer may still be followed.
struct FakeHttpServer::Conn {
    QPointer<QTcpSocket> sock;
    // Bytes received but not yet consumed: part of a request, or several sent back to back.
    QByteArray buf;
    int id = 0;
    bool busy = false;         // a reply is pending (delayed or never sent)
    bool sentContinue = false; // "100 Continue" already sent for the current request
    bool closing = false;
};

namespace {

QByteArray reasonFor(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Value of a parameter (name=value or name="value") inside a header value.
QByteArray headerParam(const QByteArray &value, const QByteArray &name)
{
    const QList<QByteArray> items = value.split(';');
    for (QByteArray item : items) {
        item = item.trimmed();
        const int eq = item.indexOf('=');
        // Skips items without a name, such as a leading "form-data" or "multipart/mixed".
        if (eq <= 0)
            continue;
        if (item.left(eq).trimmed().toLower() != name.toLower())
            continue;
        QByteArray v = item.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

} // namespace

QString FakeHttpServer::Request::formValue(const QString &key) const
{
    // Plus signs turn into blanks before percent-decoding, so an encoded plus survives: a+b%2Bc
    // reads as "a b+c".
    QUrlQuery q(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
    return q.queryItemValue(key, QUrl::FullyDecoded);
}

QString FakeHttpServer::Request::queryValue(const QString &key) const
{
    QUrlQuery q(QString(query).replace(QLatin1Char('+'), QLatin1Char(' ')));
    return q.queryItemValue(key, QUrl::FullyDecoded);
}

// Gives the first part of that name, or null. The pointer goes into parts, so it lives no longer
// than this Request.
const FakeHttpServer::Part *FakeHttpServer::Request::part(const QString &name) const
{
    for (const Part &p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(const QByteArray &body, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(const QByteArray &body, const QByteArray &contentType, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::withStatus(int code, const QByteArray &body)
{
    Reply r;
    r.status = code;
    r.body = body;
    r.contentType = body.isEmpty() ? QByteArray() : QByteArray("text/plain");
    return r;
}

// Walks from delimiter to delimiter. With boundary XY the delimiter is --XY; a part runs from the
// line break after it to the next CRLF plus --XY, and that CRLF belongs to the delimiter, not to
// the data. An empty boundary gives an empty list.
QList<FakeHttpServer::Part> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    QList<FakeHttpServer::Part> parts;
    if (boundary.isEmpty())
        return parts;
    const QByteArray delim = "--" + boundary;
    int pos = body.indexOf(delim);
    while (pos >= 0) {
        pos += delim.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const int next = body.indexOf("\r\n" + delim, pos);
        if (next < 0)
            break;
        const QByteArray chunk = body.mid(pos, next - pos);
        const int hdrEnd = chunk.indexOf("\r\n\r\n");
        FakeHttpServer::Part part;
        const QByteArray head = hdrEnd >= 0 ? chunk.left(hdrEnd) : QByteArray();
        part.data = hdrEnd >= 0 ? chunk.mid(hdrEnd + 4) : chunk;
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            const int colon = l.indexOf(':');
            if (colon <= 0)
                continue;
            part.headers.insert(l.left(colon).trimmed().toLower(), l.mid(colon + 1).trimmed());
        }
        const QByteArray disp = part.headers.value("content-disposition");
        part.name = QString::fromUtf8(headerParam(disp, "name"));
        part.filename = QString::fromUtf8(headerParam(disp, "filename"));
        part.contentType = part.headers.value("content-type");
        parts.append(part);
        // Steps over the CRLF only, so pos is back at the start of a delimiter, as the top of the
        // loop expects.
        pos = next + 2;
    }
    return parts;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(this) // a child, so moveToThread() takes the listener and its connections along
{
    qRegisterMetaType<FakeHttpServer::Request>();
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer()
{
    close();
}

bool FakeHttpServer::listen(const QString &address, quint16 port)
{
    return m_server.listen(QHostAddress(address), port);
}

void FakeHttpServer::close()
{
    m_server.close();
    dropConnections();
}

QString FakeHttpServer::address() const
{
    return m_server.serverAddress().toString();
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QString FakeHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://%1:%2%3").arg(address()).arg(port()).arg(path);
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, const Reply &reply)
{
    route(method, path, Handler([reply](const Request &) { return reply; }));
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, const Handler &handler)
{
    for (Route &r : m_routes) {
        if (r.method == method && r.path == path) {
            // Replaced in place, so the route keeps its rank in lookup().
            r.handler = handler;
            return;
        }
    }
    m_routes.append({method, path, handler});
}

void FakeHttpServer::clearRoutes()
{
    m_routes.clear();
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QString &path) const
{
    QList<Request> out;
    for (const Request &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    return TestSupport::waitUntil([this, count] { return m_requests.size() >= count; }, timeoutMs);
}

void FakeHttpServer::dropConnections()
{
    // A copy, because dropConn() takes entries out of m_conns during the loop.
    const auto conns = m_conns;
    for (Conn *c : conns) {
        if (c->sock)
            c->sock->abort();
        dropConn(c);
    }
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        auto *c = new Conn;
        c->sock = s;
        c->id = ++m_nextId;
        m_conns.append(c);
        ++m_total;
        ++m_current;
        m_max = qMax(m_max, m_current);
        connect(s, &QTcpSocket::readyRead, this, [this, c]() { onReadyRead(c); });
        // Queued: the socket may close inside our own write/disconnect calls.
        connect(s, &QTcpSocket::disconnected, this, [this, c]() { dropConn(c); }, Qt::QueuedConnection);
        emit connectionsChanged(m_current);
    }
}

void FakeHttpServer::dropConn(Conn *c)
{
    // The queued disconnected signal can arrive after dropConnections() has freed c. Only the
    // pointer value is compared here, so the second call ends without reading it.
    if (!m_conns.removeOne(c))
        return;
    // Backwards, so a removal does not shift entries still to be visited.
    for (int i = m_held.size() - 1; i >= 0; --i) {
        if (m_held.at(i).conn == c)
            m_held.removeAt(i);
    }
    if (c->sock) {
        // Cuts the lambdas that captured c before it is freed. The socket itself goes later,
        // because this may run inside one of its own signals.
        c->sock->disconnect(this);
        c->sock->deleteLater();
    }
    delete c;
    --m_current;
    emit connectionsChanged(m_current);
}

void FakeHttpServer::onReadyRead(Conn *c)
{
    if (!c->sock)
        return;
    c->buf += c->sock->readAll();
    // Several requests can sit in the buffer. A busy connection stops the loop, which keeps the
    // answers in request order.
    while (!c->busy && !c->closing && m_conns.contains(c) && parseOne(c)) {
    }
}

// Takes one complete request off the connection's buffer and serves it.
// Returns false when the buffer holds no complete request yet.
bool FakeHttpServer::parseOne(Conn *c)
{
    // Nothing leaves the buffer until the request is complete, so after a return for want of data
    // the next readyRead parses it again from the start.
    const int hdrEnd = c->buf.indexOf("\r\n\r\n");
    if (hdrEnd < 0)
        return false;
    const QByteArray head = c->buf.left(hdrEnd);
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 3) {
        c->sock->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        c->closing = true;
        c->sock->disconnectFromHost();
        return false;
    }
    Request req;
    req.method = first.at(0);
    req.target = first.at(1);
    req.connectionId = c->id;
    const QByteArray version = first.at(2);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray l = lines.at(i).trimmed();
        const int colon = l.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = l.left(colon).trimmed().toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (req.headers.contains(name))
            req.headers[name] += ", " + value;
        else
            req.headers.insert(name, value);
    }

    int consumed = hdrEnd + 4;
    // Example: "4\r\nWiki\r\n0\r\n\r\n" gives size 4, body Wiki and pos 9, then size 0 and the
    // closing empty line, which leaves pos at 14, counted from the start of the body.
    if (req.header("transfer-encoding").toLower().contains("chunked")) {
        int pos = consumed;
        QByteArray body;
        for (;;) {
            const int eol = c->buf.indexOf("\r\n", pos);
            if (eol < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal and may carry an extension after a semicolon: 1A;x=1 means
            // 26 bytes.
            const qint64 size = c->buf.mid(pos, eol - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return false;
            pos = eol + 2;
            if (size == 0) {
                // trailers end with an empty line
                const int end = c->buf.indexOf("\r\n", pos);
                if (end < 0)
                    return false;
                pos = end + 2;
                break;
            }
            if (c->buf.size() < pos + size + 2)
                return false;
            body += c->buf.mid(pos, int(size));
            pos += int(size) + 2;
        }
        req.body = body;
        consumed = pos;
    } else {
        // A missing header reads as 0, so the request has no body.
        const qint64 len = req.header("content-length").toLongLong();
        if (c->buf.size() - consumed < len) {
            // Such a client holds its body back until it gets the interim answer. The flag limits
            // that to one per request, as this branch can run again for each piece that arrives.
            if (!c->sentContinue && req.header("expect").toLower() == "100-continue") {
                c->sock->write("HTTP/1.1 100 Continue\r\n\r\n");
                c->sentContinue = true;
            }
            return false;
        }
        req.body = c->buf.mid(consumed, int(len));
        consumed += int(len);
    }
    c->buf.remove(0, consumed);
    c->sentContinue = false;

    // Split before decoding, so an encoded question mark stays in the path: /a%3Fb?x=1 gives path
    // "/a?b" and query "x=1".
    const int q = req.target.indexOf('?');
    const QByteArray rawPath = q >= 0 ? req.target.left(q) : req.target;
    req.path = QUrl::fromPercentEncoding(rawPath);
    req.query = q >= 0 ? QString::fromUtf8(req.target.mid(q + 1)) : QString();
    const QByteArray ctype = req.header("content-type");
    if (ctype.toLower().startsWith("multipart/"))
        req.parts = parseMultipart(req.body, headerParam(ctype, "boundary"));

    const QByteArray connHdr = req.header("connection").toLower();
    // HTTP/1.0 closes unless keep-alive was asked for; other versions stay open unless told to
    // close. sendReply() reads the flag, so it is set before serve().
    if (connHdr.contains("close") || (version == "HTTP/1.0" && !connHdr.contains("keep-alive")))
        c->closing = true;
    serve(c, req);
    return true;
}

FakeHttpServer::Reply FakeHttpServer::lookup(const Request &req) const
{
    // Routes are tried in the order they were added, so a "*" route wins over a specific method
    // added after it.
    for (const Route &r : m_routes)
        if ((r.method == req.method || r.method == "*") && r.path == req.path)
            return r.handler(req);
    return Reply::withStatus(404, "no route");
}

void FakeHttpServer::serve(Conn *c, const Request &req)
{
    // Logged before routing, so unrouted and unanswered requests show up too.
    m_requests.append(req);
    QPointer<QTcpSocket> sock = c->sock;
    emit requestReceived(req);
    // A slot may have dropped the connection, and the handler below may do the same, hence the
    // second check.
    if (!sock || !m_conns.contains(c))
        return;
    Reply reply = lookup(req);
    if (!sock || !m_conns.contains(c))
        return;
    if (reply.neverAnswer) {
        c->busy = true; // holds the connection open without a word
        return;
    }
    if (reply.held) {
        c->busy = true;
        m_held.append({c, sock, req, reply});
        return;
    }
    if (reply.delayMs > 0) {
        c->busy = true;
        QTimer::singleShot(reply.delayMs, this, [this, c, sock, req, reply]() {
            if (!sock || !m_conns.contains(c))
                return;
            sendReply(c, req, reply);
        });
        return;
    }
    sendReply(c, req, reply);
}

int FakeHttpServer::releaseHeld(const QString &path, int count)
{
    int answered = 0;
    // i stays put after takeAt(), as the next entry moves into its place. A count below 0 means no
    // limit.
    for (int i = 0; i < m_held.size() && (count < 0 || answered < count);) {
        if (m_held.at(i).request.path != path) {
            ++i;
            continue;
        }
        const Held held = m_held.takeAt(i);
        if (!held.sock || !m_conns.contains(held.conn))
            continue; // the client went away meanwhile
        sendReply(held.conn, held.request, held.reply);
        ++answered;
    }
    return answered;
}

int FakeHttpServer::heldCount(const QString &path) const
{
    int n = 0;
    for (const Held &held : m_held)
        n += held.request.path == path && held.sock && m_conns.contains(held.conn);
    return n;
}

// Builds the whole response as one byte string: range handling first, since it can change status
// and body, then the headers, then the body and the cut.
void FakeHttpServer::sendReply(Conn *c, const Request &req, Reply reply)
{
    QByteArray body = reply.body;
    int status = reply.status;
    QList<QPair<QByteArray, QByteArray>> extra;
    const QByteArray range = req.header("range");
    if (reply.acceptRanges && status == 200) {
        extra.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        if (range.startsWith("bytes=") && !range.contains(',')) {
            const QByteArray byteRange = range.mid(6).trimmed();
            const int dash = byteRange.indexOf('-');
            const qint64 total = body.size();
            // With 10 bytes: 2-5 gives 2 to 5, 8- gives 8 to 9, 2-50 is capped at 9, and -3 gives
            // 7 to 9. 10- lies past the end and gets 416; a range that does not parse leaves the
            // plain 200.
            qint64 from = -1, to = total - 1;
            bool ok = dash >= 0;
            if (ok && dash == 0) { // suffix: the last N bytes
                const qint64 n = byteRange.mid(1).toLongLong(&ok);
                from = qMax<qint64>(0, total - n);
            } else if (ok) {
                from = byteRange.left(dash).toLongLong(&ok);
                if (ok && dash + 1 < byteRange.size())
                    to = qMin(to, byteRange.mid(dash + 1).toLongLong(&ok));
            }
            if (ok && from >= 0 && from < total && from <= to) {
                status = 206;
                extra.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes ") + QByteArray::number(from) + '-'
                                                   + QByteArray::number(to) + '/' + QByteArray::number(total)));
                body = body.mid(int(from), int(to - from + 1));
            } else if (ok) {
                status = 416;
                extra.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(total)));
                body.clear();
            }
        }
    }

    // A header set by the reply suppresses the generated one, so a reply can announce a length
    // that differs from its body.
    bool hasLength = false, hasType = false;
    for (const auto &h : reply.headers) {
        hasLength |= h.first.toLower() == "content-length";
        hasType |= h.first.toLower() == "content-type";
    }
    // A custom reason is dropped when range handling changed the status, as it belongs to the old
    // one.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' '
                     + (reply.reason.isEmpty() || status != reply.status ? reasonFor(status) : reply.reason) + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    for (const auto &h : extra)
        out += h.first + ": " + h.second + "\r\n";
    if (!hasType && !reply.contentType.isEmpty() && status != 204 && status != 416)
        out += "Content-Type: " + reply.contentType + "\r\n";
    // For HEAD too this is the length of the body that is then left out.
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    const bool closeAfter = c->closing || reply.close || reply.cutAfter >= 0;
    if (closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (req.method != "HEAD")
        out += body;

    // The count includes the status line and headers: 0 sends nothing, and a value beyond the end
    // sends everything. The connection closes in either case.
    if (reply.cutAfter >= 0 && reply.cutAfter < out.size())
        out.truncate(int(reply.cutAfter));
    c->sock->write(out);
    c->busy = false;
    if (closeAfter) {
        c->closing = true;
        // Closes only after the queued bytes are written, unlike abort().
        c->sock->disconnectFromHost();
        return;
    }
    // A request that arrived while this one waited is served now.
    QPointer<QTcpSocket> sock = c->sock;
    // Deferred to the event loop, so that parsing does not nest inside the parseOne() that may
    // have led here.
    QTimer::singleShot(0, this, [this, c, sock]() {
        if (sock && m_conns.contains(c) && !c->busy)
            onReadyRead(c);
    });
}
