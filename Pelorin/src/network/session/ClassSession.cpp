/*
 * Drives a lesson through a chain of answers. beginClass posts the creation form, the answer
 * reaches lessonCreated, which opens the broker link, and state 2 of that link makes
 * mqttStateChanged subscribe and announce the lesson. An end can come from a finish answer, a lost
 * broker, an account conflict or a tablet; these paths meet in endLesson, which emits classEnd
 * once per lesson. The object outlives single lessons, so flags and counters decide which lesson a
 * late answer belongs to. Classes and students come separately, through gatewayPost.
 */
#include "ClassSession.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTime>

#include "ClassroomData.h"
#include "CompactJson.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "KvMqttStudent.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// Handed to setTransferTimeout: a request on which no bytes move for this long is aborted. Its
// finished signal still comes, so the handler runs with transferOk false.
constexpr int kGatewayTimeoutMs = 15000;

// One reason to turn a request down: running is an Activity bit, and text becomes the tip when
// that bit is set. The text stays untranslated here and passes through tr() at the time of the
// refusal.
struct Refusal
{
    int running;
    const char *text;
};

// requested is compared for equality with the asked activity, not as a mask, so it must hold a
// single Activity value.
struct RefusalRule
{
    int requested;
    QList<Refusal> refusals;
};

// The order inside a rule matters, because the first running activity found supplies the tip.
// Displaying, MiracastPc and MiracastStudent have no rule of their own, so openActivity lets them
// start whatever is running. The context given to QT_TRANSLATE_NOOP has to stay "ClassSession", or
// tr() in openActivity would not find the translations.
const QList<RefusalRule> &refusalRules()
{
    static const QList<RefusalRule> rules = {
        {ClassSession::Comparing,
         {{ClassSession::Displaying, QT_TRANSLATE_NOOP("ClassSession", "Displaying, disabled Compare")},
          {ClassSession::MiracastPc, QT_TRANSLATE_NOOP("ClassSession", "Miracast pc, disabled Compare")},
          {ClassSession::MiracastStudent, QT_TRANSLATE_NOOP("ClassSession", "Miracast student, disabled Compare")},
          {ClassSession::Broadcast, QT_TRANSLATE_NOOP("ClassSession", "Broadcast, disabled Compare")},
          {ClassSession::Barrage, QT_TRANSLATE_NOOP("ClassSession", "Barrage, disabled Compare")}}},
        {ClassSession::Broadcast,
         {{ClassSession::Displaying, QT_TRANSLATE_NOOP("ClassSession", "Displaying, disabled Broadcast")},
          {ClassSession::MiracastPc, QT_TRANSLATE_NOOP("ClassSession", "Miracast pc, disabled Broadcast")},
          {ClassSession::MiracastStudent, QT_TRANSLATE_NOOP("ClassSession", "Miracast student, disabled Broadcast")},
          {ClassSession::Comparing, QT_TRANSLATE_NOOP("ClassSession", "Comparing, disabled Broadcast")},
          {ClassSession::Barrage, QT_TRANSLATE_NOOP("ClassSession", "Barrage, disabled Broadcast")},
          {ClassSession::DataDistribution, "资料分发中，无法使用屏幕广播"}}},
        {ClassSession::Barrage,
         {{ClassSession::Displaying, QT_TRANSLATE_NOOP("ClassSession", "Displaying, disabled Barrage")},
          {ClassSession::MiracastPc, QT_TRANSLATE_NOOP("ClassSession", "Miracast pc, disabled Barrage")},
          {ClassSession::MiracastStudent, QT_TRANSLATE_NOOP("ClassSession", "Miracast student, disabled Barrage")},
          {ClassSession::Comparing, QT_TRANSLATE_NOOP("ClassSession", "Comparing, disabled Barrage")},
          {ClassSession::Broadcast, QT_TRANSLATE_NOOP("ClassSession", "Broadcast, disabled Barrage")}}},
        {ClassSession::DataDistribution, {{ClassSession::Broadcast, "屏幕广播中，无法使用资料分发"}}},
    };
    return rules;
}

