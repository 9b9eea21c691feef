/*
 * Turns MQTT messages into changes of the two student lists, and the teacher's commands into MQTT
 * messages and HTTP records. handleMessage() sorts incoming messages by topic and passes them to
 * the join, quit, lock and evaluation handlers, which emit signals for the windows. Commands go
 * out through publish() with the teacher's JSON, so user and courseGuid have to be set first. A
 * row index sits beside each list: appends are passed on to it, replacements and removals
 * invalidate it, and flags change in place without touching it.
 */
#include "UserSession.h"

#include <algorithm>

#include <QDebug>
#include <QHash>
#include <QJsonArray>

#include "AvatarLoader.h"
#include "CompactJson.h"
#include "HttpSession.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "UrlConfig.h"

namespace {

QJsonArray uuidArray(const QList<KvMqtt::Student> &list)
{
    QJsonArray ids;
    for (const KvMqtt::Student &s : list)
        ids.append(s.uuid);
    return ids;
}

// Only the number 1 counts as on; a missing or non-numeric value converts to 0 and so means off.
bool isModeOn(const QVariant &mode)
{
    return mode.toInt() == 1;
}

} // namespace

UserSession *UserSession::instance()
{
    static UserSession *session = new UserSession;
    return session;
}

UserSession::UserSession(QObject *parent)
    : QObject(parent)
    , mqtt(MqttSession::instance())
    , avatars(new AvatarLoader(this))
{
    connect(mqtt, &MqttSession::receiveEnvelope, this, &UserSession::handleMessage);
    connect(avatars, &AvatarLoader::loaded, this, &UserSession::avatarFinished);
}

void UserSession::setUser(const KvMqtt::User &teacher)
{
    user = teacher;
    user.downloadAvatar();
}

void UserSession::setSubjectList(const QList<SubjectInfo> &list)
{
    subjects = list;
}

QList<UserSession::SubjectInfo> UserSession::subjectList() const
{
    return subjects;
}

// Adds to the roster instead of replacing it, so the lists of several classes can be passed in one
// after another. Call clear() first to start afresh.
void UserSession::setStudents(const QList<KvMqtt::Student> &list)
{
    for (const KvMqtt::Student &s : list) {
        roster.append(s);
        rosterIndex.appended(roster);
        startAvatarDownload(s, AvatarTarget::Roster);
    }
}

// Empties the lists only; the teacher, the course and the subjects stay. Both indexes are
// invalidated because their rows no longer exist.
void UserSession::clear()
{
    roster.clear();
    online.clear();
    rosterIndex.invalidate();
    onlineIndex.invalidate();
}

QList<KvMqtt::Student> UserSession::students() const
{
    return roster;
}

QList<KvMqtt::Student> UserSession::onlineStudents() const
{
    return online;
}

// Returns a copy, or a default-constructed student when the uuid is unknown, so callers must check
// the result before using it.
KvMqtt::Student UserSession::findStudent(const QString &uuid) const
{
    const int row = rosterIndex.find(roster, uuid);
    return row < 0 ? KvMqtt::Student() : roster.at(row);
}

KvMqtt::Student UserSession::findOnlineStudent(const QString &uuid) const
{
    const int row = onlineIndex.find(online, uuid);
    return row < 0 ? KvMqtt::Student() : online.at(row);
}

QList<KvMqtt::Student> UserSession::classStudents(const QString &classId) const
{
    QList<KvMqtt::Student> result;
    const QVector<int> rows = onlineIndex.rowsOfClass(online, classId);
    result.reserve(rows.size());
    for (int row : rows)
        result.append(online.at(row));
    return result;
}

// With retain set, the broker keeps the last message of the topic and hands it to later
// subscribers. Use it for states such as locks, not for one-time commands.
void UserSession::publish(const QString &type, const QString &action, const QString &topic,
                          const QJsonObject &data, int qos, bool retain)
{
    MqttMsgProtocol msg(type, action, user.toJson(), compactJson(data));
    mqtt->pushMessage(topic, msg.toJson(), qos, retain);
}

void UserSession::lockAll(bool lock, bool record)
{
    // The flags are set here because handleLockEcho() ignores messages from the PC, so the echo of
    // this command would not set them.
    for (KvMqtt::Student &s : online)
        s.locked = lock;

    QJsonObject data;
    data.insert(QStringLiteral("classroomid"), courseGuid);
    data.insert(QStringLiteral("mode"), lock ? 1 : 0);
    publish(TYPE_LOCK, LOCK_ALL, TOPIC_CMD + QStringLiteral("lock/") + user.uuid, data, 2, true);

    if (record)
        beginActivity(lock ? 0 : 1, lock ? tr("Lock Screen") : tr("Unlock Screen"), QStringList());
}

