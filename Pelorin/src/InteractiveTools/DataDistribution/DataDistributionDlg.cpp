/*
 * Carries a distribution from the choice of files to the message that gives the tablets its url.
 * Local files are uploaded and the server's answer is turned into activity entries; picked
 * resources are downloaded for the teacher's list and posted as they were picked. Both paths meet
 * in postSendFile, whose answer is published by sendFileAnswered. The network callbacks carry the
 * value m_send had when they were made and are dropped once it has moved on, so a new send, a
 * failure or a close silences older work. init() must run before a send or a close, because it
 * creates the model they fill and clear.
 */
#include "DataDistributionDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "AskDlg.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "DataDistributionWeb.h"
#include "DownloadLimits.h"
#include "FileListDelegate.h"
#include "FileListModel.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "KvNetworkManager.h"
#include "KvPhotoPreviewWidget.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "ResourceFiles.h"
#include "SendingSvgUI.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// Joins a link's name and its address into one list item, "name@#@#@#@address"; slotOpenFile
// recognises links by it and splits them there.
const QString linkSeparator = QStringLiteral("@#@#@#@");
const QString sendFilePath = QStringLiteral("/classroom/v1/activity/createsendfile");
const qint64 maxTotalBytes = 209715200; // 200 MiB
const int maxFiles = 10;

// Opens a file with the desktop's application, outside the program's own scaling.
void openWithDesktop(const QString &path)
{
    // A started program inherits the environment, so the variable is taken out while the file is
    // opened and its value is kept for putting back.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    const bool hadScale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR");
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        qWarning() << "资料分发: the desktop could not open" << path;
    // Restored only if it was set before; otherwise an unset variable would turn into an empty
    // one.
    if (hadScale)
        qputenv("QT_SCALE_FACTOR", scale);
}

} // namespace

DataDistributionDlg::DataDistributionDlg(QWidget *parent)
    : ShadowDialog(parent)
{
    setupUi();
}

// The web page and the preview are created without a parent, so the dialog has to free them
// itself. Transfers are cancelled first, so that none goes on for a dialog that is gone.
DataDistributionDlg::~DataDistributionDlg()
{
    cancelTransfers();
    if (m_webPage)
        m_webPage->deleteLater();
    if (m_previewWidget)
        m_previewWidget->deleteLater();
}

// Second half of the construction: setupUi has made the widgets, and this adds the model, the
// delegate and the connections. Calling it twice would connect the buttons twice, and one click
// would then act two times.
void DataDistributionDlg::init()
{
    containWgt->setFixedSize(336, 466);
    setMovable(true);
    m_listView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_listView->verticalScrollBar()->setSingleStep(5);
    QScroller::grabGesture(m_listView->viewport(), QScroller::LeftMouseButtonGesture);
    m_listView->setMouseTracking(true);
    setWindowTitle(QStringLiteral("资料分发"));
    // In mode 0 the demo button stays off; setSendState does not enable it again in that mode
    // either.
    if (ClassSession::instance()->mode == 0)
        m_resBtn->setEnabled(false);
    m_model = new FileListModel(m_listView, m_listView);
    m_listView->setModel(m_model);
    auto *delegate = new FileListDelegate(0, m_listView);
    m_listView->setItemDelegate(delegate);
    connect(delegate, &FileListDelegate::sigOpenFile, this, &DataDistributionDlg::slotOpenFile);
    adjustSize();

    // The close and resend buttons are not members, so they are looked up by the object names
    // given in setupUi. A name changed there must be changed here too, or the lookup yields null
    // and the button does nothing.
    connect(containWgt->findChild<QPushButton *>(QStringLiteral("closeBtn")), &QPushButton::clicked, this,
            &QWidget::close);
    connect(containWgt->findChild<QPushButton *>(QStringLiteral("resendBtn")), &QPushButton::clicked, this,
            &DataDistributionDlg::slotResendFile);
    connect(m_localBtn, &QPushButton::clicked, this, &DataDistributionDlg::slotSelectLocalFilesAgain);
    connect(m_resBtn, &QPushButton::clicked, this, &DataDistributionDlg::slotSelectResourceAgain);
    connect(m_btnTeach, &QPushButton::clicked, this,
            [this] { openTeachingResources(false, QStringLiteral("教学资源"), SERVER_URL + ROUTE_RESOURCE); });
}

