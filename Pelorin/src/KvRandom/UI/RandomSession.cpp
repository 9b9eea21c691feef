/*
 * Connects the pick window to the classroom: it opens and closes the window, announces start and
 * end, and sends each result both as a message and as a record to the HTTP service. A tablet can
 * run the pick instead; its messages then start or stop a mirror of its stream. Both ways share
 * m_running and are cleaned up by closeRandom, which sends and emits nothing, so callers add the
 * announcement and the signal they need.
 */
#include "RandomSession.h"

#include "ToolWindowPlacement.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "HttpSession.h"
#include "KvRandomWidget.h"
#include "MiracastWidget.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "RtspPlayer.h"
#include "UserSession.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

RandomSession* RandomSession::instance()
{
    static RandomSession session;
    return &session;
}

RandomSession::RandomSession()
    : m_userSession(UserSession::instance())
    , m_mqtt(MqttSession::instance())
    , m_classSession(ClassSession::instance())
{
    connect(m_mqtt, &MqttSession::receiveEnvelope, this, &RandomSession::onMqttMessage);
}

// The mirror is created without a parent, so it is deleted by hand here and in closeRandom.
RandomSession::~RandomSession()
{
    delete m_mirror;
}

void RandomSession::publishSelect(const QString& action)
{
    QJsonObject data{{QStringLiteral("classroomid"), m_classSession->courseGuid}};
    MqttMsgProtocol msg(TYPE_PCSELECT, action, m_userSession->user.toJson(), compactJson(data));
    m_mqtt->pushMessage(TOPIC_CMD + QStringLiteral("select/") + m_userSession->user.uuid, msg.toJson(), 2, true);
}

void RandomSession::startRandom()
{
    m_running = true;
    // An open window is reused and merely reset to its start page, so its signals are connected
    // once per window.
    if (!m_window) {
        m_window = new KvRandomWidget;
        connect(m_window, &KvRandomWidget::quitRandom, this, [this] {
            // The signal follows the clean-up, so a listener that asks isRunning() already gets
            // false.
            endRandom();
            emit randomChanged(false);
        });
        connect(m_window, &KvRandomWidget::resultRandom, this, &RandomSession::sendResult);
        connect(m_window, &KvRandomWidget::reRandom, this, [] {});
    }
    m_window->showStartPage(m_userSession->onlineStudents());
    ToolWindowPlacement::centreOnToolBarScreen(m_window);
    m_window->show();
    m_window->raise();
    publishSelect(QStringLiteral("start"));
}

// Used when the pick ends on this side. A tablet's "end" goes straight to closeRandom, so it is
// not answered with another announcement.
void RandomSession::endRandom()
{
    publishSelect(QStringLiteral("end"));
    closeRandom();
}

void RandomSession::closeRandom()
{
    if (m_mirrorOwnsBit)
        m_classSession->activities &= ~int(ClassSession::MiracastPc);
    m_mirrorOwnsBit = false;
    m_running = false;
    if (m_mirror) {
        m_mirror->stopPlay();
        delete m_mirror;
        m_mirror = nullptr;
    }
    if (m_window) {
        KvRandomWidget* window = m_window;
        // Cleared first, so a later start builds a new window instead of reusing the dying one.
        // deleteLater is needed because this can run inside the window's own quitRandom signal,
        // where a direct delete would destroy the sender in mid-call.
        m_window = nullptr;
        window->disconnect(this);  // its close event must not end the pick a second time
        window->hide();
        window->deleteLater();
    }
}

// Both receivers get the same ids in drawn order: for a and b the message data is
// {"studentid":["a","b"]}, and the form field carries the array as JSON text.
void RandomSession::sendResult(const QStringList& ids)
{
    const QJsonArray array = QJsonArray::fromStringList(ids);
    QJsonObject data{{QStringLiteral("studentid"), array}};
    MqttMsgProtocol msg(TYPE_SELECT, SELECT_RESULT, m_userSession->user.toJson(), compactJson(data));
    m_mqtt->pushMessage(TOPIC_CMD + m_userSession->user.uuid, msg.toJson(), 2, false);

    HttpSession::instance()->httpBeginRandom(
        HttpSession::formBody({{QStringLiteral("courseguid"), m_classSession->courseGuid},
                               {QStringLiteral("studentids"), compactJson(array)}}));
}

void RandomSession::onMqttMessage(const QString &topic, const MqttMsgProtocol &msg, const QString &)
{
    if (topic != TOPIC_CMD + m_userSession->user.uuid)
        return;
    if (msg.type() != TYPE_PADSELECT)
        return;
    if (msg.action() == QLatin1String("start")) {
        const QString url = msg.dataValue(QStringLiteral("url")).toString();
        // An unplayable address is dropped before any state changes, so a running mirror carries
        // on.
        if (!RtspPlayer::isPlayableUrl(url)) {
            qWarning() << "padselect start without a playable rtsp:// address:" << url;
            return;
        }
        if (!m_mirror)
            m_mirror = new MiracastWidget;
        m_mirror->play(url);
        // If the bit was already set by something else, ownership is not taken and closeRandom
        // leaves the bit alone. A repeated start keeps the ownership gained the first time.
        if (!(m_classSession->activities & ClassSession::MiracastPc)) {
            m_classSession->activities |= ClassSession::MiracastPc;
            m_mirrorOwnsBit = true;
        }
        m_running = true;
        emit randomChanged(true);
    } else if (msg.action() == QLatin1String("end")) {
        closeRandom();
        emit randomChanged(false);
    }
}
