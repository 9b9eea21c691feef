/*
 * Runs a group study from the first page to the end notices. Signals of the four pages in m_stack
 * lead from choosing a type through grouping to slotDistributeTheme, which writes the server's
 * group ids into the shared class-group model, hides the dialog and hands over to a separate theme
 * window. The groups themselves live in the model of GroupLearnController, which the pages and
 * this dialog both read. The study ends either through closeFromPage and closeEvent or through the
 * theme window's stop signal, and both send the notices before they reset the controller.
 * initPages must run before the other steps, because they use the page pointers unchecked.
 */
#include "GroupManager.h"

#include "ClassGroupModel.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "GroupLearnController.h"
#include "GroupSelecting.h"
#include "GroupStudentList.h"
#include "GroupTypeSelect.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "MyStackedWidget.h"
#include "NoGroupedStudentList.h"
#include "ProtocolKeywords.h"
#include "ThemeManager.h"
#include "UserSession.h"

#include <QCloseEvent>
#include <QDebug>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

// The pen's press-and-hold switch of the tablet service has no counterpart
// on X11, so the dialog sets no window property for it.
GroupManager::GroupManager(QWidget *parent)
    : ShadowDialog(parent)
{
    setWindowTitle(tr("Group type"));
    containWgt->resize(340, 460);
    containWgt->setMinimumSize(340, 460);
    containWgt->setMaximumWidth(340);
    containWgt->setStyleSheet(QStringLiteral("#GroupLearnDlg{\n\tborder-radius:4px;\n}"));
    auto *layout = new QVBoxLayout(containWgt);
    layout->setObjectName(QStringLiteral("verticalLayout_9"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new MyStackedWidget(containWgt);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(m_stack);
}

// The theme window is created without a parent, so nothing else deletes it with the dialog. The
// QPointer is null if it is already gone.
GroupManager::~GroupManager()
{
    if (m_themeWindow)
        m_themeWindow->deleteLater();
}

void GroupManager::setThemeWindowArea(const std::function<QRect()> &area)
{
    m_themeArea = area;
}

ThemeManager *GroupManager::themeWindow() const
{
    return m_themeWindow;
}

void GroupManager::initPages()
{
    setMovable(true);
    m_typePage = new GroupTypeSelect(this);
    m_typePage->init();
    m_groupingPage = new GroupSelecting(this);
    m_groupingPage->init();
    m_memberPage = new GroupStudentList(this);
    m_ungroupedPage = new NoGroupedStudentList(this);
    // The order of insertion gives the page numbers used by switchTo and endGroupLearn: 0 type, 1
    // grouping, 2 members, 3 ungrouped.
    m_stack->addWidget(m_typePage);
    m_stack->addWidget(m_groupingPage);
    m_stack->addWidget(m_memberPage);
    m_stack->addWidget(m_ungroupedPage);

    connect(m_typePage, &GroupTypeSelect::sigClose, this, [this] {
        qDebug() << "group study ended on the type page";
        closeFromPage();
    });
    connect(m_typePage, &GroupTypeSelect::sigStartGrouping, this, [this](int count) {
        m_groupingPage->startGrouping(count);
        m_stack->switchTo(1);
    });
    connect(m_typePage, &GroupTypeSelect::sigShowGroupInfo, this, &GroupManager::showFixedGroup);
    connect(m_typePage, &GroupTypeSelect::sigDistributeTheme, this, &GroupManager::slotDistributeTheme);

    connect(m_groupingPage, &GroupSelecting::sigClose, this, &GroupManager::closeFromPage);
    connect(m_groupingPage, &GroupSelecting::sigShowNoGroupedList, this, &GroupManager::slotShowUnGroupStudents);
    connect(m_groupingPage, &GroupSelecting::sigDistributeTheme, this, &GroupManager::slotDistributeTheme);
    connect(m_groupingPage, &GroupSelecting::sigShowGroupInfo, this,
            [this](const QString &, const QString &groupId) { showFaceGroup(groupId); });
    connect(m_groupingPage, &GroupSelecting::sigGroupMemeberChanged, this, &GroupManager::refreshMemberPage);

    connect(m_memberPage, &GroupStudentList::sigClose, this, &GroupManager::closeFromPage);
    connect(m_memberPage, &GroupStudentList::sigGoBack, m_stack, &MyStackedWidget::restorePage);

    connect(m_ungroupedPage, &NoGroupedStudentList::sigClose, this, &GroupManager::closeFromPage);
    connect(m_ungroupedPage, &NoGroupedStudentList::sigGoBack, m_stack, &MyStackedWidget::restorePage);
    // Connected before the lambda below, and Qt calls slots in the order of connection: the
    // grouping page has taken over the new count before the stack returns to it.
    connect(m_ungroupedPage, &NoGroupedStudentList::sigUnGroupStudentSizeChanged, m_groupingPage,
            &GroupSelecting::slotUnGroupStudentSizeChanged);
    connect(m_ungroupedPage, &NoGroupedStudentList::sigUnGroupStudentSizeChanged, this, [this](int left) {
        if (left == 0)
            m_stack->restorePage();
    });
}

void GroupManager::reset()
{
    // The controller first: the type page of an offline lesson sets the
    // face-to-face mode, which a later reset would turn back to fixed groups.
    GroupLearnController::instance()->reset();
    m_typePage->reset();
    m_groupingPage->reset();
    m_stack->switchTo(0);
}

// Announces the study to the tablets first, then lets the type page ask for the fixed groups.
void GroupManager::startGroupLearn()
{
    sendGroupLearnStatus(true);
    m_typePage->getFixGroupInfo();
}

// Passes the request to whoever is in charge: the theme window once it exists, even if it was
// never shown, otherwise the current page. A grouping page that gets a yes has already emitted
// sigClose, so closeEvent has sent the notices by the time its confirmEnd returns true.
void GroupManager::endGroupLearn(const bool &askFirst)
{
    if (m_themeWindow) {
        m_themeWindow->closeCurrentPage(askFirst);
        return;
    }
    // Every grouping page asks, whatever the caller wants.
    bool ended = false;
    switch (m_stack->currentIndex()) {
    case 0:
        ended = m_typePage->confirmEnd();
        break;
    case 1:
        ended = m_groupingPage->confirmEnd();
        break;
    case 2:
        ended = m_memberPage->confirmEnd();
        break;
    case 3:
        ended = m_ungroupedPage->confirmEnd();
        break;
    default:
        break;
    }
    // The dialog may be gone by now (the lesson ended during the question).
    if (ended)
        GroupLearnController::instance()->reset();
}

// The type is part of the topic, so type "group" goes to TOPIC_CMD + "group/" + the teacher's
// uuid. The broker keeps one retained message per topic: a later "end" of a type replaces its
// "start" for tablets that subscribe late.
void GroupManager::publishGroupMessage(const QString &type, const QString &action, const QJsonObject &data)
{
    UserSession *user = UserSession::instance();
    const MqttMsgProtocol message(type, action, user->user.toJson(), compactJson(data));
    MqttSession::instance()->pushMessage(TOPIC_CMD + type + QLatin1Char('/') + user->user.uuid, message.toJson(), 2,
                                         true);
}

// The start needs one message, the end three, one for each of the topics "group", "study" and
// "groupstudy". The "group" end carries an empty result and replaces whatever the grouping page
// last left on that topic.
void GroupManager::sendGroupLearnStatus(bool start)
{
    const QString lesson = ClassSession::instance()->courseGuid;
    if (start) {
        publishGroupMessage(QStringLiteral("groupstudy"), QStringLiteral("start"),
                            {{QStringLiteral("classroomid"), lesson}});
    } else {
        publishGroupMessage(QStringLiteral("group"), QStringLiteral("end"),
                            {{QStringLiteral("classroomid"), lesson},
                             {QStringLiteral("model"), 1},
                             {QStringLiteral("result"), QJsonArray()}});
        // Reads the group mode from the controller, so callers must send the end before they reset
        // it.
        publishGroupMessage(QStringLiteral("study"), QStringLiteral("end"),
                            {{QStringLiteral("classroomid"), lesson},
                             {QStringLiteral("groupmode"), GroupLearnController::instance()->groupMode()}});
        publishGroupMessage(QStringLiteral("groupstudy"), QStringLiteral("end"),
                            {{QStringLiteral("classroomid"), lesson}});
    }
    emit sigGroupLearnStatusChanged(start);
}

// Sets the flag that closeEvent consumes; without it close() would be refused and the user asked
// again.
void GroupManager::closeFromPage()
{
    m_closeAllowed = true;
    close();
}

void GroupManager::closeEvent(QCloseEvent *event)
{
    if (m_closeAllowed) {
        // Good for one close; the next one has to be confirmed anew.
        m_closeAllowed = false;
        // A registration reply arriving after the end would otherwise still reach
        // slotDistributeTheme and open the theme window.
        m_typePage->dropPendingAnswers();
        m_groupingPage->dropPendingAnswers();
        sendGroupLearnStatus(false);
        ShadowDialog::closeEvent(event);
        GroupLearnController::instance()->reset();
        return;
    }
    // Not from a page (the window system): ask the current page first.
    event->ignore();
    // Deferred to the event loop so that the modal question opens after this close event has been
    // dealt with. With this as context the call lapses if the dialog is deleted first.
    QTimer::singleShot(0, this, [this] { endGroupLearn(true); });
}

// Takes the group list of a finished registration, swaps the cloud ids in the model for the
// server's ids and moves on to the themes. Groups without a matching entry keep their id.
void GroupManager::slotDistributeTheme(QJsonArray groupArray)
{
    qDebug() << Q_FUNC_INFO << __LINE__ << groupArray;
    ClassGroupModel *model = GroupLearnController::instance()->classGroupModel();
    // Matched against the ids as they were: a server id may equal the cloud
    // id of another group.
    const QList<GroupLearn::ClassGroupInfo> before = model->groups();
    // Reads from before, writes to classes. With groups "1" and "2" and server ids 2 and 7, the
    // first becomes "2" and the second "7"; matching in the changed list could turn the first into
    // "7" as well.
    QList<GroupLearn::ClassGroupInfo> classes = before;
    for (int c = 0; c < before.size(); ++c) {
        for (const QJsonValue &value : qAsConst(groupArray)) {
            const QJsonObject entry = value.toObject();
            const QJsonObject classInfo = entry.value(QStringLiteral("class_info")).toObject();
            // Ids are compared as text, so a JSON number 12 matches "12". A face-to-face run has
            // an empty class id and matches an entry whose class_info is filled but whose classId
            // is empty or absent.
            if (classInfo.isEmpty()
                || classInfo.value(QStringLiteral("classId")).toVariant().toString() != before.at(c).classId)
                continue;
            for (const QJsonValue &item : entry.value(QStringLiteral("group_list")).toArray()) {
                const QJsonObject server = item.toObject();
                const QString cloudId = server.value(QStringLiteral("g_cloudid")).toVariant().toString();
                for (int g = 0; g < before.at(c).groups.size(); ++g) {
                    if (before.at(c).groups.at(g).groupId == cloudId)
                        classes[c].groups[g].groupId =
                            QString::number(server.value(QStringLiteral("id")).toVariant().toInt());
                }
            }
        }
    }
    model->setGroups(classes);
    // Hidden, not closed: closeEvent would announce the end of the study.
    hide();

    if (!m_themeWindow) {
        m_themeWindow = new ThemeManager;
        m_themeWindow->initPages();
        connect(m_themeWindow, &ThemeManager::sigStopGroupLearn, this, [this] {
            // Deleted later because the window is still emitting this signal.
            if (m_themeWindow)
                m_themeWindow->deleteLater();
            // Cleared at once, so that endGroupLearn and themeWindow() no longer see a window
            // waiting for its deletion.
            m_themeWindow = nullptr;
            sendGroupLearnStatus(false);
            GroupLearnController::instance()->reset();
        });
    }
    const QRect area = m_themeArea ? m_themeArea() : QRect();
    if (area.isValid()) {
        QRect rect = m_themeWindow->frameGeometry();
        // An area of 1920 x 1080 at the origin has its centre at (959, 539), which puts an 800 x
        // 600 window at (560, 240).
        rect.moveCenter(area.center());
        m_themeWindow->move(rect.topLeft());
        m_themeWindow->show();
    }
}

// Lists the online students whose uuid is in no group: with a, b and c online and b in a group,
// the page gets a and c. It is worked out anew on each call, so students who came online since the
// grouping ended are included.
void GroupManager::slotShowUnGroupStudents()
{
    m_stack->switchTo(3);
    m_ungroupedPage->reset();
    QSet<QString> grouped;
    for (const auto &cls : GroupLearnController::instance()->classGroupModel()->groups()) {
        for (const auto &group : cls.groups) {
            for (const QString &id : group.studentIds)
                grouped.insert(id);
        }
    }
    QList<KvMqtt::Student> ungrouped;
    for (const KvMqtt::Student &student : UserSession::instance()->onlineStudents()) {
        if (!grouped.contains(student.uuid))
            ungrouped << student;
    }
    m_ungroupedPage->setStudents(ungrouped);
}

// Looks the group up by class and group id; if there is no match the current page stays.
void GroupManager::showFixedGroup(const QString &classId, const QString &groupId)
{
    for (const auto &cls : GroupLearnController::instance()->classGroupModel()->groups()) {
        if (cls.classId != classId)
            continue;
        for (const auto &group : cls.groups) {
            if (group.groupId == groupId) {
                // Clears the id left by a face-to-face group, so that refreshMemberPage leaves the
                // page of a fixed group alone.
                m_memberPage->setProperty("groupId", QVariant());
                m_memberPage->showGroupInfo(group.groupName, group);
                m_stack->switchTo(2);
                break;
            }
        }
    }
}

// A face-to-face run is a single class without an id, so the first class is the one to search.
void GroupManager::showFaceGroup(const QString &groupId)
{
    const auto classes = GroupLearnController::instance()->classGroupModel()->groups();
    if (classes.isEmpty())
        return;
    for (const auto &group : classes.first().groups) {
        if (group.groupId == groupId) {
            m_memberPage->showGroupInfo(group.groupName, group);
            m_stack->switchTo(2);
            // Remembered on the page for refreshMemberPage, which redraws the member list when a
            // pick changes this group.
            m_memberPage->setProperty("groupId", groupId);
            return;
        }
    }
}

void GroupManager::refreshMemberPage(const QString &groupId)
{
    // An unset property reads as an empty string and would equal an empty groupId, hence the
    // second test.
    if (m_memberPage->property("groupId").toString() != groupId || groupId.isEmpty())
        return;
    const auto classes = GroupLearnController::instance()->classGroupModel()->groups();
    if (classes.isEmpty())
        return;
    for (const auto &group : classes.first().groups) {
        if (group.groupId == groupId) {
            m_memberPage->showGroupInfo(group.groupName, group);
            return;
        }
    }
}