// Gives an empty list before init(), when there is no model yet.
QStringList DataDistributionDlg::items() const
{
    return m_model ? m_model->filePaths() : QStringList();
}

// Returns true once a send has been begun, not when it has succeeded. An empty choice, more than
// ten files or too large a total returns false before anything is published or the list changes.
bool DataDistributionDlg::selectLocalFiles()
{
    m_resourceKind = 0;
    const QStringList files = PublicUtils::selectFiles(
        this, tr("select files"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QStringLiteral("*.JPG *.JPEG *.PNG *.BMP *.MP4 *.MP3 *.MOV *.txt *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.PDF"));
    if (files.isEmpty())
        return false;
    if (files.size() > maxFiles) {
        PublicUtils::showFloatTips(tr("you can choose up to 10 files"), 3000, nullptr);
        return false;
    }
    // The limit is on the sum, not on the single file: two files of 120 MiB are refused together,
    // though each would pass alone. A total of exactly 209715200 bytes is still accepted.
    qint64 total = 0;
    for (const QString &f : files)
        total += QFileInfo(f).size();
    if (total > maxTotalBytes) {
        PublicUtils::showFloatTips(QStringLiteral("文件不可超出200M"), 3000, nullptr);
        return false;
    }
    publishFileNotice(QStringLiteral("start"), QString());
    m_model->setItems(files);
    // Kept for slotResendFile, because a failed send empties the visible list.
    m_localFiles = files;
    uploadFiles(m_localFiles);
    setSendState(Sending);
    emit sigDataDistributeStatusChanged(true);
    return true;
}

// Modes 0 and 1 can use the local server, but only while it is online; in other modes, or when it
// is offline, the cloud is used.
bool DataDistributionDlg::localServerInUse() const
{
    const int mode = ClassSession::instance()->mode;
    return (mode == 0 || mode == 1) && IpMsgUdpHelper::instance()->online();
}

void DataDistributionDlg::uploadFiles(const QStringList &files)
{
    // Raised before the old upload is cancelled, so whatever that upload still reports no longer
    // matches and cannot fail the new send.
    ++m_send;
    if (!m_uploadTaskId.isEmpty())
        KvNetworkManager::instance()->cancelUpload(m_uploadTaskId);
    qDebug() << "资料分发开始上传文件" << files;
    m_sentFiles = files;
    QPointer<DataDistributionDlg> self(this);
    const int send = m_send;
    // The guarded pointer covers a dialog destroyed during the upload; the number covers one that
    // lives on but has begun another send.
    const auto callback = [self, send](const HttpFileResult &result) {
        if (self && self->m_send == send)
            self->uploadFileCallback(result);
    };
    KvNetworkManager *net = KvNetworkManager::instance();
    // The target is chosen at every send: the local server may come and go.
    if (localServerInUse()) {
        // The local server gets no token and no extra fields; the cloud call below passes the
        // user's token and a fileType.
        m_uploadTaskId = net->httpPostFilesForOffline(IpMsgUdpHelper::instance()->serverUrl(),
                                                      QStringLiteral("/edu/previewWorkUp/upload"), files, callback,
                                                      QJsonObject(), this);
    } else {
        m_uploadTaskId = net->httpPostFiles(QStringLiteral("/edu/previewWorkUp/uploadInteractive"), files,
                                            UserSession::instance()->token, callback, GATEWAY_URL,
                                            QJsonObject{{QStringLiteral("fileType"), 5}}, this);
    }
    // An empty task id means that no upload was started, so the send is ended here instead of
    // waiting for a report.
    if (m_uploadTaskId.isEmpty()) {
        sendFailed(QStringLiteral("the upload could not start"));
    }
}

// Ends a send whose upload or activity request failed. The list is cleared with the Failed state,
// but m_localFiles and m_resources stay, so the retry button can repeat the send.
void DataDistributionDlg::sendFailed(const QString &cause)
{
    // One line for the helpdesk: what was sent and why it did not go.
    QStringList names;
    for (const QString &f : qAsConst(m_sentFiles))
        names << QFileInfo(f).fileName();
    qWarning().noquote() << "资料分发发送失败:" << names.join(QStringLiteral(", ")) << "-" << cause;
    // Later reports of the same failed send (an upload reports its error,
    // then its end) change nothing more.
    ++m_send;
    setSendState(Failed);
}

// Called repeatedly during one upload. With status 200, a report of 512 of 1024 bytes is ignored,
// one with -1 of -1 bytes fails the send, and a finished one with code 200 and a filled array
// leads on to postSendFile.
void DataDistributionDlg::uploadFileCallback(const HttpFileResult &result)
{
    // Both byte counts at -1 mark a broken transfer; it may come before the final report or with
    // it, which is why the flag is tested twice.
    const bool failedTransfer = result.bytesSent == -1 && result.bytesTotal == -1;
    if (result.status != 200 || (failedTransfer && !result.finished)) {
        m_uploadTaskId.clear();
        // Before the end of a transfer the status is the network error's code.
        sendFailed(result.status != 200 ? QStringLiteral("upload failed with network error %1 (QNetworkReply)")
                                              .arg(result.status)
                                        : QStringLiteral("upload transfer failed"));
        return;
    }
    if (!result.finished)
        return;
    // From here isUploading() is false, although the send itself goes on until the activity
    // request is answered.
    m_uploadTaskId.clear();
    if (failedTransfer || result.code != 200 || result.dataArray.isEmpty()) {
        sendFailed(failedTransfer ? QStringLiteral("upload transfer failed")
                                  : QStringLiteral("upload answered code %1 with %2 files")
                                        .arg(result.code)
                                        .arg(result.dataArray.size()));
        return;
    }
    qDebug() << "资料分发上传文件成功" << result.dataArray;
    // Translates the upload's answer into the activity's keys, for example fileAccpath into
    // filepath. A field missing from the answer becomes an empty string and does not stop the
    // send.
    QJsonArray entries;
    for (const QJsonValue &v : result.dataArray) {
        const QJsonObject o = v.toObject();
        entries.append(QJsonObject{{QStringLiteral("filepath"), o.value(QStringLiteral("fileAccpath")).toString()},
                                   {QStringLiteral("convert_path"), o.value(QStringLiteral("convertPath")).toString()},
                                   {QStringLiteral("file_name"), o.value(QStringLiteral("fileName")).toString()},
                                   {QStringLiteral("resource_type"), 1},
                                   {QStringLiteral("file_suffix"), o.value(QStringLiteral("fileSuffix")).toString()}});
    }
    // actylocal follows the target: with the local server it is the session's mode, 0 or 1, and
    // with the cloud it is 2.
    const bool local = localServerInUse();
    postSendFile(local ? IpMsgUdpHelper::instance()->serverUrl() : CLASSROOM_URL, entries,
                 local ? ClassSession::instance()->mode : 2);
}

// Shared last request of both kinds of send. The files travel as one JSON text inside a form
// field, beside the user, the course and the token.
void DataDistributionDlg::postSendFile(const QString &base, const QJsonArray &files, int actyLocal)
{
    qDebug() << "资料分发生成url:" << base;
    const UserSession *user = UserSession::instance();
    const QByteArray form = HttpSession::formBody({{QStringLiteral("uid"), user->user.uuid},
                                                   {QStringLiteral("actyname"), QStringLiteral("资料分发")},
                                                   {QStringLiteral("courseguid"), ClassSession::instance()->courseGuid},
                                                   {QStringLiteral("token"), user->token},
                                                   {QStringLiteral("actylocal"), QString::number(actyLocal)},
                                                   {QStringLiteral("files"), compactJson(files)}});
    QPointer<DataDistributionDlg> self(this);
    // The number is read, not raised: this request belongs to the send that is already running,
    // and a failure or a close in between still invalidates it.
    const int send = m_send;
    KvNetworkManager::instance()->httpPost2(base, sendFilePath, form, [self, send](const HttpResult &result) {
        if (self && self->m_send == send)
            self->sendFileAnswered(result);
    });
}

// Success needs three things at once: HTTP status 200, code 200 in the answer and a url that is
// not empty. An answer with status 200, code 500, no url and no message is logged as
// "createsendfile answered HTTP status 200, code 500, no url".
void DataDistributionDlg::sendFileAnswered(const HttpResult &result)
{
    const QString url = result.data.value(QStringLiteral("url")).toString();
    if (result.httpStatus != 200 || result.code != 200 || url.isEmpty()) {
        sendFailed(QStringLiteral("createsendfile answered HTTP status %1, code %2%3%4")
                       .arg(result.httpStatus)
                       .arg(result.code)
                       .arg(url.isEmpty() ? QStringLiteral(", no url") : QString())
                       .arg(result.msg.isEmpty() && result.errorMsg.isEmpty()
                                ? QString()
                                : QStringLiteral(": ") + result.msg + QLatin1Char(' ') + result.errorMsg));
        return;
    }
    qDebug() << "资料分发开始下发给学生url:" << url;
    // The url is published before the state turns to Sent, so the list page returns only after the
    // notice was handed over.
    publishFileNotice(QStringLiteral("send"), url);
    setSendState(Sent);
}

// Used with "start" when local files are chosen, "send" once the url is known and "end" at the
// close. The url key is left out when there is none, so "start" and "end" carry just the classroom
// id.
void DataDistributionDlg::publishFileNotice(const QString &action, const QString &url)
{
    QJsonObject data{{QStringLiteral("classroomid"), ClassSession::instance()->courseGuid}};
    if (!url.isEmpty())
        data.insert(QStringLiteral("url"), url);
    const UserSession *user = UserSession::instance();
    const MqttMsgProtocol msg(TYPE_FILE, action, user->user.toJson(), compactJson(data));
    MqttSession::instance()->pushMessage(TOPIC_CMD + QStringLiteral("file/") + user->user.uuid, msg.toJson(), 2, true);
}

// Runs for a selection made on the web page and again for its retry. Each entry must be answered
// exactly once through resourceAnswered, as a link, a refusal or an ended download; the last
// answer sends the selection.
void DataDistributionDlg::slotSendResource(const QJsonArray &array)
{
    // A new selection replaces the one before, downloads included.
    for (const QString &id : qAsConst(m_downloadTaskIds))
        KvNetworkManager::instance()->cancelDownload(id);
    m_downloadTaskIds.clear();
    ++m_send;
    // The page may be the sender of the signal being handled, so it is deleted later, not at once.
    // The pointer is cleared now so that the next opening makes a new page.
    if (m_webPage) {
        m_webPage->deleteLater();
        m_webPage = nullptr;
    }
    setSendState(Sending);
    m_resources = array;
    // Set to the full size before the loop, because links and refusals are answered inside it.
    // With one link and two files it goes from 3 to 2 in the loop and reaches 0 with the second
    // download.
    m_pendingCount = array.size();
    m_model->setItems({});
    qDebug() << "准备下载教学资源：" << array.size();
    const QString folder = ResourceFiles::folder();
    QPointer<DataDistributionDlg> self(this);
    const int send = m_send;
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        const QString filepath = o.value(QStringLiteral("filepath")).toString();
        const QString name = o.value(QStringLiteral("file_name")).toString();
        // A name containing "xurl" marks a link: there is nothing to download, so it is listed and
        // answered at once.
        if (name.contains(QLatin1String("xurl"))) {
            m_model->addItems({name + linkSeparator + filepath});
            resourceAnswered();
            continue;
        }
        const QString url = ResourceFiles::resourceUrl(filepath, RES_DIR_URL);
        const QString target = ResourceFiles::targetPath(folder, name, url);
        // An empty target means the name or address gave no acceptable path in the folder. The
        // entry still counts as answered, or the send would wait for it forever.
        if (target.isEmpty()) {
            qWarning() << "teaching resource outside its folder refused:" << name;
            resourceAnswered();
            continue;
        }
        // Never an old file of the same address: it is fetched again.
        QFile::remove(target);
        DownloadFileTask task;
        task.url = url;
        task.filePath = target;
        task.maxBytes = DownloadLimits::maxBytes(DownloadLimits::Resource);
        // May run on the download thread: the report goes to the GUI thread.
        task.callback = [self, send](const HttpFileResult &result) {
            // Progress reports are skipped; counting them would bring the pending number to zero
            // too early.
            if (!result.finished)
                return;
            // The number is compared inside the queued call, on the GUI thread, since a new send
            // may begin between the report and its handling.
            QMetaObject::invokeMethod(qApp, [self, send, result] {
                if (self && self->m_send == send)
                    self->downloadFileCallback(result);
            }, Qt::QueuedConnection);
        };
        const QString id = KvNetworkManager::instance()->downloadFile(task);
        if (!id.isEmpty())
            m_downloadTaskIds << id;
    }
    qDebug() << "教学资源任务创建完成：" << m_downloadTaskIds.size();
    show();
}