// Going through QVariant accepts both JSON forms of a value: classId 12 and classId "12" both give
// "12", and a count of "30" gives 30. A missing key gives an empty string or 0.
ClassInfo classInfoFromJson(const QJsonObject &o)
{
    ClassInfo info;
    info.setGradeId(o.value(QStringLiteral("gradeId")).toVariant().toString());
    info.setClassName(o.value(QStringLiteral("className")).toVariant().toString());
    info.setClassId(o.value(QStringLiteral("classId")).toVariant().toString());
    info.setClassCode(o.value(QStringLiteral("classCode")).toVariant().toString());
    info.setHeadTeacher(o.value(QStringLiteral("headTeacher")).toVariant().toString());
    info.setHeadTeacherName(o.value(QStringLiteral("headTeacherName")).toVariant().toString());
    info.setTeacherCount(o.value(QStringLiteral("teacherCount")).toVariant().toInt());
    info.setStudentCount(o.value(QStringLiteral("studentCount")).toVariant().toInt());
    return info;
}

} // namespace

ClassSession *ClassSession::instance()
{
    static ClassSession *session = new ClassSession;
    return session;
}

namespace {
// A static inside a function is built on first use, so a factory can be installed before the
// session exists. The reference lets the setter replace the stored value.
std::function<QObject *()> &updateDialogFactory()
{
    static std::function<QObject *()> factory;
    return factory;
}
} // namespace

void ClassSession::setUpdateDialogFactory(std::function<QObject *()> factory)
{
    updateDialogFactory() = std::move(factory);
}

ClassSession::ClassSession(QObject *parent)
    : QObject(parent)
    , mqtt(MqttSession::instance())
    , userSession(UserSession::instance())
{
    // The compiler's date reads "Dec  1 2026" for single-digit days.
    QString date = QStringLiteral(__DATE__);
    date.replace(QLatin1String("  "), QLatin1String(" 0"));
    // The month name in __DATE__ is English on every system, hence the fixed locale. "Dec  1 2026"
    // becomes "Dec 01 2026", which fits "dd", and ends as "2026-12-1".
    buildDate = QLocale(QLocale::English).toDate(date, QStringLiteral("MMM dd yyyy")).toString(QStringLiteral("yyyy-M-d"));
    buildTime = QTime::fromString(QStringLiteral(__TIME__), QStringLiteral("hh:mm:ss")).toString(QStringLiteral("hh:mm"));

    // The factory is asked once, here; installing another one later does not change updateDialog.
    if (updateDialogFactory())
        updateDialog = updateDialogFactory()();

    // These connections are made once and serve every later lesson. The slots therefore have to
    // check creationPending, staleFinishes and lessonRunning themselves before they act on a
    // signal.
    HttpSession *http = HttpSession::instance();
    connect(http, &HttpSession::networkChanged, this, &ClassSession::networkChanged);
    connect(mqtt, &MqttSession::stateChange, this, &ClassSession::mqttStateChanged);
    connect(mqtt, &MqttSession::receiveEnvelope, this, &ClassSession::mqttMessage);
    connect(mqtt, &MqttSession::connectBreak, this, &ClassSession::brokerLost);
    connect(http, &HttpSession::beginClass, this, &ClassSession::lessonCreated);
    connect(http, &HttpSession::endClass, this, &ClassSession::lessonFinished);
}

void ClassSession::networkChanged(bool connected)
{
    // The dialog is known here just as a QObject, so its slot is called by name; renaming that
    // slot or changing its bool parameter would still compile but stop the notification.
    if (updateDialog)
        QMetaObject::invokeMethod(updateDialog, "setNetworkConnectStatus", Q_ARG(bool, connected));
}

// ---- gateway ---------------------------------------------------------------