// The states sent come from each student's own locked flag; lock merely selects the type and name
// of the recorded activity. With one student locked and one not, the modes sent are 1 and 0
// whatever lock says.
void UserSession::lockStudents(bool lock, const QList<KvMqtt::Student> &list, bool record)
{
    // The roster window hands in a changed copy of the online list; the
    // session's own callers hand in the list itself.
    if (&list != &online) {
        // The copy may have the same size and ends as the old list but different rows between,
        // which the index's own check would miss; hence the explicit invalidation.
        online = list;
        onlineIndex.invalidate();
    }
    for (KvMqtt::Student &s : online)
        s.checked = false;

    // Lists every online student, not just the changed ones: the message is retained and replaces
    // the previous one on this topic, including one from lockAll().
    QJsonArray states;
    QStringList ids;
    for (const KvMqtt::Student &s : online) {
        QJsonObject entry;
        entry.insert(QStringLiteral("studentid"), s.uuid);
        entry.insert(QStringLiteral("mode"), s.locked ? 1 : 0);
        states.append(entry);
        ids.append(s.uuid);
    }
    QJsonObject data;
    data.insert(QStringLiteral("classroomid"), courseGuid);
    data.insert(QStringLiteral("list"), states);
    publish(TYPE_LOCK, LOCK_PART, TOPIC_CMD + QStringLiteral("lock/") + user.uuid, data, 2, true);

    if (record)
        beginActivity(lock ? 0 : 1, lock ? tr("Lock Screen") : tr("Unlock Screen"), ids);
}

// Picks the shortest way to address the targets: everyone, whole classes, or single students. It
// compares counts, not identities, so targets must be distinct students taken from the online
// list.
void UserSession::evaluateTarget(const QList<KvMqtt::Student> &targets, const QStringList &classIds,
                                 QString &action, QJsonObject &data) const
{
    data = QJsonObject();
    // With at most one class, reaching everyone online is the same as reaching the class, so
    // ACTION_ALL is not used here.
    if (classIds.size() < 2) {
        if (targets.size() == online.size()) {
            action = ACTION_CLASS;
            data.insert(QStringLiteral("classid"), QJsonArray::fromStringList(classIds));
        } else {
            action = ACTION_PART;
            data.insert(QStringLiteral("studentid"), uuidArray(targets));
        }
        return;
    }

    if (targets.size() == online.size()) {
        action = ACTION_ALL;
        return;
    }
    QStringList targetClasses;
    for (const KvMqtt::Student &s : targets) {
        if (!targetClasses.contains(s.classId))
            targetClasses.append(s.classId);
    }
    // Counts everyone online in the targets' classes; a match means those classes are covered
    // completely. With three students of class A and two of B online, choosing A's three gives 3
    // == 3 and ACTION_CLASS, while choosing two of them gives 3 against 2 and ACTION_PART.
    int inClasses = 0;
    for (const KvMqtt::Student &s : online) {
        if (targetClasses.contains(s.classId))
            ++inClasses;
    }
    if (inClasses == targets.size()) {
        action = ACTION_CLASS;
        data.insert(QStringLiteral("classid"), QJsonArray::fromStringList(targetClasses));
    } else {
        action = ACTION_PART;
        data.insert(QStringLiteral("studentid"), uuidArray(targets));
    }
}

void UserSession::shutdownPads(const QList<KvMqtt::Student> &targets, const QStringList &classIds)
{
    QString action;
    QJsonObject data;
    evaluateTarget(targets, classIds, action, data);
    // Not retained, unlike the lock commands: a retained shutdown would also reach tablets that
    // subscribe later.
    publish(TYPE_SHUTDOWN, action, TOPIC_CMD + user.uuid, data, 1, false);

    QStringList ids;
    // For ACTION_ALL the recorded id list stays empty; otherwise it names each target, even when
    // the command itself went out by class.
    if (action != ACTION_ALL) {
        for (const KvMqtt::Student &s : targets)
            ids.append(s.uuid);
    }
    beginActivity(2, tr("Shutdown Pad"), ids);
}