// Removes the ended task from the list first, so a later cancel addresses only downloads that are
// still open.
void DataDistributionDlg::downloadFileCallback(const HttpFileResult &result)
{
    m_downloadTaskIds.removeAll(result.param.value(QStringLiteral("taskId")).toString());
    // A failed resource is only left out of the list; the others are still sent.
    if (result.status == 200 && result.bytesSent != -1 && result.bytesTotal != -1)
        m_model->addItems({result.filePath});
    else
        qWarning() << "teaching resource not downloaded:" << result.status;
    resourceAnswered();
}

// Runs on the GUI thread for links, refusals and downloads alike, so the plain counter needs no
// lock.
void DataDistributionDlg::resourceAnswered()
{
    if (--m_pendingCount == 0)
        sendResourceToStudent();
}

// Resources come from the cloud's page, so the activity is created there even when the local
// server is online.
void DataDistributionDlg::sendResourceToStudent()
{
    postSendFile(CLASSROOM_URL, m_resources, 2);
}

// Chooses a viewer by the item: links open in a web window, images in the preview, and other files
// in the desktop's application.
void DataDistributionDlg::slotOpenFile(const QString &strFilePath)
{
    if (strFilePath.contains(linkSeparator)) {
        // Section -1 is the text after the last separator, so a name that contains the separator
        // itself does not spoil the address.
        const QUrl link(strFilePath.section(linkSeparator, -1));
        const QString scheme = link.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            qWarning() << "link not opened, only http and https are:" << link.toString().left(200);
            return;
        }
        auto *web = new DataDistributionWeb;
        web->setAutoShowOnLoad(true);
        web->initWebView();
        web->buildConnect();
        web->setWindowModality(Qt::ApplicationModal);
        // The window has no parent and no pointer to it is kept, so closing it is what frees it.
        web->setAttribute(Qt::WA_DeleteOnClose);
        web->loadUrl(link);
        web->show();
        return;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(strFilePath);
    // Decided by the MIME type, such as image/png, and not by a list of suffixes.
    if (mime.name().contains(QLatin1String("image"))) {
        // One preview is kept and given the next image, so opening several pictures does not pile
        // up windows.
        if (!m_previewWidget)
            m_previewWidget = new KvPhotoPreviewWidget;
        m_previewWidget->setImagePath(strFilePath);
        m_previewWidget->show();
        m_previewWidget->activateWindow();
        return;
    }
    openWithDesktop(strFilePath);
}

