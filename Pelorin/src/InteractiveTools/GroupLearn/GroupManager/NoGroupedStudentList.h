/*
 * Declares a widget that pairs a student list with a group choice and reports outward through
 * signals. The student model and the target index are the state that outside code reads through
 * the inline getters.
 */
#pragma once

#include "KvMqttStudent.h"

#include <QPointer>
#include <QWidget>

class GroupListPopup;
class QLabel;
class QListView;
class QPushButton;
class StudentModel;

// The students in the lesson who picked no group: the teacher ticks some,
// chooses a group and puts them there.
class NoGroupedStudentList : public QWidget
{
    Q_OBJECT
public:
    explicit NoGroupedStudentList(QWidget *parent = nullptr);

    void reset();
    void setStudents(const QList<KvMqtt::Student> &students);
    bool confirmEnd();

    StudentModel *studentModel() const { return m_model; }
    // Defined out of line because turning the QPointer into a plain pointer needs the complete
    // popup class, which is only forward-declared here.
    GroupListPopup *groupPopup() const;
    int targetGroupIndex() const { return m_targetIndex; }

    QPushButton *goBackBtn = nullptr;
    QLabel *groupNameLabel = nullptr;
    QListView *listView = nullptr;
    QWidget *comBoboxWgt = nullptr;
    QLabel *selectGroupNameLabel = nullptr;
    QPushButton *expandBtn = nullptr;
    QPushButton *okBtn = nullptr;

signals:
    void sigGoBack();
    void sigUnGroupStudentSizeChanged(int iUngroupdSize);
    void sigClose();

public slots:
    void slotForceGroup();
    void showGroupPopup();

private:
    void onGroupChosen(int index, const QString &name);
    void updateOkButton();

    StudentModel *m_model = nullptr;
    // Turns null by itself once the popup is destroyed, so test it before each use.
    QPointer<GroupListPopup> m_popup;
    int m_targetIndex = 0;
};
