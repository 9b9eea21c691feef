/*
 * Turns the students' MQTT comments into items flying over BarrageScreen and keeps the record of
 * each run. A comment goes from onMqttMessage through onComment to pickItemStyle, which launches
 * it or queues it for its lane; the overlay's canEmit signal then brings feedScreen to launch the
 * next one. start() and stop() frame a run: lanes, queues and senders belong to that run and are
 * emptied at its end. The closing screenshot arrives later in onGrabbed, so m_grabsAsked holds the
 * record beyond the run.
 */
#include "BarrageControl.h"

#include "BarrageItem.h"
#include "BarrageScreen.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "HttpSession.h"
#include "KvMqttUser.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "ThreadController.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QScreen>

// Scales a 32-bit random number to 0..laneCount, both ends included: with laneCount 9, r =
// 0x80000000 gives (2^31 * 10) >> 32 = 5, and the largest r gives 9. The product needs 64 bits.
std::function<int(int)> BarrageControl::laneDraw = [](int laneCount) {
    const quint64 r = QRandomGenerator::global()->generate();
    return int((r * quint64(laneCount + 1)) >> 32);
};

BarrageControl* BarrageControl::instance()
{
    static BarrageControl control;
    return &control;
}

BarrageControl::BarrageControl()
    : m_mqtt(MqttSession::instance())
    , m_classSession(ClassSession::instance())
    , m_userSession(UserSession::instance())
    , m_controller(new ThreadController)
    , m_recorder(new ActivityRecorder(this))
{
    connect(m_mqtt, &MqttSession::receiveEnvelope, this, &BarrageControl::onMqttMessage);
    connect(m_controller, &ThreadController::handleResults, this, &BarrageControl::onGrabbed);
}

// The controller has no parent and is deleted here, while the recorder is a child of this object.
// As a function static, this object can outlive the application object, and a widget may only be
// destroyed while that exists.
BarrageControl::~BarrageControl()
{
    delete m_controller;
    if (QCoreApplication::instance())
        BarrageScreen::closeScreen();
}

// One item is 102 pixels high. A height of 1080 gives 978 / 102 = 9, so lanes 0 to 9, the last
// ending at pixel 1020. A height of 0 would give -1 and is raised to 0, which leaves one lane.
int BarrageControl::laneCountFor(int availableHeight)
{
    return qMax(0, (availableHeight - 102) / 102);
}

int BarrageControl::fontSizeOf(const QVariant& value)
{
    bool ok = false;
    const double size = value.toDouble(&ok);
    // Text is refused even when it reads as a number: "24" gives 18, the number 24 gives 24.
    // Numbers are held within 12 to 48 and lose their fraction.
    if (!value.isValid() || !ok || value.type() == QVariant::String)
        return 18;
    return int(qBound(12.0, size, 48.0));
}

QString BarrageControl::topic() const
{
    return TOPIC_CMD + SUBTOPIC_BARRAGE + m_userSession->user.uuid;
}

void BarrageControl::publish(const QString& action)
{
    const QJsonObject data{{QStringLiteral("classroomid"), m_classSession->courseGuid}};
    const MqttMsgProtocol msg(TYPE_BARRAGE, action, m_userSession->user.toJson(), compactJson(data));
    m_mqtt->pushMessage(topic(), msg.toJson(), 2, true);
}

// With publish false the run was started from the tablet: nothing is announced, and m_activity
// stays null, by which stop() knows that there is nothing to record.
void BarrageControl::start(bool publish)
{
    if (running) {
        // Already on: neither a second connection nor a second activity.
        qInfo() << "barrage start while running: nothing more to do";
        return;
    }
    running = true;
    QScreen* primary = QGuiApplication::primaryScreen();
    m_laneCount = laneCountFor(primary ? primary->availableGeometry().height() : 0);
    m_classSession->activities |= ClassSession::Barrage;
    BarrageScreen::showScreen();
    // The connection dies with the overlay, which stop() deletes, so each run connects afresh and
    // a lane is not fed twice.
    connect(BarrageScreen::screen(), &BarrageScreen::canEmit, this, &BarrageControl::feedScreen);
    if (!publish) {
        qInfo() << "barrage started by the teacher's tablet: its activity is recorded there";
        m_activity.reset();
        return;
    }
    this->publish(BARRAGE_START);
    m_activity = m_recorder->open(Code);
    m_recorder->create(m_activity, HttpSession::formBody({{QStringLiteral("uid"), m_userSession->user.uuid},
                                                          {QStringLiteral("courseguid"), m_classSession->courseGuid},
                                                          {QStringLiteral("actyname"), tr("Barrage")},
                                                          {QStringLiteral("studentids"), QStringLiteral("[]")},
                                                          {QStringLiteral("files"), QStringLiteral("[]")}}));
}

void BarrageControl::stop(bool publish)
{
    if (!running) {
        qInfo() << "barrage stop while off: nothing to end";
        return;
    }
    running = false;
    m_classSession->activities &= ~ClassSession::Barrage;
    // A failed activity is let go before the block below, so neither a screenshot nor a list of
    // participants is asked for it.
    if (m_activity && m_activity->state == ActivityRecorder::Activity::Failed) {
        qWarning() << "barrage run ended whose activity was not created: nothing recorded";
        m_activity.reset();
    }
    if (m_activity) {
        // Queued before the request goes out, so that the answer finds its record; onGrabbed takes
        // records in the order asked.
        m_grabsAsked.append(m_activity);
        emit m_controller->operate(1, Code);
        // Serialised now, because m_senders is emptied below while the guid may arrive later.
        const QString senders = compactJson(QJsonArray::fromStringList(m_senders));
        m_recorder->withGuid(m_activity, "httpActionJoin", [this, senders](const QString& guid) {
            m_recorder->posted();
            HttpSession::instance()->httpActionJoin(HttpSession::formBody(
                {{QStringLiteral("actyguid"), guid}, {QStringLiteral("studentids"), senders}}));
        });
        m_activity.reset();
    } else {
        qInfo() << "barrage run of the teacher's tablet ended: no record here";
    }
    // Items still in flight are deleted with the overlay and no longer report their lanes, so the
    // busy flags must be dropped here or those lanes would stay blocked in the next run.
    m_waiting.clear();
    m_laneBusy.clear();
    m_senders.clear();
    BarrageScreen::closeScreen();
    if (publish)
        this->publish(BARRAGE_END);
}