// Repeats the last kind of send: resources are downloaded and posted again, while local files are
// uploaded again from the paths kept in m_localFiles.
void DataDistributionDlg::slotResendFile()
{
    if (m_resourceKind == 1) {
        slotSendResource(m_resources);
        return;
    }
    m_model->setItems(m_localFiles);
    // Set before the upload, because uploadFiles can fail at once and its Failed state must then
    // be the last one set.
    setSendState(Sending);
    uploadFiles(m_localFiles);
}

void DataDistributionDlg::slotSelectLocalFilesAgain()
{
    selectLocalFiles();
}

void DataDistributionDlg::slotSelectResourceAgain()
{
    openDemoResources(false);
}

// The one place that ties page, spinner and buttons to the state. A value outside 0 to 2 is
// ignored and leaves everything as it was.
void DataDistributionDlg::setSendState(int state)
{
    if (state < Sent || state > Sending)
        return;
    m_sendState = state;
    if (state == Sending) {
        m_stack->setCurrentIndex(1);
        m_spinner->start();
        // No new source can be picked while a send is running.
        m_localBtn->setEnabled(false);
        m_resBtn->setEnabled(false);
        m_btnTeach->setEnabled(false);
        return;
    }
    // State and page numbers differ: Failed is 1 but its page is 2, and Sending is 2 but its page
    // is 1. Sent shows page 0.
    m_stack->setCurrentIndex(state == Failed ? 2 : 0);
    m_spinner->stop();
    if (state == Failed)
        m_model->setItems({});
    m_localBtn->setEnabled(true);
    if (ClassSession::instance()->mode != 0) {
        m_resBtn->setEnabled(true);
        m_btnTeach->setEnabled(true);
    }
}

