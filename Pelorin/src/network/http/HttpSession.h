#pragma once

#include "RtcNetworkListener.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QSet>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Client of the classroom REST service for the lesson's own records: form
// posts to base URL + CLASSROOM_API + path, the activity ids of the last
// activities created, one image upload, and the network up/down events.
// GUI thread only.
class HttpSession : public QObject, public rtc::RtcNetworkListener
{
    Q_OBJECT
public:
    struct ReplyInfo {
        QJsonObject root;
        QJsonArray list;  // left empty: callers read "data" from root
        QString message;
        QString errorMsg;
        int code = 0;
    };

    static HttpSession *instance();

    // A form body: name=value pairs joined by "&" in the given order, every
    // value percent-encoded (UUIDs, digits and letters come out unchanged).
    static QByteArray formBody(const QList<QPair<QString, QString>> &fields);

    void setBaseUrl(const QString &url);
    QString baseUrl() const { return m_baseUrl; }
    QString actyGuid(int type) const;
    // Creations of activities of this type posted and not yet answered.
    bool activityPending(int type) const { return m_pending.value(type) > 0; }

    // Transfer time-out of every request, 15 s unless changed.
    void setTransferTimeout(int msecs) { m_transferTimeout = msecs; }
    int transferTimeout() const { return m_transferTimeout; }

    // Each takes the complete form body (see formBody).
    void httpBeginClass(const QByteArray &form);
    void httpEndClass(const QByteArray &form, const bool &emitEnd);
    void httpStudentJoin(const QByteArray &form);
    void httpBeginAction(int type, const QByteArray &form);
    void httpActionJoin(const QByteArray &form);
    void httpEndAction(const QByteArray &form);
    void httpScreenShot(const QByteArray &form);
    // Records one random draw; returns the record's number (from 1), by which
    // its answer is told apart from those of other draws.
    int httpBeginRandom(const QByteArray &form);
    // Whether the record of that draw is still unanswered, and its activity id
    // once answered (empty when it failed).
    bool randomPending(int record) const { return m_randomOpen.contains(record); }
    QString randomActyGuid(int record) const { return m_randomGuids.value(record); }
    void httpEvaluate(const QString &url, const QByteArray &form);

    // True only for a JSON object whose "code" is the number 200.
    static bool parseReply(const QByteArray &bytes, ReplyInfo &reply);

    // Starts the upload of one PNG file; null (and nothing sent) when the
    // file cannot be opened. The reply and its manager (reply->manager(), one
    // per upload, without parent) belong to the caller, who deletes both when
    // the reply has finished, for example with deleteLater on each.
    QNetworkReply *uploadImage(const QString &filePath, const QString &token, bool offline);

    void networkDisconnect(const std::string &text) override;
    void networkConnect(const std::string &text) override;

signals:
    void beginClass(bool result, QString id, QString ip);
    void endClass(bool result);
    void networkChanged(bool connected);
    // A creation of an activity was answered; its id is kept when ok.
    void activityRecorded(int type, bool ok);
    // The record of a random draw was answered (after activityRecorded(9, ok)).
    void randomRecorded(int record, bool ok);

private:
    HttpSession();
    ~HttpSession() override;

    QNetworkReply *post(const char *operation, const QString &url, const QByteArray &form);
    // Reads a finished reply: false (logged) on a transport error, a status
    // other than 2xx, or an answer that parseReply refuses.
    static bool readAnswer(const char *operation, QNetworkReply *reply, ReplyInfo &info);
    QString apiUrl(const QString &path) const;
    // Posts the creation of an activity and keeps the id of the answer under type.
    void beginActivity(const char *operation, const QString &path, int type, const QByteArray &form);
    // Reports whose answer is only logged go out a few at a time, in order:
    // a class joining at once would otherwise queue thousands of requests
    // inside the network manager, each timing out from the moment it was
    // queued and each holding a timer of the GUI thread.
    void logOnly(const char *operation, const QString &url, const QByteArray &form);
    void sendNextReports();

    struct Report
    {
        const char *operation;
        QString url;
        QByteArray form;
    };
    QQueue<Report> m_reports;
    int m_reportsInFlight = 0;

    QMap<int, QString> m_actyGuids;
    QMap<int, int> m_pending;
    int m_lastRandom = 0;
    QSet<int> m_randomOpen;
    QMap<int, QString> m_randomGuids; // the latest answered draws only
    QString m_baseUrl;
    QNetworkAccessManager *m_manager;
    int m_transferTimeout = 15000;
};
