#pragma once

#include "HangGuard.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

// An HTTP/1.1 server on loopback for tests: a route table of scripted replies
// or handlers, and a log of every request it received.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    // One part of a multipart/form-data body.
    struct Part {
        QString name;
        QString filename;                    // empty when the part is no file
        QByteArray contentType;
        QMap<QByteArray, QByteArray> headers; // lower-cased names
        QByteArray data;
    };

    struct Request {
        QByteArray method;
        QString path;                         // decoded path without the query
        QString query;                        // the raw query text after '?'
        QUrlQuery queryItems() const { return QUrlQuery(query); }
        QByteArray target;                    // the raw request target
        QMap<QByteArray, QByteArray> headers; // lower-cased names
        QByteArray body;                      // de-chunked
        QList<Part> parts;                    // when the body is multipart/form-data
        int connectionId = 0;                 // which connection carried it
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        // Form field of a url-encoded body (application/x-www-form-urlencoded).
        QString formValue(const QString &key) const;
        // A value of the query as a form-decoding server reads it ("+" is a blank).
        QString queryValue(const QString &key) const;
        const Part *part(const QString &name) const;
    };

    struct Reply {
        int status = 200;
        QByteArray reason;                           // empty: the standard text
        QList<QPair<QByteArray, QByteArray>> headers; // written as given
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;       // wait before answering
        qint64 cutAfter = -1;  // close the connection after this many bytes of the response
        bool neverAnswer = false;
        bool held = false;        // kept until releaseHeld() answers it, so a case orders the answers
        bool acceptRanges = true; // answer "Range: bytes=" with 206/416 for a 200 reply
        bool close = false;       // close the connection after the reply

        static Reply json(const QByteArray &body, int status = 200);
        static Reply text(const QByteArray &body, const QByteArray &contentType = "text/plain", int status = 200);
        static Reply withStatus(int code, const QByteArray &body = {});
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool listen(const QString &address, quint16 port = 0);
    void close();
    QString address() const;
    quint16 port() const;
    // "http://address:port" + path
    QString url(const QString &path = QString()) const;

    // Routes by method (e.g. "GET", "POST"; "*" for any) and exact path. A later
    // route for the same method and path replaces the earlier one. Unrouted
    // requests get 404.
    void route(const QByteArray &method, const QString &path, const Reply &reply);
    void route(const QByteArray &method, const QString &path, const Handler &handler);
    void clearRoutes();

    QList<Request> requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }
    QList<Request> requestsTo(const QString &path) const;
    void clearLog() { m_requests.clear(); }
    // Runs the event loop until the log holds at least count requests.
    // timeoutMs only guards against a hang (the rig's hang guard, as waitUntil).
    bool waitForRequests(int count, int timeoutMs = TestSupport::kHangGuardMs);

    // Answers up to count held requests to path (all of them for -1), oldest
    // first; returns how many were answered.
    int releaseHeld(const QString &path, int count = -1);
    int heldCount(const QString &path) const;

    int currentConnections() const { return m_current; }
    int maxConnections() const { return m_max; }
    int totalConnections() const { return m_total; }
    // Aborts every open connection (the ones left unanswered included).
    void dropConnections();

signals:
    void requestReceived(const FakeHttpServer::Request &request);
    void connectionsChanged(int current);

private:
    struct Conn;
    void onNewConnection();
    void onReadyRead(Conn *c);
    bool parseOne(Conn *c);
    void serve(Conn *c, const Request &req);
    void sendReply(Conn *c, const Request &req, Reply reply);
    void dropConn(Conn *c);
    Reply lookup(const Request &req) const;

    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };
    QTcpServer m_server;
    QList<Route> m_routes;
    QList<Request> m_requests;
    QList<Conn *> m_conns;
    struct Held {
        Conn *conn;
        QPointer<QTcpSocket> sock;
        Request request;
        Reply reply;
    };
    QList<Held> m_held;
    int m_current = 0;
    int m_max = 0;
    int m_total = 0;
    int m_nextId = 0;
};

Q_DECLARE_METATYPE(FakeHttpServer::Request)

// Parses a multipart/form-data body with the given boundary.
QList<FakeHttpServer::Part> parseMultipart(const QByteArray &body, const QByteArray &boundary);
