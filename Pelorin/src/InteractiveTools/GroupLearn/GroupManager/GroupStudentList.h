/*
 * Declares a page that lists one group's students and tells its owner through signals when the
 * user goes back or ends the group study.
 */
#pragma once

#include "GroupLearnTypes.h"

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class StudentModel;

// The members of one group, or a note that nobody joined it yet.
class GroupStudentList : public QWidget
{
    Q_OBJECT
public:
    explicit GroupStudentList(QWidget *parent = nullptr);

    void showGroupInfo(const QString &groupName, const GroupLearn::GroupInfo &group);
    bool confirmEnd();

    // Null until showGroupInfo has run with a group that has students.
    StudentModel *studentModel() const { return m_model; }

    QPushButton *goBackBtn = nullptr;
    QLabel *groupNameLabel = nullptr;
    QStackedWidget *stackedWidget_4 = nullptr;
    QListView *groupStudentInfolistView = nullptr;

signals:
    void sigGoBack();
    void sigClose();

private:
    StudentModel *m_model = nullptr;
};
