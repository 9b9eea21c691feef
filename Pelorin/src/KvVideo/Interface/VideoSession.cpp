#include "VideoSession.h"

#include "ClassSession.h"
#include "CompactJson.h"
#include "HttpSession.h"
#include "KvDisplayingWidget.h"
#include "KvVideoComparator.h"
#include "MiracastWidget.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "RtspPlayer.h"
#include "ThreadController.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QTimer>

VideoSession* VideoSession::instance()
{
    static VideoSession session;
    return &session;
}

VideoSession::VideoSession()
    : m_mqtt(MqttSession::instance())
    , m_userSession(UserSession::instance())
    , m_classSession(ClassSession::instance())
    , m_grabber(new ThreadController)
    , m_recorder(new ActivityRecorder(this))
{
    connect(m_grabber, &ThreadController::handleResults, this, &VideoSession::onGrabbed);
    connect(m_mqtt, &MqttSession::receiveEnvelope, this, &VideoSession::onMessage);
}

VideoSession::~VideoSession()
{
    delete m_grabber;
    // Widgets cannot outlive the application object; at the end of the
    // process, after it, the system takes them.
    if (!QCoreApplication::instance())
        return;
    delete m_display;
    delete m_compare;
    delete m_share;
}

QString VideoSession::activityName(int code)
{
    switch (code) {
    case DisplayCode:
        return tr("Displaying");
    case CompareCode:
        return tr("Video Compare");
    case ShareCode:
        return tr("miracast pc");
    default:
        return QString();
    }
}

QString VideoSession::uid() const
{
    return m_userSession->user.uuid;
}

QJsonObject VideoSession::lessonData() const
{
    return QJsonObject{{QStringLiteral("classroomid"), m_classSession->courseGuid}};
}

void VideoSession::publish(const QString& topic, const QString& type, const QString& action,
                           const QJsonObject& data, bool retain)
{
    const MqttMsgProtocol msg(type, action, m_userSession->user.toJson(), compactJson(data));
    m_mqtt->pushMessage(topic, msg.toJson(), 2, retain);
}

// ---- messages --------------------------------------------------------------

void VideoSession::onMessage(const QString &topic, const MqttMsgProtocol &msg, const QString &payload)
{
    const QString screen = TOPIC_SCREEN + uid();
    const QString showhow = TOPIC_SCREEN + SUBTOPIC_SHOWHOW + uid();
    const QString padStatus = TOPIC_STATUS + SUBTOPIC_PAD + uid();
    const QString broadcast = TOPIC_SCREEN + SUBTOPIC_BROADCAST + uid();
    if (topic != screen && topic != showhow && topic != padStatus && topic != broadcast)
        return;
    if (msg.type().isEmpty() && msg.action().isEmpty()) {
        qWarning() << "screen message without type or action dropped:" << payload.left(200);
        return;
    }
    if (topic == screen)
        onScreenMessage(msg, payload);
    else if (topic == showhow)
        onShowhowMessage(msg);
    else if (topic == padStatus)
        onPadStatus(msg);
    else
        onPadBroadcast(msg);
}

QString VideoSession::streamUrl(const MqttMsgProtocol& msg, const QString& payload)
{
    // Longer than any tablet's address: not worth handing to the player.
    constexpr int MaxUrlLength = 2048;
    const QString url = msg.dataValue(QStringLiteral("url")).toString();
    if (url.size() > MaxUrlLength || !RtspPlayer::isPlayableUrl(url)) {
        qWarning() << msg.type() << msg.action() << "without an rtsp:// address dropped:" << payload.left(200);
        return QString();
    }
    return url;
}

