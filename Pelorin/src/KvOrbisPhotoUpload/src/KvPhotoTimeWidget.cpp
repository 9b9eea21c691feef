/*
 * Runs a photo collection from a small timer window that stays on top. startUpload, or a start
 * command over MQTT, posts a new activity, and its answer starts the clock and publishes start. A
 * photo message then leads to a download, a thumbnail and, back on the GUI thread, an entry in
 * m_photos and in the list window. The list's signals show this window again, stop the clock or
 * close the collection. closeEvent clears up: it raises m_collection, by which late answers and
 * downloads are recognised, empties the lists and the photo folder, and has end published if that
 * is still due.
 */
#include "KvPhotoTimeWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ToolWindowPlacement.h"
#include "AskDlg.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "DownloadLimits.h"
#include "HttpSession.h"
#include "KvMqttStudent.h"
#include "KvNetworkManager.h"
#include "KvPhotoListWidget.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "NcFramelessHelper.h"
#include "PhotoImages.h"
#include "PhotoInfo.h"
#include "PhotoStore.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// Length of one clock tick. The constructor copies it into the timer, so setSecondMs affects
// widgets created afterwards.
int g_secondMs = 1000;

// Serves both as message type and as part of the topic, for publishing and for receiving, so the
// two sides cannot drift apart.
const QString photographType = QStringLiteral("photograph");

QString teacherUuid()
{
    return UserSession::instance()->user.uuid;
}

// The message as JSON, or an empty object after logging a payload that is none.
bool parsesAsJson(const QString &payload)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    // Being valid JSON is not enough: an array such as [1] is refused too.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "JSON格式错误 json = " << payload.left(500);
        return false;
    }
    return true;
}

} // namespace

void KvPhotoTimeWidget::setSecondMs(int msecs)
{
    // At least 1 ms, because a QTimer with interval 0 fires on every pass of the event loop.
    g_secondMs = qMax(1, msecs);
}

