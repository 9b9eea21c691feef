/*
 * Drives a single POST from connection to final report as a chain of socket signals. start() opens
 * the socket, onReady() writes the request head, then pump() and onBytesWritten() feed the body
 * between them, drained bytes making room for the next block. Answer bytes gather in m_in and go
 * through parseAnswer() as they arrive, possibly before the body is out. The outcome is reported
 * by succeed() or fail(), which share m_finished so that only the first of them takes effect.
 */
#include "HttpUploadTransfer.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>
#ifndef QT_NO_SSL
#include <QSslSocket>
#endif

namespace {

// One block read from the body and handed to the socket; the socket holds at
// most about two of them, which bounds the memory of any upload.
constexpr qint64 kBlock = 1 << 20;
// The answer is a short JSON text: anything far larger is no answer of ours.
constexpr qint64 kMaxHead = 64 * 1024;
// The limit holds for each way an answer can be framed: a declared length, the sum of the chunks,
// or bytes that run until the connection closes.
constexpr qint64 kMaxAnswer = 8 * 1024 * 1024;

// The two enums number their errors differently, so a cast will not do: a refused connection is 0
// as a socket error, and 0 as a reply error means NoError.
QNetworkReply::NetworkError errorForSocket(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QNetworkReply::ProxyAuthenticationRequiredError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

HttpUploadTransfer::HttpUploadTransfer(const QUrl &url, const Headers &headers,
                                       std::unique_ptr<MultipartFormBody> body, QObject *parent)
    : QObject(parent), m_url(url), m_headers(headers), m_body(std::move(body))
{
    // Only touch() arms this timer, and each call restarts it, so it fires after one whole
    // interval without traffic.
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this]() {
        fail(QNetworkReply::TimeoutError, QStringLiteral("no data for %1 ms").arg(m_inactivityMs));
    });
}

HttpUploadTransfer::~HttpUploadTransfer()
{
    // The socket is a child and would outlive this class's own members until the QObject
    // destructor runs. Disconnecting first keeps the signals of abort() from calling into a
    // half-destroyed transfer.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// Statuses below 400 give NoError, so a redirect such as 302 counts as a finished transfer and is
// not followed. Codes without a case of their own fall back by range: 422 gives
// UnknownContentError, 502 gives UnknownServerError.
QNetworkReply::NetworkError HttpUploadTransfer::errorForStatus(int status)
{
    switch (status) {
    case 400: case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        if (status >= 400 && status < 500)
            return QNetworkReply::UnknownContentError;
        if (status >= 500)
            return QNetworkReply::UnknownServerError;
        return QNetworkReply::NoError;
    }
}

void HttpUploadTransfer::start()
{
    const QString scheme = m_url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if ((!tls && scheme != QLatin1String("http")) || m_url.host().isEmpty()) {
        // Reported from the event loop, as a reply would.
        QMetaObject::invokeMethod(this, [this]() {
            fail(QNetworkReply::ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(m_url.scheme()));
        }, Qt::QueuedConnection);
        return;
    }
    // Taken once, because the Content-Length header, the end of pump() and the progress total must
    // all agree on the same number.
    m_bodySize = m_body->size();
#ifndef QT_NO_SSL
    if (tls) {
        auto *ssl = new QSslSocket(this);
        m_socket = ssl;
        // Waits for encrypted and not for connected, so that the request head is written only
        // after the TLS handshake.
        connect(ssl, &QSslSocket::encrypted, this, &HttpUploadTransfer::onReady);
        ssl->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    } else
#endif
    {
        if (tls) {
            QMetaObject::invokeMethod(this, [this]() {
                fail(QNetworkReply::ProtocolUnknownError, QStringLiteral("no TLS support"));
            }, Qt::QueuedConnection);
            return;
        }
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HttpUploadTransfer::onReady);
        m_socket->connectToHost(m_url.host(), quint16(m_url.port(80)));
    }
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpUploadTransfer::onBytesWritten);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpUploadTransfer::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpUploadTransfer::onDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpUploadTransfer::onSocketError);
    // Armed before the connection exists, so host lookup, connecting and the handshake count as
    // inactivity too.
    touch();
}