void VideoSession::onScreenMessage(const MqttMsgProtocol& msg, const QString& payload)
{
    const QString& type = msg.type();
    const QString& action = msg.action();
    const bool fromPc = msg.source() == SOURCE_PC;
    if (type == TYPE_DISPLAY && !fromPc) {
        if (action == DISPLAY_START) {
            const QString url = streamUrl(msg, payload);
            if (!url.isEmpty())
                startDisplay(url);
        } else if (action == DISPLAY_END) {
            endDisplay(false);
        } else if (action == TYPE_SCREENSHOT) {
            if (m_display)
                m_display->capture();
        }
    } else if (type == TYPE_SHOWHOW && action == SHOWHOW_ACK) {
        const QVariant id = msg.dataValue(QStringLiteral("studentid"));
        if (id.type() != QVariant::String || id.toString().isEmpty()) {
            qWarning() << "showhow ack without a student id dropped:" << payload.left(200);
            return;
        }
        const QString url = streamUrl(msg, payload);
        if (url.isEmpty())
            return;
        if (m_compare)
            m_compare->addVideo(id.toString(), url);
        addCompareStudent(id.toString());
    } else if (type == TYPE_SHARE) {
        if (action == SHARE_START) {
            const QString url = streamUrl(msg, payload);
            if (!url.isEmpty())
                startShare(url);
        } else if (action == SHARE_END
                   && msg.dataValue(QStringLiteral("classroomid")).toString() == m_classSession->courseGuid) {
            endShare(false);
        }
    } else if (type == TYPE_MONITOR) {
        // A tablet watching the students' screens on the teacher's behalf.
        if (action == MONITOR_START && !fromPc)
            m_monitoring = true;
        else if (action == MONITOR_END)
            m_monitoring = false;
    }
}

void VideoSession::onShowhowMessage(const MqttMsgProtocol& msg)
{
    if (msg.source() == SOURCE_PC
        || msg.dataValue(QStringLiteral("classroomid")).toString() != m_classSession->courseGuid)
        return;
    if (msg.action() == SHOWHOW_START)
        followTabletCompare(msg);
    else if (msg.action() == SHOWHOW_END)
        endCompare(false);
}

void VideoSession::onPadStatus(const MqttMsgProtocol& msg)
{
    if (msg.type() != QLatin1String("status") || msg.action() != QLatin1String("quit"))
        return;
    qInfo() << "paaaaaaaaaaaaad";
    if (m_displaying)
        endDisplay(true);
    if (m_sharing)
        endShare(true);
    if (m_monitoring)
        endMonitor();
    if (m_padBroadcasting)
        endPadBroadcast();
}

void VideoSession::onPadBroadcast(const MqttMsgProtocol& msg)
{
    if (msg.type() != TYPE_PADBROADCAST
        || msg.dataValue(QStringLiteral("classroomid")).toString() != m_classSession->courseGuid)
        return;
    if (msg.action() == QLatin1String("start")) {
        m_padBroadcasting = true;
        m_classSession->activities |= ClassSession::MiracastStudent;
    } else if (msg.action() == QLatin1String("end")) {
        m_padBroadcasting = false;
        m_classSession->activities &= ~ClassSession::MiracastStudent;
    }
}

// ---- display ---------------------------------------------------------------

void VideoSession::startDisplay(const QString& url)
{
    if (!m_display) {
        m_display = new KvDisplayingWidget;
        connect(m_display, &KvDisplayingWidget::quitDisplay, this, [this] { endDisplay(true); });
        connect(m_display, &KvDisplayingWidget::screenShot, this,
                [this](const QString& path) { httpScreenShot(DisplayCode, path); });
    }
    const bool running = m_displaying;
    m_displaying = true;
    m_display->show();
    m_display->raise();
    m_display->activateWindow();
    m_display->play(url);
    if (running)
        return;  // the same activity on another address
    m_displayActivity = m_recorder->open(DisplayCode);
    requestStartLater(m_displayActivity, 1000);
    m_classSession->activities |= ClassSession::Displaying;
}

void VideoSession::endDisplay(bool notify)
{
    if (notify)
        publish(TOPIC_SCREEN + uid(), TYPE_DISPLAY, DISPLAY_END, QJsonObject(), false);
    requestEnd(m_displayActivity);
    m_displaying = false;
    closeDisplayWindow();
    m_classSession->activities &= ~ClassSession::Displaying;
}

void VideoSession::closeDisplayWindow()
{
    if (!m_display)
        return;
    KvDisplayingWidget* window = m_display;
    m_display = nullptr;
    window->disconnect(this);
    window->stop();
    window->hide();
    window->deleteLater();
}

// ---- projection ------------------------------------------------------------

void VideoSession::startShare(const QString& url)
{
    if (!m_share)
        m_share = new MiracastWidget;
    m_share->play(url);
    if (m_sharing)
        return;
    m_sharing = true;
    m_shareActivity = m_recorder->open(ShareCode);
    requestStartLater(m_shareActivity, 1000);
    m_classSession->activities |= ClassSession::MiracastPc;
}