void ClassSession::gatewayPost(const QString &path, const QByteArray &body, const char *operation,
                               std::function<void(const GatewayAnswer &)> handler)
{
    // Each request gets its own manager, which is released together with the reply after the
    // handler has run. The handler is called for failed and timed-out transfers too, so it must
    // look at json, code and transferOk before it uses root.
    auto *manager = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl(GATEWAY_URL + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("access_token", userSession->token.toUtf8());
    request.setRawHeader("device_type", "client");
    request.setTransferTimeout(kGatewayTimeoutMs);
    QNetworkReply *reply = manager->post(request, body);
    const QString name = QString::fromLatin1(operation);
    connect(reply, &QNetworkReply::finished, this, [reply, manager, name, handler] {
        const QByteArray bytes = reply->readAll();
        GatewayAnswer answer;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Both conditions are needed by callers that report success: a body with code 200 does not
        // count when the transfer itself broke off.
        answer.transferOk = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (reply->error() != QNetworkReply::NoError)
            qWarning() << name << "transfer failed:" << reply->errorString();
        qInfo() << name << bytes;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        // The body is parsed even when the transfer reports an error, so an HTTP 403 whose body
        // holds code 403 still reaches the conflict check of the callers. A code that is missing
        // or sent as a string reads as 0.
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            answer.json = true;
            answer.root = doc.object();
            answer.code = answer.root.value(QStringLiteral("code")).toInt();
        }
        handler(answer);
        reply->deleteLater();
        manager->deleteLater();
    });
}

void ClassSession::getClassList()
{
    QJsonObject body;
    body.insert(QStringLiteral("pageNum"), QStringLiteral("0"));
    body.insert(QStringLiteral("pageSize"), QStringLiteral("0"));
    body.insert(QStringLiteral("type"), QStringLiteral("2"));
    gatewayPost(PATH_CLASS_LIST, compactJson(body).toUtf8(), "getClassList", [this](const GatewayAnswer &a) {
        if (!a.json) {
            qWarning() << "json format error";
            emit classListRS(false);
            return;
        }
        qInfo() << "getClassList msg" << a.root.value(QStringLiteral("msg")).toVariant().toString()
                << "errorMsg" << a.root.value(QStringLiteral("errorMsg")).toVariant().toString();
        // The code is tested before transferOk because a conflict may arrive with an HTTP error
        // status. In that case userConflict is the answer to the request, and classListRS does not
        // follow.
        if (a.code == 403) {
            emit userConflict();
        } else if (a.code == 200 && a.transferOk) {
            // The entries are gathered in a local list, so a failed request leaves the previous
            // classList in place.
            QList<ClassInfo> list;
            const QJsonArray items =
                a.root.value(QStringLiteral("data")).toObject().value(QStringLiteral("list")).toArray();
            for (const QJsonValue &v : items) {
                if (!v.isObject()) {
                    qWarning() << "class list entry is no object, dropped";
                    continue;
                }
                list.append(classInfoFromJson(v.toObject()));
            }
            // Stored before the signal, so that slots of classListRS already see the new classes.
            classList = list;
            emit classListRS(true);
        } else {
            emit classListRS(false);
        }
    });
}

void ClassSession::getClassDetails(const QString &classId)
{
    QJsonObject body;
    body.insert(QStringLiteral("classId"), classId);
    gatewayPost(PATH_CLASS_DETAILS, compactJson(body).toUtf8(), "getClassDetails", [this, classId](const GatewayAnswer &a) {
        // No signal reports a failure of this request; apart from userConflict on 403, a failed
        // answer is logged and the students held by userSession stay as they were.
        if (!a.json) {
            qWarning() << "json format error";
            return;
        }
        if (a.code == 403) {
            emit userConflict();
            return;
        }
        if (a.code != 200 || !a.transferOk) {
            qWarning() << "getClassDetails failed, msg" << a.root.value(QStringLiteral("msg")).toVariant().toString()
                       << "errorMsg" << a.root.value(QStringLiteral("errorMsg")).toVariant().toString();
            return;
        }
        QList<KvMqtt::Student> list;
        const QJsonArray items =
            a.root.value(QStringLiteral("data")).toObject().value(QStringLiteral("studentList")).toArray();
        for (const QJsonValue &v : items) {
            const QJsonObject o = v.toObject();
            KvMqtt::Student s;
            // The class id comes from the request, captured by the handler, and not from the
            // answer's entries.
            s.classId = classId;
            s.uuid = o.value(QStringLiteral("userId")).toVariant().toString();
            s.name = o.value(QStringLiteral("name")).toString();
            s.username = o.value(QStringLiteral("username")).toString();
            s.headPath = o.value(QStringLiteral("headPath")).toString();
            s.avatar = PublicUtils::defaultAvatar(s.uuid);
            list.append(s);
        }
        userSession->setStudents(list);
    });
}