// Two topics matter here: the teacher's own command topic carries students' comments, the barrage
// topic carries start and end commands.
void BarrageControl::onMqttMessage(const QString &topic, const MqttMsgProtocol &msg, const QString &payload)
{
    const QString students = TOPIC_CMD + m_userSession->user.uuid;
    if (topic != this->topic() && topic != students)
        return;
    if (msg.type() != TYPE_BARRAGE)
        return;
    if (topic == students) {
        if (msg.action() == BARRAGE_SEND)
            onComment(msg);
        return;
    }
    // Commands from a PC source or for another classroom are passed over. The others run with
    // publish false, so a tablet's command is not sent back to the topic.
    if (msg.source() == SOURCE_PC
        || msg.dataValue(QStringLiteral("classroomid")).toString() != m_classSession->courseGuid)
        return;
    if (msg.action() == BARRAGE_START) {
        qInfo() << "tearcher pad start barrage";
        start(false);
        emit stateChange(running);
    } else if (msg.action() == BARRAGE_END) {
        qInfo() << "tearcher pad stop barrage";
        stop(false);
        emit stateChange(running);
        emit stopBarrage();
    }
}

void BarrageControl::onComment(const MqttMsgProtocol& msg)
{
    if (!running || !BarrageScreen::screen())
        return;
    const KvMqtt::User sender = KvMqtt::User::fromJson(msg.sender());
    if (sender.uuid.isEmpty()) {
        qWarning() << "barrage comment without a sender dropped";
        return;
    }
    BarrageInfo info;
    info.senderId = sender.uuid;
    // The roster's name where it knows the student; the message's otherwise.
    const QString rosterName = m_userSession->findStudent(sender.uuid).name;
    info.senderName = rosterName.isEmpty() ? sender.name : rosterName;
    info.content = msg.dataValue(QStringLiteral("content")).toString();
    info.fontSize = fontSizeOf(msg.dataValue(QStringLiteral("fontsize")));
    // Keeps the low 24 bits, the 0xRRGGBB part; a value that cannot be read as an integer becomes
    // 0, black.
    info.fontColor = msg.dataValue(QStringLiteral("fontcolor")).toInt() & 0xFFFFFF;
    // The bound holds even for a replaced laneDraw that returns a lane outside the range.
    info.lane = qBound(0, laneDraw(m_laneCount), m_laneCount);
    // Each sender is listed once, however many comments they send, and also when the comment
    // itself is dropped for a full lane.
    if (!m_senders.contains(info.senderId))
        m_senders.append(info.senderId);
    pickItemStyle(info);
}

void BarrageControl::pickItemStyle(const BarrageInfo& info)
{
    // A lane is busy from a launch until feedScreen frees it, so at most one item per lane is
    // still entering.
    if (m_laneBusy.value(info.lane)) {
        QList<BarrageInfo>& queue = m_waiting[info.lane];
        if (queue.size() >= MaxWaiting) {
            qWarning() << "barrage lane" << info.lane << "has" << queue.size() << "comments waiting: one dropped";
            return;
        }
        queue.append(info);
        return;
    }
    m_laneBusy[info.lane] = true;
    // Splits 0xRRGGBB into its bytes: 0xFF8000 gives 255, 128, 0.
    const QColor colour((info.fontColor >> 16) & 0xFF, (info.fontColor >> 8) & 0xFF, info.fontColor & 0xFF, 255);
    const KvMqtt::Student student = m_userSession->findOnlineStudent(info.senderId);
    const QString avatar = student.avatar.isEmpty() ? PublicUtils::defaultAvatar(info.senderId) : student.avatar;
    auto* item = new BarrageItem;
    item->setData(avatar, info.senderName, info.content, QString::number(info.fontSize), colour);
    BarrageScreen::screen()->emitItem(item, info.lane);
}

// The lane must be freed before pickItemStyle runs, or the comment just taken from the front would
// be queued again at the back.
void BarrageControl::feedScreen(int lane)
{
    if (m_laneBusy.contains(lane))
        m_laneBusy[lane] = false;
    QList<BarrageInfo>& queue = m_waiting[lane];
    if (!queue.isEmpty())
        pickItemStyle(queue.takeFirst());
}

void BarrageControl::onGrabbed(int type, int action, const QString& path)
{
    // Type 1 is what stop() passes to operate(); without a waiting record there is nothing to
    // attach the picture to.
    if (type != 1 || m_grabsAsked.isEmpty()) {
        qWarning() << "barrage screenshot nobody asked for:" << type << action << path;
        return;
    }
    const ActivityRecorder::ActivityPtr activity = m_grabsAsked.takeFirst();
    const QString uid = m_userSession->user.uuid;
    m_recorder->afterUpload(activity, path, "httpEndAction", [this, uid](const QString& guid, const QString& files) {
        m_recorder->posted();
        HttpSession::instance()->httpEndAction(HttpSession::formBody(
            {{QStringLiteral("uid"), uid}, {QStringLiteral("actyguid"), guid}, {QStringLiteral("files"), files}}));
    });
}
