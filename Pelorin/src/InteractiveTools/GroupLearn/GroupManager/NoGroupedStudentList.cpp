/*
 * Lists the students who are in no group and moves the checked ones into a group picked from a
 * popup. setStudents fills the list and the popup, onGroupChosen remembers the picked position,
 * and slotForceGroup writes the checked students to the controller's shared ClassGroupModel, takes
 * them off this list and reports the remaining count. The OK button is tied to the check marks:
 * without a checked student it stays disabled.
 */
#include "NoGroupedStudentList.h"

#include "ClassGroupModel.h"
#include "GroupLearnAsk.h"
#include "GroupLearnController.h"
#include "GroupLearnStyle.h"
#include "GroupListPopup.h"
#include "GroupPageParts.h"
#include "StudentDelegate.h"
#include "StudentModel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

NoGroupedStudentList::NoGroupedStudentList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NoGroupedStudentList"));
    resize(291, 449);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Sets goBackBtn and groupNameLabel, which the next line and the connects below already use.
    layout->addWidget(GroupPageParts::topBar(this, &goBackBtn, &groupNameLabel));
    groupNameLabel->setText(tr("Not grouped"));

    auto *stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("stackedWidget_4"));
    auto *infoPage = new QWidget(stack);
    infoPage->setObjectName(QStringLiteral("infoPage"));
    auto *infoLayout = new QVBoxLayout(infoPage);
    infoLayout->setContentsMargins(10, 10, 10, 0);
    listView = GroupPageParts::studentView(infoPage);
    listView->setObjectName(QStringLiteral("listView"));
    infoLayout->addWidget(listView, 1);

    auto *bottom = new QWidget(infoPage);
    bottom->setObjectName(QStringLiteral("widget"));
    bottom->setMinimumHeight(45);
    auto *bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(10, 14, 10, 12);
    bar->setSpacing(12);
    auto *label = new QLabel(tr("Group into:"), bottom);
    label->setObjectName(QStringLiteral("label"));
    label->setStyleSheet(QStringLiteral("font-size:14px;color:#333333;"));
    comBoboxWgt = new QWidget(bottom);
    comBoboxWgt->setObjectName(QStringLiteral("comBoboxWgt"));
    comBoboxWgt->setFixedHeight(35);
    comBoboxWgt->setAttribute(Qt::WA_StyledBackground);
    comBoboxWgt->setStyleSheet(QStringLiteral("#comBoboxWgt{border:1px solid #BABABA;border-radius:4px;}"));
    auto *combo = new QHBoxLayout(comBoboxWgt);
    combo->setContentsMargins(10, 0, 8, 0);
    selectGroupNameLabel = new QLabel(comBoboxWgt);
    selectGroupNameLabel->setObjectName(QStringLiteral("selectGroupNameLabel"));
    selectGroupNameLabel->setStyleSheet(QStringLiteral("font-size:14px;color:#333333;"));
    expandBtn = new QPushButton(comBoboxWgt);
    expandBtn->setObjectName(QStringLiteral("expandBtn"));
    expandBtn->setFixedSize(17, 17);
    expandBtn->setCursor(Qt::PointingHandCursor);
    expandBtn->setStyleSheet(GroupLearnStyle::imageButton(QStringLiteral(":/ToolbarImage/res/arrowDownUp.svg"),
                                                          QStringLiteral(":/ToolbarImage/res/arrowDownDown.svg")));
    combo->addWidget(selectGroupNameLabel, 1);
    combo->addWidget(expandBtn);
    okBtn = new QPushButton(tr("OK"), bottom);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    okBtn->setFixedSize(62, 35);
    okBtn->setCursor(Qt::PointingHandCursor);
    okBtn->setStyleSheet(GroupLearnStyle::redButton());
    okBtn->setEnabled(false);
    bar->addWidget(label);
    bar->addWidget(comBoboxWgt, 1);
    bar->addWidget(okBtn);
    infoLayout->addWidget(bottom);
    stack->addWidget(infoPage);
    stack->addWidget(GroupPageParts::emptyPage(stack));
    layout->addWidget(stack, 1);

    connect(goBackBtn, &QPushButton::clicked, this, &NoGroupedStudentList::sigGoBack);
    connect(expandBtn, &QPushButton::clicked, this, &NoGroupedStudentList::showGroupPopup);
    connect(okBtn, &QPushButton::clicked, this, &NoGroupedStudentList::slotForceGroup);
    // Has to come after the label is built, since reset writes the first target into it.
    reset();
}