// The body is sent just as the caller built it. Each request brings one feedback signal, true when
// the transfer, the JSON and code 200 all hold; a 403 counts as a plain failure here and raises no
// userConflict.
void ClassSession::feedBack(const QByteArray &body)
{
    gatewayPost(PATH_FEEDBACK, body, "feedBack", [this](const GatewayAnswer &a) {
        if (!a.json)
            qWarning() << "json format error";
        emit feedback(a.json && a.transferOk && a.code == 200);
    });
}

// ---- lesson ----------------------------------------------------------------

QString ClassSession::classroomTopic() const
{
    // The will, the start and the end of a lesson share this topic, and tablets report their end
    // on it as well. It depends on the teacher and not on the lesson, so receivers need the
    // classroomid in the data to tell lessons apart.
    return TOPIC_STATUS + QStringLiteral("classroom/") + userSession->user.uuid;
}

// Application name and user name are both part of the topic, so a conflict is noticed between
// logins of the same account in the same application.
QString ClassSession::mutexTopic() const
{
    return QStringLiteral("/kvuserlogin/mutex/") + QCoreApplication::applicationName() + QLatin1Char('/')
        + userSession->user.username;
}

// Takes the fields as they are at the moment of the call, so courseGuid and liveServerIp must be
// set first. error is 1 in the will and 0 in the messages sent on purpose.
QString ClassSession::classroomData(int error) const
{
    ClassroomData data;
    data.classIds = chosenClassIds;
    data.teacherId = userSession->user.uuid;
    data.mode = mode;
    data.error = error;
    data.classroomId = courseGuid;
    data.rtspAddr = liveServerIp;
    return data.toJson();
}

void ClassSession::beginClass(const QString &host, const QStringList &ids, int lessonMode)
{
    mqttHost = host;
    // Without a class nothing is requested, so no classBegin follows either.
    if (ids.isEmpty()) {
        qCritical() << "serious error";
        return;
    }
    // Mode 0 talks to the server address held by IpMsgUdpHelper, the other modes to CLASSROOM_URL.
    // The base has to be set before httpBeginClass posts.
    HttpSession::instance()->setBaseUrl(lessonMode == 0 ? IpMsgUdpHelper::instance()->serverUrl() : CLASSROOM_URL);
    chosenClassIds = ids;
    mode = lessonMode;

    QJsonArray classes;
    if (mode == 0) {
        QJsonObject c;
        c.insert(QStringLiteral("class_id"), ids.first());
        c.insert(QStringLiteral("school_id"), QStringLiteral("0"));
        classes.append(c);
    } else {
        // Outside mode 0 the form takes its classes from classList, so getClassList must have
        // succeeded before. An id that is not in that list is left out of the form; the order is
        // that of classList.
        for (const ClassInfo &info : qAsConst(classList)) {
            if (!ids.contains(info.classId()))
                continue;
            QJsonObject c;
            c.insert(QStringLiteral("class_id"), info.classId());
            c.insert(QStringLiteral("school_id"), userSession->schoolId);
            classes.append(c);
        }
    }
    const QByteArray form = HttpSession::formBody(
        {{QStringLiteral("uid"), userSession->user.uuid},
         {QStringLiteral("subjectid"), userSession->subjectId},
         {QStringLiteral("subjectName"), userSession->subjectName},
         {QStringLiteral("classes"), compactJson(classes)}});
    qInfo() << "beginClass" << form;
    // Set before the post, because lessonCreated drops an answer that finds this flag false.
    creationPending = true;
    HttpSession::instance()->httpBeginClass(form);

    for (const QString &id : ids)
        getClassDetails(id);
}