void VideoSession::endShare(bool notify)
{
    if (notify)
        publish(TOPIC_SCREEN + uid(), TYPE_SHARE, SHARE_END, QJsonObject(), false);
    requestEnd(m_shareActivity);
    m_sharing = false;
    closeShareWindow();
    m_classSession->activities &= ~ClassSession::MiracastPc;
}

void VideoSession::closeShareWindow()
{
    if (!m_share)
        return;
    m_share->stopPlay();
    delete m_share;
}

// ---- comparison ------------------------------------------------------------

void VideoSession::startCompare(bool notify)
{
    if (!m_compare) {
        m_compare = new KvVideoComparator;
        connect(m_compare, &KvVideoComparator::quitCompare, this, [this] { endCompare(true); });
        connect(m_compare, &KvVideoComparator::compareUser, this, &VideoSession::compareSelected);
    }
    if (!m_comparing) {
        m_compare->setStudents(m_userSession->onlineStudents());
        m_compareActivity = m_recorder->open(CompareCode);
    }
    m_compare->show();
    m_compare->raise();
    if (notify) {
        QJsonObject data = lessonData();
        data.insert(QStringLiteral("studentid"), QJsonArray());
        publish(TOPIC_SCREEN + SUBTOPIC_SHOWHOW + uid(), TYPE_SHOWHOW, SHOWHOW_START, data, true);
        requestStartLater(m_compareActivity, 1000);
    }
    m_comparing = true;
    emit stateChange(true);
    m_classSession->activities |= ClassSession::Comparing;
}

void VideoSession::compareSelected(const QStringList& ids)
{
    QJsonObject data = lessonData();
    data.insert(QStringLiteral("studentid"), QJsonArray::fromStringList(ids));
    publish(TOPIC_SCREEN + SUBTOPIC_SHOWHOW + uid(), TYPE_SHOWHOW, SHOWHOW_START, data, true);
    requestDuringLater(m_compareActivity, 500);
}

void VideoSession::followTabletCompare(const MqttMsgProtocol& msg)
{
    const QVariant value = msg.dataValue(QStringLiteral("studentid"));
    QStringList ids;
    bool strings = value.type() == QVariant::List;
    for (const QVariant& v : value.toList()) {
        if (v.type() != QVariant::String) {
            strings = false;
            break;
        }
        ids << v.toString();
    }
    if (!strings) {
        qWarning() << "showhow start whose student list is not a list of ids dropped";
        return;
    }
    qInfo() << "showhow start from the teacher's tablet for lesson" << msg.dataValue(QStringLiteral("classroomid"));
    const bool wasOpen = m_comparing;
    startCompare(false);
    m_compare->keepOnly(ids);
    if (wasOpen)
        requestGrab(GrabDuring, m_compareActivity);
    else
        requestStartLater(m_compareActivity, 1000);
}

void VideoSession::endCompare(bool notify)
{
    if (notify)
        publish(TOPIC_SCREEN + SUBTOPIC_SHOWHOW + uid(), TYPE_SHOWHOW, SHOWHOW_END, lessonData(), true);
    requestEnd(m_compareActivity);
    m_comparing = false;
    closeCompareWindow();
    emit stateChange(false);
    m_classSession->activities &= ~ClassSession::Comparing;
}

void VideoSession::closeCompareWindow()
{
    if (!m_compare)
        return;
    KvVideoComparator* window = m_compare;
    m_compare = nullptr;
    window->disconnect(this);
    window->reset();
    window->hide();
    window->deleteLater();
}

// ---- monitoring, tablet broadcast, the end of the lesson --------------------

void VideoSession::endMonitor()
{
    m_monitoring = false;
    publish(TOPIC_SCREEN + uid(), TYPE_MONITOR, MONITOR_END, lessonData(), false);
}

void VideoSession::endPadBroadcast()
{
    m_padBroadcasting = false;
    // Not left standing until the end comes back from the broker.
    m_classSession->activities &= ~ClassSession::MiracastStudent;
    publish(TOPIC_SCREEN + SUBTOPIC_BROADCAST + uid(), TYPE_PADBROADCAST, QStringLiteral("end"), lessonData(), true);
}

