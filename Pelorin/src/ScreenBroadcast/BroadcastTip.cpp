/*
 * Runs the teacher's screen broadcast from a small tip window: it starts and stops the driver in a
 * worker thread, announces the broadcast over MQTT and files it as a class activity. A start goes
 * from startScreenBroadcast through the queued signal to the driver and comes back in
 * slotPublishStart, which announces it and begins the activity; a stop runs the reverse. m_busy
 * blocks overlapping requests, m_starting marks a start without a result yet, and m_on a broadcast
 * that has been announced. Results of the recorder may arrive late, so its slots compare names and
 * ids before acting.
 */
#include "BroadcastTip.h"
#include "ui_BroadcastTip.h"

#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSettings>
#include <QThread>

#include "AskDlg.h"
#include "ClassRecordController.h"
#include "ClassSession.h"
#include "IpMsgUdpHelper.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {
// Also passed to the recorder as user data, by which slotActivityStart recognises its own replies.
const QString kActivityName = QStringLiteral("屏幕广播");
constexpr int kActivityCode = 6;
} // namespace

BroadcastTip::BroadcastTip(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BroadcastTip)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AlwaysStackOnTop);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    adjustSize();
    writeDefaultSettings();
}

// Rejecting the dialog ends the nested event loop in stopScreenBroadcast, which notices through
// its guarded pointer that this object is gone and returns without touching members.
BroadcastTip::~BroadcastTip()
{
    if (m_askDlg) {
        m_askDlg->reject();
        m_askDlg->deleteLater();
    }
    if (m_thread && m_thread->isRunning()) {
        // A start in flight finishes first (the driver's queue is in order);
        // then the library is stopped and the thread ends.
        qInfo() << "screen broadcast released while" << (m_starting ? "starting" : m_on ? "running" : "idle");
        stopDriver();
    }
    // Deleted only after the thread has ended, so no driver slot can still be running. Both
    // pointers may be deleted when no broadcast was ever started, since m_driver is null then.
    delete m_driver;
    delete ui;
}

