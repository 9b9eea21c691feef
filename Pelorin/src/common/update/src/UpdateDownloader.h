#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QFile;

// Fetches one file over http/https into "<target>.part" and renames it to
// the target when complete. A transfer that a network failure interrupted
// stays active and resumes with a range request when
// setNetworkConnectStatus(true) arrives. Only a 2xx answer is written; a
// resumed request appends only on 206 starting at the resume offset, a 200
// starts the file again.
class UpdateDownloader : public QObject
{
    Q_OBJECT
public:
    explicit UpdateDownloader(QObject *parent = nullptr);
    ~UpdateDownloader() override;

    // Starts a new download (from byte 0).
    void download(const QString &url, const QString &localPath, bool appendName);
    void start();
    void abort();
    void setNetworkConnectStatus(bool online);

    // False: the complete file stays at partPath() for the caller to check
    // and rename.
    void setRenameWhenComplete(bool rename) { m_renameWhenComplete = rename; }
    QString filePath() const { return m_filePath; }
    QString partPath() const { return m_filePath + QStringLiteral(".part"); }
    bool isActive() const { return m_active; }
    // Stopped by a network failure, waiting for setNetworkConnectStatus(true).
    bool isInterrupted() const { return m_active && !m_reply; }

    static bool isFetchableUrl(const QUrl &url);

signals:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void finished(QByteArray data, QString error);

private slots:
    void httpReadyRead();
    void onFinished();
    void onError(QNetworkReply::NetworkError code);
    void slotDownloadProgress(qint64 received, qint64 total);

private:
    bool acceptReply();
    void dropReply(bool abortReply = true);
    void closeFile();
    void fail(const QString &error);

    QString m_url;
    QString m_localPath;
    bool m_appendName = false;
    QPointer<QNetworkReply> m_reply;
    QString m_filePath;
    QFile *m_file = nullptr;
    qint64 m_bytesWritten = 0;
    qint64 m_resumeOffset = 0;
    bool m_active = false;
    bool m_judged = false;       // the current reply's status has been accepted
    bool m_renameWhenComplete = true;
};