void ClassSession::lessonCreated(bool result, const QString &id, const QString &ip)
{
    if (!creationPending) {
        qWarning() << "lesson creation answer without a request, ignored";
        return;
    }
    // The stop request is copied and cleared before anything else is decided, so a failed creation
    // cannot leave it behind to stop the next lesson.
    creationPending = false;
    const bool stopped = stopPending;
    const bool notifyStop = stopNotify;
    stopPending = false;
    stopNotify = false;
    // Without the lesson id no tablet could follow the lesson.
    if (!result || id.isEmpty()) {
        qWarning() << "lesson not created" << result << id;
        emit classBegin(false);
        return;
    }
    // Both values must be stored before the code below, since finishForm and classroomData read
    // them.
    courseGuid = id;
    liveServerIp = ip;
    // Answers to earlier lessons' finish posts must not end this one.
    staleFinishes = finishInFlight;
    userSession->courseGuid = id;

    if (stopped) {
        // Stopped before it began: never announced to the tablets and no
        // broker connection; the service is told that it ended, and the
        // answer to that ends it here once (classEnd).
        qInfo() << "lesson created after its stop was asked: finished at once" << id;
        // The finish is counted after staleFinishes was taken, so its answer is not mistaken for
        // one of an earlier lesson. lessonRunning is raised so that endLesson lets classEnd
        // through when that answer comes. Without notify neither happens, and the lesson stays
        // silent.
        if (notifyStop) {
            lessonRunning = true;
            ++finishInFlight;
            HttpSession::instance()->httpEndClass(finishForm(), true);
        }
        return;
    }

    // MQTT hands the will over while connecting, so it is complete before the link exists. The
    // broker publishes it when the connection breaks, which tells the tablets of the end when this
    // program no longer can.
    const QString willMessage =
        MqttMsgProtocol(TYPE_CLASSROOM, CLASSROOM_END, userSession->user.toJson(), classroomData(1)).toJson();
    lessonRunning = true;
    // Cleared for each lesson before the link opens, so that a conflict in this lesson is acted on
    // again.
    conflictHandled = false;
    // The client id is the MAC address without its colons. A broker keeps one connection per
    // client id, so a new connection from this computer takes the place of its older one.
    QString clientId = PublicUtils::macAddress();
    clientId.remove(QLatin1Char(':'));
    // The client waits for a previous lesson's disconnect to complete first.
    mqtt->connctMqtt(mqttHost, 1883, clientId, classroomTopic(), willMessage);

    // Tells that the service created the lesson. The broker link has just been asked for;
    // subscriptions and the start message follow in mqttStateChanged.
    emit classBegin(true);
    PublicUtils::writeLoginInfo(userSession->user.username, QStringLiteral("1"));
}

void ClassSession::mqttStateChanged(int state)
{
    // Runs for each arrival at state 2, so a link that comes up again within a lesson repeats the
    // subscriptions and the announcement. Other states are ignored.
    if (state != 2)
        return;

    const QString &u = userSession->user.uuid;
    // Mode 0 uses "0" in place of a class id, matching what classIds() returns; otherwise each
    // chosen class has its own branch of status topics.
    if (mode == 0) {
        mqtt->subscribeTopic(TOPIC_STATUS + QStringLiteral("0/#"));
    } else {
        for (const QString &id : qAsConst(chosenClassIds))
            mqtt->subscribeTopic(TOPIC_STATUS + id + QStringLiteral("/#"));
    }
    // The subscriptions are requested before the start message below goes out, so that replies of
    // the tablets to the start find them in place.
    mqtt->subscribeTopic(TOPIC_STATUS + QStringLiteral("classroom/") + u);
    mqtt->subscribeTopic(TOPIC_STATUS + QStringLiteral("pad/") + u);
    mqtt->subscribeTopic(TOPIC_CMD + QStringLiteral("lock/") + u);
    mqtt->subscribeTopic(TOPIC_CMD + u);
    mqtt->subscribeTopic(TOPIC_CMD + QStringLiteral("barrage/") + u);
    mqtt->subscribeTopic(TOPIC_SCREEN + QStringLiteral("broadcast/") + u);
    mqtt->subscribeTopic(TOPIC_SCREEN + QStringLiteral("showhow/") + u);
    mqtt->subscribeTopic(TOPIC_SCREEN + u);
    mqtt->subscribeTopic(TOPIC_CMD + QStringLiteral("photograph/") + u);
    mqtt->subscribeTopic(mutexTopic());

    const QString sender = userSession->user.toJson();
    mqtt->pushMessage(classroomTopic(), MqttMsgProtocol(TYPE_CLASSROOM, CLASSROOM_START, sender, classroomData(0)).toJson(),
                      2, true);
    // Every tablet of the lesson starts locked, as the roster assumes.
    QJsonObject lock;
    lock.insert(QStringLiteral("classroomid"), courseGuid);
    lock.insert(QStringLiteral("mode"), 1);
    mqtt->pushMessage(TOPIC_CMD + QStringLiteral("lock/") + u,
                      MqttMsgProtocol(TYPE_LOCK, LOCK_ALL, sender, compactJson(lock)).toJson(), 2,
                      true);
}