QString KvPhotoTimeWidget::timeText(int seconds)
{
    // Both parts are padded to two digits, so 125 gives 02:05. There is no hour part: 3725 gives
    // 62:05.
    return tr("%1").arg(seconds / 60, 2, 10, QLatin1Char('0')) + QLatin1Char(':')
        + tr("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

KvPhotoTimeWidget::KvPhotoTimeWidget(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_frameless = new NcFramelessHelper(this);
    m_frameless->attachWidget(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);
    m_ask = new AskDlg(this);
    // Not a child of this window, because it has to stay visible while this one is hidden; the
    // destructor deletes it.
    m_list = new KvPhotoListWidget;
    m_clock = new QTimer;
    m_clock->setInterval(g_secondMs);

    // Time is counted in ticks, so a stopped clock keeps its last value.
    connect(m_clock, &QTimer::timeout, this, [this] { updateTime(++m_elapsed); });
    connect(m_list, &KvPhotoListWidget::closeListWidget, this, [this] { show(); });
    connect(m_list, &KvPhotoListWidget::closePhotonUpload, this, [this] {
        // closeEvent calls this a second time, but m_started is false by then and end is not
        // published twice.
        endPhotoUpload();
        close();
    });
    connect(m_list, &KvPhotoListWidget::stopPhoto, this, &KvPhotoTimeWidget::stopPhotoUpload);
    connect(MqttSession::instance(), &MqttSession::receiveEnvelope, this, &KvPhotoTimeWidget::receive_mqttMsg);
    connect(UserSession::instance(), &UserSession::userCount, this, [this](int n) {
        // The first number is students with photos and stays as it is; just the total follows the
        // number online, here and in the list.
        updateCount(m_photos.size(), n);
        m_list->refreshCount();
    });
    // The pen's press-and-hold switch of the Windows build has no X11
    // counterpart: pen input needs nothing here.
    QMetaObject::connectSlotsByName(this);
}

KvPhotoTimeWidget::~KvPhotoTimeWidget()
{
    // Comes before the folder is removed, since downloads write into it.
    cancelDownloads();
    // Deleted with the lesson while photos were kept: they go with it.
    if (!m_photos.isEmpty())
        QDir(PhotoStore::photoFolder()).removeRecursively();
    delete m_clock;
    delete m_list;
}

// The object names carry meaning: connectSlotsByName ties closeBtn and okBtn to
// on_closeBtn_clicked and on_okBtn_clicked, and the style sheets select by name as well. A renamed
// button loses its slot, and this method has to run before connectSlotsByName, which finds just
// the children that exist.
void KvPhotoTimeWidget::setupUi()
{
    setObjectName(QStringLiteral("KvPhotoTimeWidget"));
    setWindowTitle(QStringLiteral("计时"));
    setFixedSize(261, 281);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *back = new QWidget(this);
    back->setObjectName(QStringLiteral("backWidget"));
    back->setAttribute(Qt::WA_StyledBackground);
    back->setStyleSheet(QStringLiteral("#backWidget{border-image:url(:/KvPhotoUpload/res/image/back_time.png);}"));
    outer->addWidget(back);
    auto *column = new QVBoxLayout(back);
    column->setContentsMargins(10, 10, 10, 22);
    column->setSpacing(0);

    auto *topRow = new QHBoxLayout;
    topRow->addStretch();
    auto *closeBtn = new QPushButton(back);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(23, 23);
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(QStringLiteral(
        "#closeBtn{border:0px;image:url(:/KvPhotoUpload/res/image/time_widget_close.svg);}"
        "#closeBtn:pressed{image:url(:/KvPhotoUpload/res/image/time_widget_close_press.svg);}"));
    topRow->addWidget(closeBtn);
    column->addLayout(topRow);

    m_timeLabel = new QLabel(QStringLiteral("00:00"), back);
    m_timeLabel->setObjectName(QStringLiteral("timelabel"));
    m_timeLabel->setMinimumSize(129, 67);
    m_timeLabel->setAlignment(Qt::AlignCenter);
    m_timeLabel->setStyleSheet(QStringLiteral("font-size:48px;font-weight:600;color:#333333;"));
    column->addWidget(m_timeLabel, 0, Qt::AlignHCenter);

    auto *state = new QLabel(tr("Uploading"), back);
    state->setObjectName(QStringLiteral("label_2"));
    state->setFixedSize(66, 25);
    state->setAlignment(Qt::AlignCenter);
    state->setStyleSheet(QStringLiteral("font-size:12px;color:#00B0AE;background-color:rgba(0,176,174,77);"
                                        "border-radius:12px;"));
    column->addWidget(state, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    auto *line = new QWidget(back);
    line->setObjectName(QStringLiteral("line"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedSize(210, 1);
    line->setStyleSheet(QStringLiteral("#line{background-color:#E1E1E1;}"));
    column->addWidget(line, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(2);
    countRow->addStretch();
    // Holds done/total; updateCount replaces the text, and done counts students, not photos.
    m_numLabel = new QLabel(QStringLiteral("0/0"), back);
    m_numLabel->setObjectName(QStringLiteral("numlabel"));
    m_numLabel->setMinimumSize(60, 25);
    m_numLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_numLabel->setStyleSheet(QStringLiteral("font-size:18px;color:#333333;"));
    countRow->addWidget(m_numLabel);
    auto *unit = new QLabel(tr("people"), back);
    unit->setObjectName(QStringLiteral("label"));
    unit->setFixedSize(45, 25);
    unit->setStyleSheet(QStringLiteral("font-size:18px;color:#333333;"));
    countRow->addWidget(unit);
    countRow->addStretch();
    column->addLayout(countRow);
    column->addSpacing(10);

    auto *okBtn = new QPushButton(tr("View pictures"), back);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    okBtn->setFixedSize(133, 41);
    okBtn->setCursor(Qt::PointingHandCursor);
    okBtn->setStyleSheet(QStringLiteral("#okBtn{color:#FFFFFF;font-size:14px;background-color:#DE6F6F;"
                                        "border-radius:5px;border:0px;}#okBtn:pressed{background-color:#BA5757;}"));
    column->addWidget(okBtn, 0, Qt::AlignHCenter);
    column->addStretch();
}

QString KvPhotoTimeWidget::timeLabelText() const { return m_timeLabel->text(); }
QString KvPhotoTimeWidget::countText() const { return m_numLabel->text(); }
bool KvPhotoTimeWidget::isClockRunning() const { return m_clock->isActive(); }

void KvPhotoTimeWidget::startUpload()
{
    httpBeginAction();
}

void KvPhotoTimeWidget::httpBeginAction()
{
    const QByteArray form = HttpSession::formBody({{QStringLiteral("uid"), teacherUuid()},
                                                   {QStringLiteral("courseguid"), ClassSession::instance()->courseGuid},
                                                   {QStringLiteral("actyname"), QStringLiteral("拍照上传")},
                                                   {QStringLiteral("studentids"), QStringLiteral("[]")},
                                                   {QStringLiteral("files"), QStringLiteral("[]")}});
    // The window may be deleted or closed before the answer comes. The guarded pointer covers
    // deletion, and the copied number lets HttpCallBack notice that closeEvent has ended the
    // collection.
    QPointer<KvPhotoTimeWidget> self(this);
    const int collection = m_collection;
    KvNetworkManager::instance()->httpPost2(HttpSession::instance()->baseUrl(), CLASSROOM_API + PATH_ACTIVITY_NEW, form,
                                            [self, collection](const HttpResult &result) {
                                                if (self)
                                                    self->HttpCallBack(result, collection);
                                            });
}

void KvPhotoTimeWidget::HttpCallBack(const HttpResult &result, int collection)
{
    // If the request went out in collection 3 and the window was closed meanwhile, m_collection is
    // 4 and the answer is dropped instead of opening the window again.
    if (collection != m_collection) {
        qInfo() << "photo activity answered after its collection ended: nothing started";
        return;
    }
    const QString guid = result.data.value(QStringLiteral("acty_guid")).toString();
    // HTTP 200 alone does not count as success: the reply's own code must be 200 too, and there
    // must be an activity id, because the messages from publish carry it.
    if (result.httpStatus != 200 || result.code != 200 || guid.isEmpty()
        || result.path != CLASSROOM_API + PATH_ACTIVITY_NEW) {
        qWarning() << "photo activity not created: HTTP" << result.httpStatus << "code" << result.code
                   << result.msg << result.errorMsg;
        PublicUtils::showFloatTips(tr("Photo upload could not be started, please try again"), 3000, nullptr);
        m_clock->stop();
        // With m_started set, a collection from an earlier answer is still open, so its window and
        // status stay. Otherwise this takes back the window and the status 1 that a start over
        // MQTT has already shown.
        if (!m_started) {
            hide();
            setStatus(0);
        }
        return;
    }
    m_actyGuid = guid;
    startPhotoUpload();
}

void KvPhotoTimeWidget::startPhotoUpload()
{
    updateCount(0, UserSession::instance()->online.size());
    show();
    raise();
    m_clock->start();
    // From here on stop and end may be published; both are withheld for a collection that has not
    // started.
    m_started = true;
    publish(QStringLiteral("start"));
    setStatus(1);
}

// Stops the clock but leaves the collection open: m_started stays true, so end is still to be
// published, and receive_mqttMsg goes on accepting photos.
void KvPhotoTimeWidget::stopPhotoUpload()
{
    m_clock->stop();
    if (m_started)
        publish(QStringLiteral("stop"));
}

void KvPhotoTimeWidget::endPhotoUpload()
{
    m_clock->stop();
    // Once per collection, however many ways it is ended.
    if (m_started) {
        m_started = false;
        publish(QStringLiteral("end"));
    }
    setStatus(0);
}

void KvPhotoTimeWidget::setStatus(int status)
{
    // The same status can be set twice in a row, for example when endPhotoUpload runs again from
    // closeEvent; listeners hear of changes alone.
    if (status == m_status)
        return;
    m_status = status;
    emit photoUploadStatus(status);
}

void KvPhotoTimeWidget::publish(const QString &action)
{
    const QJsonObject data{{QStringLiteral("classroomid"), ClassSession::instance()->courseGuid},
                           {QStringLiteral("actyguid"), m_actyGuid}};
    const MqttMsgProtocol msg(photographType, action, UserSession::instance()->user.toJson(), compactJson(data));
    MqttSession::instance()->pushMessage(TOPIC_CMD + photographType + QLatin1Char('/') + teacherUuid(), msg.toJson(),
                                         2, true);
}

// Two topics are handled: the teacher's photograph topic, with start, stop and end, and the
// teacher's general command topic, on which photos arrive as send messages. Other topics are left
// alone.
void KvPhotoTimeWidget::receive_mqttMsg(const QString &topic, const MqttMsgProtocol &msg, const QString &payload)
{
    const QString uuid = teacherUuid();
    if (topic == TOPIC_CMD + photographType + QLatin1Char('/') + uuid) {
        if (!parsesAsJson(payload))
            return;
        // publish uses this same topic, so commands marked as coming from the PC are passed over
        // and do not drive this window.
        if (msg.source() == SOURCE_PC || msg.type() != photographType)
            return;
        if (msg.dataValue(QStringLiteral("classroomid")).toString() != ClassSession::instance()->courseGuid) {
            qInfo() << "photograph command of another lesson ignored:" << msg.action();
            return;
        }
        if (msg.action() == QLatin1String("start")) {
            // Shown before the activity exists. If the request fails, HttpCallBack hides the
            // window and sets the status back to 0, unless a collection had already started.
            show();
            httpBeginAction();
            setStatus(1);
        } else if (msg.action() == QLatin1String("stop")) {
            m_clock->stop();
        } else if (msg.action() == QLatin1String("end")) {
            m_list->setEndedByTablet(true);
            m_clock->stop();
            // closeEvent does the rest, including publishing end if the collection had started.
            close();
        }
        return;
    }
    if (topic != TOPIC_CMD + uuid)
        return;
    if (!parsesAsJson(payload))
        return;
    if (msg.type() != photographType || msg.action() != QLatin1String("send"))
        return;
    const KvMqtt::Student sender = KvMqtt::Student::fromJson(msg.sender());
    downloadPhoto(sender.uuid, msg.dataValue(QStringLiteral("url")).toString());
}

void KvPhotoTimeWidget::downloadPhoto(const QString &uuid, const QString &url)
{
    if (!PhotoStore::isFetchable(url)) {
        qWarning() << "photo not fetched, only http and https are:" << url.left(200);
        return;
    }
    const QString folder = PhotoStore::photoFolder();
    const QString target = PhotoStore::photoPath(folder, uuid, url);
    if (target.isEmpty()) {
        qWarning() << "photo target outside the photo folder refused:" << url.left(200);
        return;
    }
    // A photo sent again is fetched again.
    QFile::remove(target);
    // Made from the photo, so it goes too; otherwise an old thumbnail could outlast its picture.
    QFile::remove(PhotoInfo::thumbnailPath(target));

    QPointer<KvPhotoTimeWidget> self(this);
    // The number at the time of the request; a download that finishes after closeEvent still
    // carries it and is turned away by processDownFile.
    const int collection = m_collection;
    DownloadFileTask task;
    task.url = url;
    task.filePath = target;
    task.maxBytes = DownloadLimits::maxBytes(DownloadLimits::Photo);
    // Comes back in result.param, which tells the callback whose photo it is.
    task.param = QJsonObject{{QStringLiteral("uuid"), uuid}};
    // Runs on the download thread: only values and the guarded pointer are
    // touched there; the photo reaches the session by a queued call on the
    // GUI thread, where the pointer is checked.
    task.callback = [self, collection](const HttpFileResult &result) {
        if (!result.finished)
            return;
        const QString taskId = result.param.value(QStringLiteral("taskId")).toString();
        // A count of -1 means failure here even when the status is 200.
        const bool ok = result.status == 200 && result.bytesSent != -1 && result.bytesTotal != -1;
        const QString path = result.filePath;
        // Done on the download thread, so the image work does not hold up the GUI.
        if (ok)
            PhotoImages::writeThumbnail(path, PhotoInfo::thumbnailPath(path));
        const QString uuid = result.param.value(QStringLiteral("uuid")).toString();
        // With qApp as the context the call reaches the GUI thread even when this window is gone;
        // self is not dereferenced before that.
        QMetaObject::invokeMethod(
            qApp,
            [self, collection, taskId, ok, uuid, path] {
                if (!self)
                    return;
                // Removed after a failure too, so cancelDownloads is left with downloads that have
                // not reported back.
                self->m_tasks.remove(taskId);
                if (ok)
                    self->processDownFile(uuid, path, collection);
            },
            Qt::QueuedConnection);
    };
    const QString taskId = KvNetworkManager::instance()->downloadFile(task);
    // Runs before the queued removal even if the download ends at once, because that removal waits
    // for the GUI thread's event loop.
    if (!taskId.isEmpty())
        m_tasks.insert(taskId);
}

void KvPhotoTimeWidget::processDownFile(const QString &uuid, const QString &path, int collection)
{
    // The file can be missing as well, since closeEvent removes the whole folder.
    if (collection != m_collection || !QFileInfo::exists(path))
        return;
    // Kept beside the list's own map: this one supplies the count shown here and tells the
    // destructor whether photos are left on disk.
    m_photos[uuid].append(path);
    m_list->addPhotoPath(uuid, path);
    updateCount(m_photos.size(), UserSession::instance()->online.size());
}

void KvPhotoTimeWidget::updateTime(int seconds)
{
    m_timeLabel->setText(timeText(seconds));
}

void KvPhotoTimeWidget::updateCount(int done, int total)
{
    m_numLabel->setText(QStringLiteral("%1/%2").arg(done).arg(total));
}

void KvPhotoTimeWidget::cancelDownloads()
{
    for (const QString &id : qAsConst(m_tasks))
        KvNetworkManager::instance()->cancelDownload(id);
    // A cancelled download may still report back; removing an id that is no longer in the set does
    // nothing.
    m_tasks.clear();
}

void KvPhotoTimeWidget::on_closeBtn_clicked()
{
    m_ask->setInfo(tr("Are you sure to turn off photo upload?"), tr("ok"), tr("cancel"));
    if (m_ask->exec() == QDialog::Accepted) {
        m_elapsed = 0;
        close();
    }
}

void KvPhotoTimeWidget::on_okBtn_clicked()
{
    m_elapsed = 0;
    m_list->refreshCount();
    ToolWindowPlacement::centreOnToolBarScreen(m_list);
    m_list->show();
    m_list->raise();
    m_list->activateWindow();
    // The clock is not stopped while this window is hidden; the list's closeListWidget signal
    // shows it again.
    hide();
}

void KvPhotoTimeWidget::closeEvent(QCloseEvent *event)
{
    // Raised first, so that an answer or photo handled from here on already counts as late.
    ++m_collection;
    cancelDownloads();
    // The collection ends whatever the list says: it asks nothing more.
    m_list->closeWithoutAsking();
    // Follows the close, because the list's closeEvent needs m_selecting unchanged to close the
    // personal list and the comparison; clearPhotos then resets it.
    m_list->clearPhotos();
    m_photos.clear();
    m_elapsed = 0;
    updateCount(0, 0);
    m_timeLabel->setText(QStringLiteral("00:00"));
    const QString folder = PhotoStore::photoFolder();
    if (QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
    // Has no message left to send if the list's closePhotonUpload led here, since end went out
    // before the close.
    endPhotoUpload();
    // Ends a question still on screen, as when end arrives over MQTT while on_closeBtn_clicked
    // waits in exec; that call then returns without Accepted and does not close again.
    m_ask->reject();
    event->accept();
}
