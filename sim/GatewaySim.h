#pragma once

#include "FakeHttpServer.h"
#include "UploadStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QObject>

// The education cloud's gateway as the login window, the class list and the
// feedback dialog meet it: the login chain for the demo account, QR codes
// that the "phone" confirms after a few seconds, the single-sign-on page with
// one button, the password reset with a fixed code, feedback, class list and
// class details.
class GatewaySim : public QObject
{
    Q_OBJECT
public:
    explicit GatewaySim(QObject *parent = nullptr);

    // Serves on address:port (the gateway below "/gateway", the sign-on
    // service at the root).
    bool listen(const QString &address, quint16 port);
    // Seconds until a QR code counts as scanned and confirmed.
    void setQrConfirmSeconds(int seconds) { m_qrConfirmSeconds = seconds; }
    QString token() const { return m_token; }
    // The web server shares the gateway's port.
    FakeHttpServer &http() { return m_http; }

private:
    using Request = FakeHttpServer::Request;
    using Reply = FakeHttpServer::Reply;

    void addRoutes();
    void gateway(const QByteArray &method, const QString &path, const FakeHttpServer::Handler &handler);
    Reply loginAnswer(const QString &how);
    Reply userInfo(const Request &req);
    bool authorised(const Request &req) const;
    static QJsonObject body(const Request &req);
    static Reply answer(int code, const QJsonValue &data = QJsonValue(), const QString &msg = QString());

    FakeHttpServer m_http;
    UploadStore m_uploads;
    QString m_password;
    QString m_token;
    int m_tokens = 0;
    int m_qrCodes = 0;
    int m_qrConfirmSeconds = 4;
    QHash<QString, QElapsedTimer> m_qrIssued;
};
