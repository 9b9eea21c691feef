#pragma once

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QWidget>

class MqttMsgProtocol;
class AskDlg;
class KvPhotoListWidget;
class NcFramelessHelper;
class QLabel;
class QPushButton;
class QTimer;
struct HttpFileResult;
struct HttpResult;

// The photo collection of a lesson and its small floating timer window.
// It creates the activity on the classroom server, tells the tablets to
// photograph their work, downloads and thumbnails every photo a tablet
// announces and hands it to the class list. Every close of the timer window
// ends the collection: "end" to the tablets, the photos and their folder gone.
class KvPhotoTimeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvPhotoTimeWidget(QWidget *parent = nullptr);
    ~KvPhotoTimeWidget() override;

    void startUpload();
    void stopPhotoUpload();

    // The clock's "second" (1000 ms; tests shorten it).
    static void setSecondMs(int msecs);
    // 425 s read "07:05", 7500 s "125:00".
    static QString timeText(int seconds);

    KvPhotoListWidget *listWidget() const { return m_list; }
    AskDlg *confirmation() const { return m_ask; }
    QMap<QString, QStringList> photos() const { return m_photos; }
    QString activityId() const { return m_actyGuid; }
    QString timeLabelText() const;
    QString countText() const;
    bool isClockRunning() const;
    int pendingDownloads() const { return m_tasks.size(); }

signals:
    void photoUploadStatus(int status);

public slots:
    void receive_mqttMsg(const QString &topic, const MqttMsgProtocol &msg, const QString &payload);
    void processDownFile(const QString &uuid, const QString &path, int collection);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_closeBtn_clicked();
    void on_okBtn_clicked();

private:
    void setupUi();
    void httpBeginAction();
    void HttpCallBack(const HttpResult &result, int collection);
    void startPhotoUpload();
    void endPhotoUpload();
    void publish(const QString &action);
    void downloadPhoto(const QString &uuid, const QString &url);
    void updateTime(int seconds);
    void updateCount(int done, int total);
    void setStatus(int status);
    void cancelDownloads();

    QLabel *m_timeLabel = nullptr;
    QLabel *m_numLabel = nullptr;
    int m_elapsed = 0;
    QTimer *m_clock = nullptr;
    KvPhotoListWidget *m_list = nullptr;
    QMap<QString, QStringList> m_photos;
    QString m_actyGuid;
    AskDlg *m_ask = nullptr;
    NcFramelessHelper *m_frameless = nullptr;

    // Counts the collections: reports of an earlier one are dropped.
    int m_collection = 0;
    // "start" went out and no "end" yet.
    bool m_started = false;
    // The last status signalled.
    int m_status = 0;
    QSet<QString> m_tasks;
};