void HttpUploadTransfer::touch()
{
    if (m_inactivityMs > 0 && !m_finished)
        m_idle.start(m_inactivityMs);
}

void HttpUploadTransfer::onReady()
{
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets in the Host header, or its colons could not be told from the
    // one before the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = m_url.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    // The port is named only when it differs from the scheme's default: https on 8443 gives "Host:
    // name:8443", on 443 just the name.
    if (m_url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(m_url.port());

    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &h : qAsConst(m_headers))
        head += h.first + ": " + h.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(m_bodySize) + "\r\nConnection: close\r\n\r\n";
    // Must be set before any bytesWritten signal arrives, since onBytesWritten() subtracts it to
    // separate body bytes from head bytes.
    m_headSize = head.size();
    m_socket->write(head);
    touch();
    pump();
}

void HttpUploadTransfer::pump()
{
    // Keeps about one block queued behind the one being written.
    if (m_block.isEmpty())
        m_block.resize(int(kBlock));
    // A body of 2.5 MiB goes out as reads of 1, 1 and 0.5 MiB, each made once less than one block
    // is waiting in the socket. An empty body reads nothing and sets m_bodyDone in the first
    // round.
    while (!m_finished && !m_bodyDone && m_socket->bytesToWrite() < kBlock) {
        const qint64 want = qMin(kBlock, m_bodySize - m_queued);
        const qint64 n = want > 0 ? m_body->read(m_block.data(), want) : 0;
        // The head has already promised m_bodySize bytes, so a source that ends early, such as a
        // file that shrank, cannot be completed and must end the transfer.
        if (n < 0 || (n == 0 && m_queued < m_bodySize)) {
            fail(QNetworkReply::UnknownContentError, m_body->errorString());
            return;
        }
        if (n > 0) {
            m_socket->write(m_block.constData(), n);
            m_queued += n;
        }
        m_bodyDone = m_queued >= m_bodySize;
    }
}

void HttpUploadTransfer::onBytesWritten(qint64 n)
{
    m_written += n;
    touch();
    // With a head of 300 bytes, 1000300 written bytes mean 1000000 sent. Nothing is reported until
    // the head is out, and as m_reported starts at -1, a report of 0 is possible.
    const qint64 sent = qBound<qint64>(0, m_written - m_headSize, m_bodySize);
    if (sent != m_reported && m_written >= m_headSize) {
        m_reported = sent;
        QPointer<HttpUploadTransfer> self(this);
        emit uploadProgress(sent, m_bodySize);
        // A progress handler may abort or delete the transfer, and pump() must not run after
        // either.
        if (!self || m_finished)
            return;
    }
    pump();
}

void HttpUploadTransfer::onReadyRead()
{
    if (m_finished)
        return;
    touch();
    m_in += m_socket->readAll();
    // The server may answer before it has read the whole body, for instance to refuse it. A
    // complete answer ends the transfer even then, and the rest of the body is dropped.
    if (parseAnswer(false))
        succeed();
}

void HttpUploadTransfer::onDisconnected()
{
    if (m_finished)
        return;
    m_in += m_socket->readAll();
    // Closing is what completes an answer without a declared length. If parseAnswer() has already
    // failed the transfer, m_finished keeps a second error from being raised.
    if (parseAnswer(true))
        succeed();
    else if (!m_finished)
        fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed before the whole answer arrived"));
}

void HttpUploadTransfer::onSocketError()
{
    if (m_finished)
        return;
    // A close by the server arrives here as an error but may be the regular end of the answer, so
    // the bytes received decide the outcome.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    fail(errorForSocket(m_socket->error()), m_socket->errorString());
}

