/*
 * Shows the students of one group under a bar with a back button and the group's name, or an empty
 * page when the group has nobody. The constructor builds both pages once; showGroupInfo then picks
 * the page and refills a single model that it creates when first needed. Leaving goes out as
 * signals: sigGoBack straight from the button, sigClose after the question in confirmEnd was
 * accepted.
 */
#include "GroupStudentList.h"

#include "GroupPageParts.h"
#include "GroupLearnAsk.h"
#include "GroupLearnStyle.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "UserSession.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

GroupStudentList::GroupStudentList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupStudentList"));
    resize(351, 408);
    setStyleSheet(QStringLiteral("#GroupStudentList{background-color:#FFFFFF;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // topBar fills goBackBtn and groupNameLabel through these pointers, so it must run before the
    // connect below and before showGroupInfo sets the title.
    QWidget *topBar = GroupPageParts::topBar(this, &goBackBtn, &groupNameLabel);
    layout->addWidget(topBar);
    connect(goBackBtn, &QPushButton::clicked, this, &GroupStudentList::sigGoBack);

    stackedWidget_4 = new QStackedWidget(this);
    stackedWidget_4->setObjectName(QStringLiteral("stackedWidget_4"));
    auto *infoPage = new QWidget(stackedWidget_4);
    infoPage->setObjectName(QStringLiteral("infoPage"));
    auto *infoLayout = new QVBoxLayout(infoPage);
    infoLayout->setContentsMargins(10, 10, 10, 10);
    groupStudentInfolistView = GroupPageParts::studentView(infoPage);
    groupStudentInfolistView->setObjectName(QStringLiteral("groupStudentInfolistView"));
    infoLayout->addWidget(groupStudentInfolistView);
    stackedWidget_4->addWidget(infoPage);
    stackedWidget_4->addWidget(GroupPageParts::emptyPage(stackedWidget_4));
    layout->addWidget(stackedWidget_4, 1);
}

void GroupStudentList::showGroupInfo(const QString &groupName, const GroupLearn::GroupInfo &group)
{
    groupNameLabel->setText(groupName);
    // Page 1 is the empty page. The early return leaves the model as it was, so it may still hold
    // the students of the group shown before.
    if (group.studentIds.isEmpty()) {
        stackedWidget_4->setCurrentIndex(1);
        return;
    }
    stackedWidget_4->setCurrentIndex(0);
    // Made for the first group with students and reused later, so view and delegate are set up
    // once.
    if (!m_model) {
        m_model = new StudentModel(this);
        groupStudentInfolistView->setModel(m_model);
        groupStudentInfolistView->setItemDelegate(new StudentDelegate(2, groupStudentInfolistView));
    }
    QList<KvMqtt::Student> students;
    for (const QString &id : group.studentIds)
        students << UserSession::instance()->findStudent(id);
    m_model->setStudents(students);
}

// True means the user accepted and sigClose has already gone out; on any other answer nothing is
// emitted.
bool GroupStudentList::confirmEnd()
{
    if (GroupLearnAsk::ask(this, GroupLearnAsk::endQuestion()) != GroupLearnAsk::Accepted)
        return false;
    emit sigClose();
    return true;
}
