/*
 * Sends the groups to the server in two chained requests and hands on the list that comes back.
 * start posts the groups, createAnswered stores the activity guid and asks for the list, and
 * listAnswered emits registered; an error at either step ends in fail. Each reply carries the
 * generation of its run and is ignored once start or cancel has raised the number.
 */
#include "GroupRegistration.h"

#include "ClassGroupModel.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "GroupLearnController.h"
#include "HttpSession.h"
#include "KvNetworkManager.h"
#include "PublicUtils.h"
#include "UserSession.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>

const QString GroupRegistration::createPath = QStringLiteral("/classroom/v1/groupstudy/createtmp");
const QString GroupRegistration::groupListPath = QStringLiteral("/classroom/v1/groupstudy/grouplist");

namespace {

// Both levels must agree: HTTP 200 with code 500 in the body is a failure.
bool answered(const HttpResult &result)
{
    return result.httpStatus >= 200 && result.httpStatus < 300 && result.code == 200;
}

} // namespace

GroupRegistration::GroupRegistration(QObject *parent)
    : QObject(parent)
{
}

void GroupRegistration::start(bool fixedGroups, QWidget *tipParent)
{
    m_running = true;
    m_fixedGroups = fixedGroups;
    m_tipParent = tipParent;
    QJsonArray groups;
    const auto classes = GroupLearnController::instance()->classGroupModel()->groups();
    for (const auto &cls : classes) {
        for (int i = 0; i < cls.groups.size(); ++i) {
            const auto &group = cls.groups.at(i);
            groups.append(QJsonObject{
                {QStringLiteral("groupname"), group.groupName},
                {QStringLiteral("groupcloudid"), fixedGroups ? group.groupId : QString::number(i + 1)},
                {QStringLiteral("classid"), fixedGroups ? cls.classId : QString()},
                {QStringLiteral("groupmember"), QJsonArray::fromStringList(group.studentIds)}});
        }
    }
    ClassSession *lesson = ClassSession::instance();
    const QByteArray body = HttpSession::formBody({{QStringLiteral("uid"), UserSession::instance()->user.uuid},
                                                   {QStringLiteral("courseguid"), lesson->courseGuid},
                                                   {QStringLiteral("actylocal"), QString::number(lesson->mode)},
                                                   {QStringLiteral("groups"), compactJson(groups)}});
    qDebug() << "createtmp" << body;
    QPointer<GroupRegistration> self(this);
    // If this run is number 5, a cancel or a new start makes the member 6 and the reply captured
    // with 5 is dropped. The QPointer covers the deletion of the object.
    const int generation = ++m_generation;
    KvNetworkManager::instance()->httpPost2(HttpSession::instance()->baseUrl(), createPath, body,
                                            [self, generation](const HttpResult &result) {
                                                if (self && self->m_generation == generation)
                                                    self->createAnswered(result);
                                            });
}

// Emits neither registered nor failed, so a caller waiting for one of them must restore its own
// controls.
void GroupRegistration::cancel()
{
    ++m_generation;
    m_running = false;
}

void GroupRegistration::createAnswered(const HttpResult &result)
{
    const QString guid = result.data.value(QStringLiteral("acty_guid")).toString();
    if (!answered(result) || guid.isEmpty()) {
        fail("createtmp", result);
        return;
    }
    GroupLearnController::instance()->setActyGuid(guid);
    QPointer<GroupRegistration> self(this);
    // Not raised here: the list request belongs to the same run, and one cancel covers both.
    const int generation = m_generation;
    KvNetworkManager::instance()->httpGet(HttpSession::instance()->baseUrl(), groupListPath,
                                          QStringLiteral("actyguid=") + QString::fromLatin1(QUrl::toPercentEncoding(guid)),
                                          QJsonObject(), [self, generation](const HttpResult &reply) {
                                              if (self && self->m_generation == generation)
                                                  self->listAnswered(reply);
                                          });
}

void GroupRegistration::listAnswered(const HttpResult &result)
{
    if (!answered(result) || result.dataType != 2) {
        fail("grouplist", result);
        return;
    }
    // The running flag and the group mode are set before the signal, so its receivers already see
    // the finished state. A failed run leaves the mode as it was.
    m_running = false;
    GroupLearnController::instance()->setGroupMode(m_fixedGroups ? 0 : 1);
    emit registered(result.dataArray);
}

void GroupRegistration::fail(const char *what, const HttpResult &result)
{
    qWarning() << what << "failed: HTTP" << result.httpStatus << "code" << result.code << result.msg
               << result.errorMsg;
    // Cleared before failed is emitted, so a receiver may start again at once. m_tipParent is null
    // if the page was deleted in the meantime.
    m_running = false;
    PublicUtils::showFloatTips(tr("Failed to register the groups"), 3000, m_tipParent);
    emit failed();
}