void ClassSession::publishEnd()
{
    // The client completes this QoS 2 publish before it closes the link, so
    // the end is on the broker when the disconnect follows.
    const MqttMsgProtocol msg(TYPE_CLASSROOM, CLASSROOM_END, userSession->user.toJson(), classroomData(0));
    mqtt->pushMessage(classroomTopic(), msg.toJson(), 2, true);
}

// Reads the lesson's id and live server address when called, so it must be built before another
// creation answer replaces them.
QByteArray ClassSession::finishForm() const
{
    return HttpSession::formBody({{QStringLiteral("uid"), userSession->user.uuid},
                                  {QStringLiteral("courseguid"), courseGuid},
                                  {QStringLiteral("liveserverip"), liveServerIp}});
}

// Does not emit classEnd itself. With notify the end is published and posted, and the answer to
// the post announces it through lessonFinished. Without notify the link is just closed, and no end
// message, finish post or classEnd results from the call.
void ClassSession::closeClass(bool notify)
{
    activities = 0;
    commentsDir.clear();
    if (creationPending) {
        // The lesson has no id yet: the stop is carried out when the
        // creation answer comes (lessonCreated), with that answer's id.
        qInfo() << "closeClass while the lesson is being created: remembered" << notify;
        stopPending = true;
        // A later call without notify does not take back an earlier one with it: closeClass(true)
        // followed by closeClass(false) still sends the finish.
        stopNotify = stopNotify || notify;
        mqtt->disconnectMqtt();
        return;
    }
    if (notify) {
        publishEnd();
        // Counted before the post, so that the answer finds its own entry in the counter.
        ++finishInFlight;
        HttpSession::instance()->httpEndClass(finishForm(), true);
    }
    mqtt->disconnectMqtt();
}

// Ends the lesson at once instead of waiting for the service. The finish is posted with false and
// left out of finishInFlight, which counts the posts whose answer announces an end.
void ClassSession::accountConflict()
{
    qWarning() << "the account has logged in on another computer, the lesson ends";
    // Set first, so that further messages on the mutex topic do not start a second end for the
    // same lesson.
    conflictHandled = true;
    publishEnd();
    HttpSession::instance()->httpEndClass(finishForm(), false);
    mqtt->disconnectMqtt();
    endLesson(false);
}

// Each way to end a lesson passes through here, and the first one decides the exception value that
// listeners get.
void ClassSession::endLesson(bool exception)
{
    if (!lessonRunning) {
        qInfo() << "classEnd already announced for this lesson" << exception;
        return;
    }
    // Cleared before the signal: a slot of classEnd that triggers another end finds the lesson
    // over and causes no second signal.
    lessonRunning = false;
    emit classEnd(exception);
}

// The result is ignored on purpose of the flow: a finish that the service turned down still ends
// the lesson here.
void ClassSession::lessonFinished(bool result)
{
    Q_UNUSED(result)
    if (finishInFlight > 0)
        --finishInFlight;
    // Answers carry no lesson id, so they are told apart by count. Say lesson 1 ended on a lost
    // broker with its finish unanswered: finishInFlight is 1, and creating lesson 2 sets
    // staleFinishes to 1. The late answer lowers both to 0 and lesson 2 goes on; the answer to its
    // own finish then reaches endLesson.
    if (staleFinishes > 0) {
        --staleFinishes;
        qInfo() << "finish answer of an earlier lesson";
        return;
    }
    endLesson(false);
}