void VideoSession::closeAll()
{
    if (m_displaying)
        endDisplay(true);
    else
        closeDisplayWindow();
    if (m_comparing)
        endCompare(true);
    else
        closeCompareWindow();
    if (m_sharing)
        endShare(true);
    else
        closeShareWindow();
}

// ---- pictures and records ---------------------------------------------------

void VideoSession::requestGrab(int type, const ActivityRecorder::ActivityPtr& activity)
{
    if (!activity)
        return;
    if (type == GrabStart) {
        if (activity->startPictureAsked)
            return;
        activity->startPictureAsked = true;
    }
    m_grabsAsked.append(activity);
    emit m_grabber->operate(type, activity->code);
}

void VideoSession::requestStartLater(const ActivityRecorder::ActivityPtr& activity, int ms)
{
    QTimer::singleShot(ms, this, [this, activity] {
        if (!activity->ended)
            requestGrab(GrabStart, activity);
    });
}

void VideoSession::requestDuringLater(const ActivityRecorder::ActivityPtr& activity, int ms)
{
    QTimer::singleShot(ms, this, [this, activity] {
        if (activity && !activity->ended)
            requestGrab(GrabDuring, activity);
    });
}

void VideoSession::requestEnd(ActivityRecorder::ActivityPtr& activity)
{
    if (!activity)
        return;  // nothing runs: no second end
    requestGrab(GrabStart, activity);  // an end within the first second
    requestGrab(GrabEnd, activity);
    activity->ended = true;
    activity.reset();
}

void VideoSession::onGrabbed(int type, int action, const QString& path)
{
    if (m_grabsAsked.isEmpty()) {
        qWarning() << "screen picture nobody asked for:" << type << action << path;
        return;
    }
    record(type, m_grabsAsked.takeFirst(), path);
}

void VideoSession::record(int type, const ActivityRecorder::ActivityPtr& activity, const QString& path)
{
    if (!activity) {
        qWarning() << "screen picture" << type << "of no activity: not recorded" << path;
        return;
    }
    const QString uid = this->uid();
    switch (type) {
    case GrabStart: {
        const QString lesson = m_classSession->courseGuid;
        const QString name = activityName(activity->code);
        m_recorder->begin(activity, path, [uid, lesson, name](const QString& files) {
            return HttpSession::formBody({{QStringLiteral("uid"), uid},
                                          {QStringLiteral("courseguid"), lesson},
                                          {QStringLiteral("actyname"), name},
                                          {QStringLiteral("studentids"), QStringLiteral("[]")},
                                          {QStringLiteral("files"), files}});
        });
        break;
    }
    case GrabEnd:
        m_recorder->afterUpload(activity, path, "httpEndAction", [this, uid](const QString& guid, const QString& files) {
            m_recorder->posted();
            HttpSession::instance()->httpEndAction(HttpSession::formBody(
                {{QStringLiteral("uid"), uid}, {QStringLiteral("actyguid"), guid}, {QStringLiteral("files"), files}}));
        });
        break;
    default:
        m_recorder->afterUpload(activity, path, "httpScreenShot", [this, uid](const QString& guid, const QString& files) {
            m_recorder->posted();
            HttpSession::instance()->httpScreenShot(HttpSession::formBody(
                {{QStringLiteral("uid"), uid}, {QStringLiteral("actyguid"), guid}, {QStringLiteral("files"), files}}));
        });
        break;
    }
}

void VideoSession::httpBeginAction(int action, const QString& path)
{
    ActivityRecorder::ActivityPtr activity = m_recorder->last(action);
    if (!activity || activity->state != ActivityRecorder::Activity::Starting)
        activity = m_recorder->open(action);
    record(GrabStart, activity, path);
}

void VideoSession::httpEndAction(int action, const QString& path)
{
    record(GrabEnd, m_recorder->last(action), path);
}

void VideoSession::httpScreenShot(int action, const QString& path)
{
    record(GrabDuring, m_recorder->last(action), path);
}

void VideoSession::addCompareStudent(const QString& studentId)
{
    m_recorder->withGuid(m_recorder->last(CompareCode), "httpActionJoin", [this, studentId](const QString& guid) {
        m_recorder->posted();
        HttpSession::instance()->httpActionJoin(HttpSession::formBody(
            {{QStringLiteral("actyguid"), guid},
             {QStringLiteral("studentids"), compactJson(QJsonArray{studentId})}}));
    });
}
