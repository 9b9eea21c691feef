#pragma once

#include <QJsonArray>
#include <QPointer>
#include <QStringList>

#include "ShadowDialog.h"

#include "DataDistributionWeb.h"
class FileListModel;
#include "KvPhotoPreviewWidget.h"
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class SendingSvgUI;
struct HttpFileResult;
struct HttpResult;

// The file distribution of a lesson ("资料分发"): up to ten local files are
// uploaded to the cloud or the local classroom server, or teaching resources
// picked on the cloud's page are downloaded; then the send-file activity is
// created and the tablets told where to fetch it. The dialog lists and opens
// the items, retries a failed send and ends the activity when it closes.
class DataDistributionDlg : public ShadowDialog
{
    Q_OBJECT
public:
    enum SendState { Sent = 0, Failed = 1, Sending = 2 };

    explicit DataDistributionDlg(QWidget *parent = nullptr);
    ~DataDistributionDlg() override;

    void init();
    bool selectLocalFiles();
    bool openTeachingResources(bool reportState, const QString &title, const QString &url);
    bool openDemoResources(bool reportState);
    bool isLocalSource() const { return m_resourceKind == 0; }
    void forceClose();
    void publishFileNotice(const QString &action, const QString &url);

    int sendState() const { return m_sendState; }
    QStringList items() const;
    DataDistributionWeb *webPage() const { return m_webPage; }
    KvPhotoPreviewWidget *previewWidget() const { return m_previewWidget; }
    bool isUploading() const { return !m_uploadTaskId.isEmpty(); }

signals:
    void sigDataDistributeStatusChanged(bool bStart);

public slots:
    void slotSendResource(const QJsonArray &array);
    void slotOpenFile(const QString &strFilePath);
    void slotResendFile();
    void slotSelectLocalFilesAgain();
    void slotSelectResourceAgain();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUi();
    void uploadFiles(const QStringList &files);
    void uploadFileCallback(const HttpFileResult &result);
    void sendFailed(const QString &cause);
    void downloadFileCallback(const HttpFileResult &result);
    void resourceAnswered();
    void sendResourceToStudent();
    void postSendFile(const QString &base, const QJsonArray &files, int actyLocal);
    void sendFileAnswered(const HttpResult &result);
    void setSendState(int state);
    bool localServerInUse() const;
    void cancelTransfers();
    DataDistributionWeb *ensureWebPage();

    QLabel *m_titleLabel = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListView *m_listView = nullptr;
    SendingSvgUI *m_spinner = nullptr;
    QPushButton *m_localBtn = nullptr;
    QPushButton *m_btnTeach = nullptr;
    QPushButton *m_resBtn = nullptr;

    FileListModel *m_model = nullptr;
    QString m_uploadTaskId;
    QPointer<DataDistributionWeb> m_webPage;
    int m_resourceKind = 0;
    QPointer<KvPhotoPreviewWidget> m_previewWidget;
    QStringList m_localFiles;
    // The files of the send in progress, for the log of a failure.
    QStringList m_sentFiles;
    QJsonArray m_resources;
    int m_pendingCount = 0;
    QStringList m_downloadTaskIds;
    int m_sendState = Sent;
    // Counts the sends: reports of an earlier one are dropped.
    int m_send = 0;
    // The close in progress comes from forceClose: it is not asked.
    bool m_forced = false;
};