// Returns the open page or makes one. The signals are connected only at creation, so a reused page
// does not deliver a selection twice.
DataDistributionWeb *DataDistributionDlg::ensureWebPage()
{
    if (!m_webPage) {
        m_webPage = new DataDistributionWeb;
        m_webPage->initWebView();
        m_webPage->buildConnect();
        connect(m_webPage, &DataDistributionWeb::sigStateChanged, this,
                &DataDistributionDlg::sigDataDistributeStatusChanged);
        connect(m_webPage, &DataDistributionWeb::sigSendResource, this, &DataDistributionDlg::slotSendResource);
        connect(m_webPage, &DataDistributionWeb::sigClose, this, [this] {
            if (m_webPage)
                m_webPage->deleteLater();
            // Cleared at once, because the page lives on until the event loop deletes it and must
            // not be handed out again meanwhile.
            m_webPage = nullptr;
        });
    }
    return m_webPage;
}

bool DataDistributionDlg::openTeachingResources(bool reportState, const QString &title, const QString &url)
{
    // From here isLocalSource() is false and a retry repeats the resource selection.
    m_resourceKind = 1;
    DataDistributionWeb *page = ensureWebPage();
    page->setTitle(title);
    page->loadUrl(QUrl(url));
    page->show();
    page->setReportState(reportState);
    return true;
}