bool HttpUploadTransfer::parseAnswer(bool closed)
{
    // Runs once per answer head. On a partial head it returns with m_in untouched, and the next
    // call searches again with more bytes.
    while (!m_headParsed) {
        const int end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > kMaxHead)
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("answer head too long"));
            return false;
        }
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + 4);
        // "HTTP/1.1 404 Not Found" splits into four words; the second gives the code 404, and
        // everything from the third on, "Not Found", becomes m_reason.
        const QList<QByteArray> status = lines.first().trimmed().split(' ');
        bool ok = false;
        const int code = status.size() >= 2 && status.first().startsWith("HTTP/1.") ? status.at(1).toInt(&ok) : 0;
        if (!ok || code < 100 || code > 999) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("no HTTP status line in the answer"));
            return false;
        }
        if (code < 200)
            continue; // an interim answer ("100 Continue"): the real one follows
        m_status = code;
        m_reason = QString::fromLatin1(lines.first().trimmed()).section(QLatin1Char(' '), 2).toUtf8();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                m_contentLength = value.toLongLong(&ok);
                if (!ok || m_contentLength < 0 || m_contentLength > kMaxAnswer) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("answer length %1 refused").arg(QString::fromLatin1(value)));
                    return false;
                }
            } else if (name == "transfer-encoding") {
                m_chunked = value.toLower().contains("chunked");
            }
        }
        m_headParsed = true;
        // These two statuses carry no body, so waiting for one would last until the connection
        // closes or the timer fires.
        if (m_status == 204 || m_status == 304)
            return true;
    }

    // Chunked framing is tried before Content-Length and wins if both headers are present.
    // Complete chunks move from m_in to m_answer, so a later call resumes at the next chunk.
    if (m_chunked) {
        for (;;) {
            const int lineEnd = m_in.indexOf("\r\n");
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const qint64 size = m_in.left(lineEnd).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || m_answer.size() + size > kMaxAnswer) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("bad chunk in the answer"));
                return false;
            }
            if (size == 0)
                return true; // trailers, if any, are of no interest
            // For "5\r\nhello\r\n" lineEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes must be there. Until
            // then the chunk stays whole in m_in, its size line included.
            if (m_in.size() < lineEnd + 2 + size + 2)
                return false;
            m_answer += m_in.mid(lineEnd + 2, int(size));
            m_in.remove(0, int(lineEnd + 2 + size + 2));
        }
    }
    if (m_contentLength >= 0) {
        if (m_in.size() < m_contentLength)
            return false;
        m_answer = m_in.left(int(m_contentLength));
        return true;
    }
    if (m_in.size() > kMaxAnswer) {
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("answer too long"));
        return false;
    }
    if (closed) {
        m_answer = m_in; // delimited by the end of the connection
        return true;
    }
    return false;
}

void HttpUploadTransfer::succeed()
{
    if (m_finished)
        return;
    // Set before the socket is touched and before any signal, so that a handler calling abort()
    // finds the transfer finished and changes nothing.
    m_finished = true;
    m_idle.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    QPointer<HttpUploadTransfer> self(this);
    const QNetworkReply::NetworkError code = errorForStatus(m_status);
    // An HTTP error still keeps its status and answer body, so the listener of finished() can read
    // what the server said.
    if (code != QNetworkReply::NoError) {
        m_error = code;
        m_errorString = QStringLiteral("Error transferring %1 - server replied: %2")
                            .arg(m_url.toString(), QString::fromUtf8(m_reason));
        emit errorOccurred(code);
        if (!self)
            return;
    }
    emit finished();
}

void HttpUploadTransfer::fail(QNetworkReply::NetworkError code, const QString &text)
{
    // The first reason is kept. Later calls, such as an abort() from within an error handler, are
    // ignored.
    if (m_finished)
        return;
    m_finished = true;
    m_idle.stop();
    m_error = code;
    m_errorString = text;
    // There is no socket yet when the scheme was refused or when abort() comes before start().
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    QPointer<HttpUploadTransfer> self(this);
    emit errorOccurred(code);
    if (self)
        emit finished();
}

void HttpUploadTransfer::abort()
{
    fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}