// Tells the tablets first, then posts the result to the server for kinds 1 and 2. Kind 1 is tied
// to the course, kind 2 to a recorded activity.
void UserSession::evaluate(int kind, const QList<KvMqtt::Student> &targets, const QStringList &classIds,
                           int result)
{
    QString action;
    QJsonObject data;
    evaluateTarget(targets, classIds, action, data);
    // Has to follow evaluateTarget(), which starts by resetting data and would wipe this value.
    data.insert(QStringLiteral("evaluate"), result);
    publish(TYPE_EVALUATE, action, TOPIC_CMD + user.uuid, data, 2, false);

    QList<QPair<QString, QString>> form{{QStringLiteral("result"), QString::number(result)},
                                        {QStringLiteral("studentids"), compactJson(uuidArray(targets))}};
    if (kind == 1) {
        form.append({QStringLiteral("courseguid"), courseGuid});
        HttpSession::instance()->httpEvaluate(CLASSROOM_URL + CLASSROOM_API + PATH_MANAGER_EVALUATE,
                                              HttpSession::formBody(form));
    } else if (kind == 2) {
        const QString actyGuid = HttpSession::instance()->actyGuid(9);
        // Without an activity guid there is nothing to attach the result to. The tablets have
        // already received the evaluation by now; just the HTTP post is skipped.
        if (actyGuid.isEmpty()) {
            qWarning() << "the random pick was not recorded: its evaluation is not posted";
            return;
        }
        form.append({QStringLiteral("actyguid"), actyGuid});
        HttpSession::instance()->httpEvaluate(CLASSROOM_URL + CLASSROOM_API + PATH_RANDOM_EVALUATE,
                                              HttpSession::formBody(form));
    }
    // The question tools post their own evaluation.
}

// The ids travel as JSON text inside one form field; an empty list is sent as [] and not left out.
void UserSession::beginActivity(int type, const QString &name, const QStringList &ids)
{
    const QByteArray form = HttpSession::formBody({{QStringLiteral("uid"), user.uuid},
                                                   {QStringLiteral("courseguid"), courseGuid},
                                                   {QStringLiteral("actyname"), name},
                                                   {QStringLiteral("studentids"), compactJson(QJsonArray::fromStringList(ids))},
                                                   {QStringLiteral("files"), QStringLiteral("[]")}});
    HttpSession::instance()->httpBeginAction(type, form);
}

// The three topics of this teacher are compared in full and each branch returns, so a join on the
// pad topic does not reach handleJoin(). The topics contain the teacher's uuid, so nothing matches
// them before setUser() has run.
void UserSession::handleMessage(const QString &topic, const MqttMsgProtocol &msg)
{
    const QString &u = user.uuid;

    if (topic == TOPIC_STATUS + QStringLiteral("pad/") + u) {
        // A tablet asks for the current lock states.
        if (msg.type() == TYPE_STATUS && msg.action() == STATUS_JOIN)
            lockStudents(true, online, false);
        return;
    }
    if (topic == TOPIC_CMD + QStringLiteral("lock/") + u) {
        handleLockEcho(msg);
        return;
    }
    if (topic == TOPIC_CMD + u) {
        if (msg.type() == TYPE_LOCK) {
            if (msg.action() != LOCK_AUTO)
                return;
            // A tablet reports its own lock state.
            const QString id = msg.dataValue(QStringLiteral("studentid")).toString();
            const int row = onlineIndex.find(online, id);
            if (row >= 0) {
                // Changing flags through the reference leaves uuid and class alone, so the index
                // stays valid.
                KvMqtt::Student &s = online[row];
                s.locked = isModeOn(msg.dataValue(QStringLiteral("mode")));
                s.checked = false;
                emit userUpdate(s);
            }
        } else if (msg.type() == TYPE_EVALUATE && msg.source() != SOURCE_PC) {
            handlePadEvaluate(msg);
        }
        return;
    }

    // The class status topics.
    if (msg.type() != TYPE_STATUS)
        return;
    if (msg.action() == STATUS_JOIN)
        handleJoin(msg);
    else if (msg.action() == STATUS_QUIT)
        handleQuit(msg);
}

void UserSession::handleLockEcho(const MqttMsgProtocol &msg)
{
    // Our own lock commands come back from the broker: only other senders of
    // this lesson change the flags.
    if (msg.source() == SOURCE_PC)
        return;
    // A retained command of an earlier lesson can still arrive after subscribing; its classroom id
    // differs and it is dropped.
    if (msg.dataValue(QStringLiteral("classroomid")).toString() != courseGuid)
        return;

    if (msg.action() == LOCK_ALL) {
        const bool locked = isModeOn(msg.dataValue(QStringLiteral("mode")));
        for (KvMqtt::Student &s : online) {
            s.locked = locked;
            s.checked = false;
            emit userUpdate(s);
        }
    } else if (msg.action() == LOCK_PART) {
        // Gathers the modes by student id so that the online list is walked once. If an id occurs
        // twice, the later entry wins; students not mentioned keep their flags.
        QHash<QString, bool> modes;
        const QVariantList list = msg.dataValue(QStringLiteral("list")).toList();
        for (const QVariant &v : list) {
            const QVariantMap entry = v.toMap();
            modes.insert(entry.value(QStringLiteral("studentid")).toString(),
                         isModeOn(entry.value(QStringLiteral("mode"))));
        }
        for (KvMqtt::Student &s : online) {
            const auto it = modes.constFind(s.uuid);
            if (it == modes.constEnd())
                continue;
            s.locked = it.value();
            s.checked = false;
            emit userUpdate(s);
        }
    }
}