// Writes defaults only if the Rtsp group is missing altogether. A group that exists is left as it
// is, even when some of its keys are absent.
void BroadcastTip::writeDefaultSettings()
{
    QSettings settings(kvConfigFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    if (settings.childGroups().contains(QStringLiteral("Rtsp")))
        return;
    settings.beginGroup(QStringLiteral("Rtsp"));
    settings.setValue(QStringLiteral("width"), 1920);
    settings.setValue(QStringLiteral("height"), 1080);
    settings.setValue(QStringLiteral("frame"), 25);
    settings.setValue(QStringLiteral("bitrate_kbps"), 2000);
    settings.setValue(QStringLiteral("delayMSec"), 500);
    settings.endGroup();
}

void BroadcastTip::showTip(bool show)
{
    if (!show) {
        close();
        return;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres the tip near the top edge. A 400 px wide tip on a 1920 px screen at origin 0
        // goes to x 760, y 18; adding the origin keeps this right on screens that start elsewhere.
        move(area.x() + (area.width() - width()) / 2, area.y() + 18);
    }
    QWidget::show();
}

// Called once, at the first start; the connections stay for all later broadcasts. The driver has
// no parent because Qt refuses to move an object with a parent to another thread.
void BroadcastTip::createDriver()
{
    m_thread = new QThread(this);
    m_driver = new ScreenBroadCastThread;
    connect(m_driver, &ScreenBroadCastThread::sigStartFinished, this, &BroadcastTip::slotPublishStart);
    connect(m_driver, &ScreenBroadCastThread::sigStopFinished, this, &BroadcastTip::slotPublistStop);
    // Start and stop are queued explicitly, so they run in the driver's thread in the order they
    // were emitted.
    connect(this, &BroadcastTip::sigStartPublish, m_driver, &ScreenBroadCastThread::slotStart, Qt::QueuedConnection);
    connect(this, &BroadcastTip::sigStopPublish, m_driver, &ScreenBroadCastThread::slotStop, Qt::QueuedConnection);
    ClassRecordController *recorder = ClassRecordController::instance();
    connect(recorder, &ClassRecordController::sigStartFinished, this, &BroadcastTip::slotActivityStart);
    connect(recorder, &ClassRecordController::sigStopFinished, this, &BroadcastTip::slotActivityStop);
    m_driver->moveToThread(m_thread);
}

// Collects the values on the calling thread, so the driver gets a copy and need not read these
// session objects for them from its own thread.
ScreenBroadCastThread::Lesson BroadcastTip::currentLesson() const
{
    const ClassSession *session = ClassSession::instance();
    ScreenBroadCastThread::Lesson lesson;
    lesson.mode = session->mode;
    lesson.liveServerIp = session->liveServerIp;
    lesson.localServerAddress = IpMsgUdpHelper::instance()->serverAddress();
    lesson.teacherId = UserSession::instance()->user.uuid;
    return lesson;
}

void BroadcastTip::startScreenBroadcast()
{
    qInfo() << "开始开启屏幕广播1";
    if (m_busy || m_on)
        return;
    m_busy = true;
    m_starting = true;
    // A stop request kept from an earlier start must not end this one.
    m_stopPending = false;
    qInfo() << "开始开启屏幕广播2";
    if (!m_driver)
        createDriver();
    // Handed over by a direct call before the start signal is emitted, so the lesson is in place
    // when slotStart runs.
    m_driver->setLesson(currentLesson());
    // stopDriver ends the thread at every stop, so each new broadcast has to start it again.
    if (!m_thread->isRunning())
        m_thread->start(QThread::InheritPriority);
    emit sigStartPublish();
}

// Blocks the caller until the driver's thread has ended. The thread must be running, since the
// queued stop needs its event loop. A stop result emitted there reaches slotPublistStop only after
// this returns and the GUI event loop runs again.
void BroadcastTip::stopDriver()
{
    emit sigStopPublish();
    // Queued behind the stop in the driver's own thread, so the stop has
    // finished before the thread's loop ends.
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(m_driver, [thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread->wait();
}

// The data object is serialised to compact text and embedded as a string in the message. An empty
// url leaves the key out, as for "end". The topic ends with the teacher's uuid.
void BroadcastTip::publish(const QString &action, const QString &url)
{
    QJsonObject data{{QStringLiteral("classroomid"), ClassSession::instance()->courseGuid}};
    if (!url.isEmpty())
        data.insert(QStringLiteral("url"), url);
    const UserSession *user = UserSession::instance();
    const MqttMsgProtocol msg(TYPE_PCBROADCAST, action, user->user.toJson(),
                              QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    MqttSession::instance()->pushMessage(TOPIC_SCREEN + SUBTOPIC_BROADCAST + user->user.uuid, msg.toJson(), 2, true);
}

// With ask the teacher must confirm first; without it the stop takes effect directly. All state is
// changed before the end is announced and the driver stopped, so a request arriving meanwhile
// finds the broadcast off and busy.
void BroadcastTip::stopScreenBroadcast(const bool &ask)
{
    qInfo() << "关闭屏幕广播1";
    if (m_busy) {
        if (!ask)
            qInfo() << "pad调用关闭屏幕广播，但是未结束";
        // The lesson's end, the tablet's end and the lost classroom server
        // must not leave a broadcast that is still starting running.
        if (!ask && m_starting) {
            qInfo() << "screen broadcast stop kept until its start has finished";
            m_stopPending = true;
        }
        return;
    }
    if (!m_on) {
        qInfo() << "screen broadcast not running: nothing to stop";
        return;
    }
    qInfo() << "关闭屏幕广播2";
    if (ask) {
        // The question is already open: bring it forward instead of asking twice.
        if (m_askDlg) {
            m_askDlg->activateWindow();
            return;
        }
        // exec runs a nested event loop in which other stops and even a new start can happen. If
        // m_stops is 3 here and 4 afterwards, this answer belonged to a broadcast that is over and
        // must not end the next one.
        const int stopsBefore = m_stops;
        QPointer<BroadcastTip> self(this);
        QPointer<AskDlg> dialog = new AskDlg;
        m_askDlg = dialog;
        dialog->setInfo(tr("Confirm to end the screen broadcast?"), QString(), QString());
        const int answer = dialog->exec();
        if (!self)
            return;
        if (answer != QDialog::Accepted) {
            if (dialog)
                dialog->deleteLater();
            m_askDlg = nullptr;
            return;
        }
        // Another stop (the tablet's, which accepted this dialog) may have
        // ended the broadcast while the teacher was asked.
        if (m_stops != stopsBefore || !m_on || m_busy) {
            qInfo() << "screen broadcast already stopped while asking";
            return;
        }
    } else if (m_askDlg) {
        // Only closes the question; the asking call resumes after this one has gone on, sees the
        // raised m_stops and returns.
        m_askDlg->accept();
    }
    m_busy = true;
    m_on = false;
    ++m_stops;
    qInfo() << "关闭屏幕广播3";
    if (m_askDlg)
        m_askDlg->deleteLater();
    m_askDlg = nullptr;

    publish(QStringLiteral("end"), QString());
    // The id is empty while the recorder has not yet answered. A late answer then finds m_on false
    // in slotActivityStart, which stops the activity itself.
    if (!m_activityId.isEmpty()) {
        // Remembered so that slotActivityStop can tell this activity's end from those of other
        // tools.
        m_stoppedActivityId = m_activityId;
        ClassRecordController::instance()->stop(m_activityId, kActivityCode, QVariant());
    } else {
        qInfo() << "关闭屏幕广播记录失败：开启接口未调用成功";
    }
    stopDriver();
    qInfo() << "关闭屏幕广播4";
}

// Ends the starting phase. A stop kept during the start takes precedence over the result: a
// successful start is undone and stays busy until the stop result, a failed one just frees the
// state.
void BroadcastTip::slotPublishStart(bool bOk, QString strRtspAddress, QString strErrorMsg)
{
    m_starting = false;
    if (m_stopPending) {
        m_stopPending = false;
        qInfo() << "screen broadcast stopped as soon as its start finished, started:" << bOk;
        if (bOk) {
            // Not announced, no activity: the library is stopped again and
            // the stop result returns the state to off.
            stopDriver();
        } else {
            m_busy = false;
        }
        return;
    }
    if (bOk) {
        qInfo() << "开启屏幕广播：功能打开成功" << strRtspAddress;
        m_address = strRtspAddress;
        // Set before the activity is begun, because slotActivityStart treats an answer that
        // arrives while this is false as belonging to a finished broadcast.
        m_on = true;
        ClassRecordController::instance()->begin(kActivityName, QStringList(), kActivityCode, QVariant(kActivityName));
        publish(QStringLiteral("start"), m_address);
        emit sigStateChanged(true);
        m_busy = false;
        qInfo() << "开启屏幕广播：mqtt业务开启";
        return;
    }
    m_busy = false;
    PublicUtils::showFloatTips(QStringLiteral("开启屏幕广播失败，请重试"), 3000, nullptr);
    // One line with the cause, for the helpdesk.
    qWarning().noquote() << "开启屏幕广播失败：功能开启失败" << strErrorMsg << "-"
                         << (m_driver ? m_driver->failureCause() : QString());
}

// The state is announced as off only if no new start is in flight. After a start cancelled by a
// kept stop, listeners receive false without a true before it.
void BroadcastTip::slotPublistStop(bool bOk, QString strErrorMsg)
{
    if (bOk) {
        qInfo() << "屏幕广播停止推流成功" << strErrorMsg;
        m_activityId.clear();
        m_address.clear();
        if (!m_starting)
            emit sigStateChanged(false);
    } else {
        qInfo() << "屏幕广播停止推流失败" << strErrorMsg;
    }
    // A result of an earlier broadcast leaves a new start busy.
    if (!m_starting)
        m_busy = false;
}

void BroadcastTip::slotActivityStart(bool bOk, QString strActivityId, QVariant userInfo)
{
    // The recorder reports the activities of other tools through the same signal; only replies
    // carrying this name are handled.
    if (userInfo.toString() != kActivityName)
        return;
    if (!bOk) {
        qInfo() << "开启屏幕广播活动失败：";
        return;
    }
    qInfo() << "开启屏幕广播活动成功：" << strActivityId;
    if (!m_on || m_starting) {
        // The broadcast ended before its record was filed: end the record too.
        qInfo() << "screen broadcast already over: its activity is stopped at once";
        m_stoppedActivityId = strActivityId;
        ClassRecordController::instance()->stop(strActivityId, kActivityCode, QVariant());
        return;
    }
    m_activityId = strActivityId;
}

void BroadcastTip::slotActivityStop(bool bOk, QString strActivityId, QVariant userInfo)
{
    Q_UNUSED(userInfo)
    qInfo() << (bOk ? "停止屏幕广播活动成功" : "停止屏幕广播活动失败") << strActivityId;
    // Other tools' activities end through the same controller.
    if (strActivityId.isEmpty() || strActivityId != m_stoppedActivityId)
        return;
    // Cleared so a repeated report for the same id is ignored.
    m_stoppedActivityId.clear();
    if (!m_starting)
        m_busy = false;
}
