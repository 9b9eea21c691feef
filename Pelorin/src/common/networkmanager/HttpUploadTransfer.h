#pragma once

#include "MultipartFormBody.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>

#include <memory>

class QTcpSocket;

// One HTTP/1.1 POST of a multipart body, written straight to its own socket
// in large blocks from the thread that owns it. Qt's network manager hands an
// upload body to its HTTP thread in 16 KB pieces, one thread round trip each,
// which limits a large upload to a fraction of what the link carries.
//
// Reports like a QNetworkReply: uploadProgress while the body goes out, then
// errorOccurred (transport failures, a status of 400 or more, abort) with a
// QNetworkReply::NetworkError, then finished once. The answer is bounded.
class HttpUploadTransfer : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpUploadTransfer(const QUrl &url, const Headers &headers, std::unique_ptr<MultipartFormBody> body,
                       QObject *parent = nullptr);
    ~HttpUploadTransfer() override;

    // No data for this long (ms) ends the transfer with a time-out; 0: never.
    void setInactivityTimeout(int msecs) { m_inactivityMs = msecs; }
    void start();
    // Ends the transfer now with OperationCanceledError (errorOccurred and
    // finished are emitted before this returns); nothing once finished.
    void abort();

    QUrl url() const { return m_url; }
    bool isFinished() const { return m_finished; }
    QNetworkReply::NetworkError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    int httpStatus() const { return m_status; }
    QByteArray answer() const { return m_answer; }

    // The error Qt's network manager reports for an HTTP status.
    static QNetworkReply::NetworkError errorForStatus(int status);

signals:
    void uploadProgress(qint64 sent, qint64 total);
    void errorOccurred(QNetworkReply::NetworkError code);
    void finished();

private:
    void onReady();
    void onBytesWritten(qint64 n);
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void pump();
    // Parses what arrived; true once the whole answer is there.
    bool parseAnswer(bool closed);
    void succeed();
    void fail(QNetworkReply::NetworkError code, const QString &text);
    void touch();

    QUrl m_url;
    Headers m_headers;
    std::unique_ptr<MultipartFormBody> m_body;
    QTcpSocket *m_socket = nullptr;
    QTimer m_idle;
    int m_inactivityMs = 0;

    qint64 m_headSize = 0;
    qint64 m_bodySize = 0;
    qint64 m_written = 0;  // bytes the socket has written, head included
    qint64 m_queued = 0;   // body bytes handed to the socket
    QByteArray m_block;    // read buffer, reused for every block
    qint64 m_reported = -1;
    bool m_bodyDone = false;

    QByteArray m_in;       // answer bytes not yet parsed
    bool m_headParsed = false;
    bool m_chunked = false;
    qint64 m_contentLength = -1;
    int m_status = 0;
    QByteArray m_reason;
    QByteArray m_answer;

    bool m_finished = false;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_errorString;
};