void ClassSession::brokerLost()
{
    // The finish post travels over HTTP and does not need the broker. Calling this first also
    // means that activities and commentsDir are reset when the slots of classEnd(true) run. The
    // later finish answer finds lessonRunning false and announces nothing more.
    closeClass(true);
    endLesson(true);
}

void ClassSession::mqttMessage(const QString &topic, const MqttMsgProtocol &msg, const QString &payload)
{
    // The payload on this topic is a bare MAC address rather than an envelope, so payload is
    // compared and msg is not used. This computer's own address is no conflict.
    if (topic == mutexTopic()) {
        if (payload != PublicUtils::macAddress() && !conflictHandled)
            accountConflict();
        return;
    }
    if (topic != classroomTopic())
        return;
    if (msg.type() != TYPE_CLASSROOM || msg.action() != CLASSROOM_END)
        return;
    // The source check keeps the teacher side's own end messages on this topic from counting as a
    // tablet's. The id check skips an end that belongs to another lesson of the same teacher.
    if (msg.source() != SOURCE_PAD || msg.dataValue(QStringLiteral("classroomid")).toString() != courseGuid)
        return;
    // A tablet ended the lesson.
    if (PublicUtils::fileDialog)
        PublicUtils::fileDialog->reject();
    endLesson(false);
}

// ---- shared values ---------------------------------------------------------

QList<ClassInfo> ClassSession::selectedClasses() const
{
    // The result follows the order of classList, and chosen ids that are not in it are missing:
    // with classes A, B, C and chosen C, A, X it is A, C.
    QList<ClassInfo> result;
    for (const ClassInfo &info : classList) {
        if (chosenClassIds.contains(info.classId()))
            result.append(info);
    }
    return result;
}

QStringList ClassSession::classIds() const
{
    // In mode 0 the chosen id is replaced by the "0" that the status topics of that mode use.
    if (mode == 0)
        return QStringList{QStringLiteral("0")};
    return chosenClassIds;
}

int ClassSession::studentCount(const QString &filter) const
{
    // The filter is one class id, or a JSON array of class ids (the form the
    // lesson's messages carry them in); an id counts only when it is equal
    // to one of them, so class "1" is not counted for a filter "12".
    QStringList wanted{filter};
    // A plain id such as "12" does not parse to an array, so the list keeps the filter itself as
    // its one entry.
    const QJsonDocument doc = QJsonDocument::fromJson(filter.toUtf8());
    if (doc.isArray()) {
        wanted.clear();
        // Ids may be numbers in the array. With 17 digits 123456789 becomes "123456789"; the
        // default of 6 digits would give "1.23457e+08", which equals no class id.
        for (const QJsonValue &v : doc.array())
            wanted << (v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.toString());
    }
    int count = 0;
    for (const ClassInfo &info : selectedClasses()) {
        // With class "1" of 30 and class "12" of 25 students chosen, "12" gives 25, "[1,12]" gives
        // 55 and an empty filter 55. The filter "[]" is not empty but names no class, so it gives
        // 0.
        if (filter.isEmpty() || wanted.contains(info.classId()))
            count += info.studentCount();
    }
    return count;
}

// Just answers whether the activity may start. It does not set the bit in activities, and on
// success tipText keeps its former text.
bool ClassSession::openActivity(int activity)
{
    qInfo() << "ccccccccc" << activities;
    for (const RefusalRule &rule : refusalRules()) {
        if (rule.requested != activity)
            continue;
        for (const Refusal &refusal : rule.refusals) {
            // With activities 0x03 (Displaying and Comparing) a request for Barrage meets
            // Displaying first in its rule, so the tip names Displaying alone.
            if (activities & refusal.running) {
                tipText = tr(refusal.text);
                return false;
            }
        }
    }
    return true;
}