// Works like openTeachingResources with a fixed address; the title is set only on a page newly
// made here.
bool DataDistributionDlg::openDemoResources(bool reportState)
{
    m_resourceKind = 1;
    const bool created = !m_webPage;
    DataDistributionWeb *page = ensureWebPage();
    if (created)
        page->setTitle(QStringLiteral("演示资源"));
    page->loadUrl(QUrl(WEB_URL + ROUTE_TEACHING_RESOURCES));
    page->show();
    page->setReportState(reportState);
    return true;
}

// Stops the uploads and downloads that have a task id. The activity request has none, so raising
// m_send is what makes its late answer harmless.
void DataDistributionDlg::cancelTransfers()
{
    if (!m_uploadTaskId.isEmpty())
        KvNetworkManager::instance()->cancelUpload(m_uploadTaskId);
    m_uploadTaskId.clear();
    for (const QString &id : qAsConst(m_downloadTaskIds))
        KvNetworkManager::instance()->cancelDownload(id);
    m_downloadTaskIds.clear();
    ++m_send;
}

void DataDistributionDlg::forceClose()
{
    // Ended by the toolbar (its button, a lost classroom server): nothing is
    // asked, the transfers stop and the distribution ends.
    m_forced = true;
    // close() runs closeEvent before it returns, so the flag has to hold only for this call.
    close();
    m_forced = false;
}

// Unless forced, the teacher is asked first, and a refusal returns before anything has changed.
// After that the "end" notice goes out and the dialog is reset, so that it can be shown again with
// an empty list.
void DataDistributionDlg::closeEvent(QCloseEvent *event)
{
    if (!m_forced) {
        AskDlg ask(this);
        ask.setInfo(QStringLiteral("确认关闭资料分发？"));
        if (ask.exec() != QDialog::Accepted) {
            event->ignore();
            return;
        }
    }
    publishFileNotice(QStringLiteral("end"), QString());
    // Comes before the list is cleared, so a download that ends late cannot put its file back.
    cancelTransfers();
    m_model->setItems({});
    setSendState(Sent);
    if (m_webPage) {
        // Hidden first, since deleteLater takes effect only when the event loop runs again.
        m_webPage->hide();
        m_webPage->deleteLater();
        m_webPage = nullptr;
    }
    emit sigDataDistributeStatusChanged(false);
    if (m_previewWidget) {
        m_previewWidget->hide();
        m_previewWidget->deleteLater();
        m_previewWidget = nullptr;
    }
    ShadowDialog::closeEvent(event);
}