// Builds a short label for the evaluated students: the first match in order of arrival, plus a
// suffix if there are more. If Ann and Bob both match, the label is Ann's name with the suffix.
void UserSession::handlePadEvaluate(const MqttMsgProtocol &msg)
{
    if (online.isEmpty())
        return;
    const int ev = msg.dataValue(QStringLiteral("evaluate")).toInt();
    if (ev == 6 || ev == 7)
        return;

    QString name;
    const QString action = msg.action();
    if (action == ACTION_ALL) {
        name = online.first().name;
        if (online.size() > 1)
            name += tr("...student");
    } else if (action == ACTION_CLASS || action == ACTION_PART) {
        const bool byClass = action == ACTION_CLASS;
        const QStringList wanted =
            msg.dataValue(byClass ? QStringLiteral("classid") : QStringLiteral("studentid")).toStringList();
        if (wanted.isEmpty())
            return;
        bool found = false;
        for (const KvMqtt::Student &s : online) {
            if (!wanted.contains(byClass ? s.classId : s.uuid))
                continue;
            // A second match is enough to know that the suffix is needed, so the search ends here.
            if (found) {
                name += tr("...student");
                break;
            }
            name = s.name;
            found = true;
        }
    }
    qInfo() << "padEvalute" << name << ev;
    emit padEvaluate(name, ev);
}

void UserSession::handleJoin(const MqttMsgProtocol &msg)
{
    KvMqtt::Student s = KvMqtt::Student::fromObject(msg.senderObject());
    if (s.uuid.isEmpty()) {
        qWarning() << "status join without a student uuid dropped:" << msg.sender();
        return;
    }
    s.classId = msg.dataValue(QStringLiteral("classid")).toString();
    // Shown until the download started below delivers the real picture.
    s.avatar = PublicUtils::defaultAvatar(s.uuid);

    // This check comes before the HTTP post and the signals, so a repeated join is neither
    // reported to the server nor counted again.
    if (onlineIndex.find(online, s.uuid) >= 0)
        return; // already online: a repeated join changes nothing

    HttpSession::instance()->httpStudentJoin(
        HttpSession::formBody({{QStringLiteral("uid"), s.uuid}, {QStringLiteral("courseguid"), courseGuid}}));

    online.append(s);
    // Must directly follow each single append: the index carries on only if the list is exactly
    // one row longer than it remembers, and otherwise rebuilds at the next lookup.
    onlineIndex.appended(online);
    if (rosterIndex.find(roster, s.uuid) < 0) {
        roster.append(s);
        rosterIndex.appended(roster);
    }
    // One download serves both lists: it fills the online entry and every
    // roster entry of this student when it completes.
    startAvatarDownload(s, AvatarTarget::Online);

    emit userIn(s);
    emit userCount(online.size());
}

void UserSession::handleQuit(const MqttMsgProtocol &msg)
{
    KvMqtt::Student s = KvMqtt::Student::fromObject(msg.senderObject());
    s.classId = msg.dataValue(QStringLiteral("classid")).toString();

    const QVector<int> rows = onlineIndex.rowsOf(online, s.uuid);
    if (rows.isEmpty())
        return;
    // Goes from the last row to the first so that the remaining row numbers stay right. For rows 1
    // and 3, removing 1 first would shift the old row 4 into place 3 and delete the wrong student.
    for (int i = rows.size() - 1; i >= 0; --i)
        online.removeAt(rows.at(i));
    onlineIndex.invalidate();

    emit userOut(s);
    emit userCount(online.size());
    // The retained lock states now list only the students still online.
    lockStudents(true, online, false);
}

void UserSession::startAvatarDownload(const KvMqtt::Student &student, AvatarTarget target)
{
    // Nothing to fetch without a head image, and no loaded() would follow.
    avatars->load(student.uuid, student.headPath, int(target));
}

// Updates the roster for both kinds of download; an Online one also updates the online entry and
// announces it. The target comes back as the int that startAvatarDownload() passed in.
void UserSession::avatarFinished(const QString &uuid, const QString &avatar, int target)
{
    // A download that stored nothing leaves the pictures as they are.
    if (!avatar.isEmpty()) {
        for (int row : rosterIndex.rowsOf(roster, uuid))
            roster[row].avatar = avatar;
    }
    if (AvatarTarget(target) != AvatarTarget::Online)
        return;
    // The row is looked up afresh because the student may have left, or rows may have moved, while
    // the download ran.
    const int row = onlineIndex.find(online, uuid);
    if (row < 0)
        return;
    KvMqtt::Student &o = online[row];
    if (!avatar.isEmpty())
        o.avatar = avatar;
    // Sent even when no picture was stored, so listeners learn that the download is over.
    emit userUpdate(o);
}