GroupListPopup *NoGroupedStudentList::groupPopup() const
{
    return m_popup;
}

// Label and index must name the same group: the text shows number 1 while the index counts from 0.
// The word is translated in the context of GroupSelecting, so its translation there is used here
// too.
void NoGroupedStudentList::reset()
{
    selectGroupNameLabel->setText(QString::number(1) + QCoreApplication::translate("GroupSelecting", "group"));
    m_targetIndex = 0;
}

void NoGroupedStudentList::setStudents(const QList<KvMqtt::Student> &students)
{
    // Model, view setup and connection are made on the first call; repeating them would connect
    // another delegate each time.
    if (!m_model) {
        m_model = new StudentModel(this);
        auto *delegate = new StudentDelegate(3, listView);
        listView->setModel(m_model);
        listView->setItemDelegate(delegate);
        connect(delegate, &StudentDelegate::selectChanged, this, [this] { updateOkButton(); });
    }
    m_model->setStudents(students);

    // The names of all classes go into one list in model order, and the position in that list is
    // what the popup reports to onGroupChosen.
    QStringList names;
    const auto classes = GroupLearnController::instance()->classGroupModel()->groups();
    for (const auto &cls : classes) {
        for (const auto &group : cls.groups)
            names << group.groupName;
    }
    if (!m_popup) {
        m_popup = new GroupListPopup(this);
        connect(m_popup, &GroupListPopup::sigItemClicked, this, &NoGroupedStudentList::onGroupChosen);
    }
    m_popup->setNames(names);
    // A new list starts with OK disabled; the delegate's selectChanged enables it through
    // updateOkButton.
    okBtn->setEnabled(false);
}

void NoGroupedStudentList::showGroupPopup()
{
    // The popup does not exist before the first setStudents, so until then the arrow does nothing.
    if (!m_popup)
        return;
    // Shown before it is placed, so that the geometry read next has the size the popup really
    // takes on screen.
    m_popup->show();
    QRect rect = m_popup->geometry();
    rect.moveCenter(comBoboxWgt->mapToGlobal(comBoboxWgt->rect().center()));
    // Moves the popup from centred on the box to below it. For a height of 200 the shift is 100 +
    // 23 = 123, which puts the top edge about 23 pixels under the middle of the box; as the box is
    // 35 high, a gap of roughly 5 pixels remains.
    rect.translate(0, rect.height() / 2 + 23);
    m_popup->setGeometry(rect);
}

// Changes the target but moves nobody yet; that waits for OK. The popup exists here because this
// slot is reached through its signal.
void NoGroupedStudentList::onGroupChosen(int index, const QString &name)
{
    m_targetIndex = index;
    selectGroupNameLabel->setText(name);
    m_popup->close();
    updateOkButton();
}

// A model not yet created counts as nothing checked.
void NoGroupedStudentList::updateOkButton()
{
    okBtn->setEnabled(m_model && !m_model->checkedStudents().isEmpty());
}

void NoGroupedStudentList::slotForceGroup()
{
    if (!m_model)
        return;
    ClassGroupModel *groups = GroupLearnController::instance()->classGroupModel();
    // The target counts from 0 and the ids built here from 1: the first entry, index 0, gives "1",
    // and index 4 gives "5".
    const QString groupId = QString::number(m_targetIndex + 1);
    // The student is added for each class in the shared model before being taken off this list.
    for (const KvMqtt::Student &student : m_model->checkedStudents()) {
        for (const auto &cls : groups->groups())
            groups->addStudentToGroup(cls.classId, groupId, student.uuid);
        m_model->removeStudent(student);
    }
    // The checked students have just been removed, so the button is switched off here without
    // waiting for selectChanged.
    okBtn->setEnabled(false);
    // Sent after the loop, so the count is taken when the moved students are already gone.
    emit sigUnGroupStudentSizeChanged(m_model->allCount());
}

// The caller learns from the result whether the user agreed to end; sigClose goes out before true
// is returned.
bool NoGroupedStudentList::confirmEnd()
{
    if (GroupLearnAsk::ask(this, GroupLearnAsk::endQuestion()) != GroupLearnAsk::Accepted)
        return false;
    emit sigClose();
    return true;
}
