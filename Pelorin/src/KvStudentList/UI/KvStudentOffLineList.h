#pragma once

#include "KvMqttStudent.h"

#include <QList>
#include <QWidget>

class ClassSession;
class SortProxyModel;
class StudentDelegate;
class StudentModel;
class UserSession;

namespace Ui {
class KvStudentOffLineList;
}

// The students of the lesson's classes whose tablets are not in the lesson.
// Follows joins and departures by itself, also while hidden.
class KvStudentOffLineList : public QWidget
{
    Q_OBJECT
public:
    explicit KvStudentOffLineList(QWidget *parent = nullptr);
    ~KvStudentOffLineList() override;

signals:
    void sigClose();
    void sigBack();

private:
    void initUi();
    void initConnect();
    void init();
    void onClassFilterChanged();
    void showCount(int count);

    Ui::KvStudentOffLineList *ui;
    StudentModel *m_model = nullptr;
    SortProxyModel *m_proxy = nullptr;
    StudentDelegate *m_delegate = nullptr;
    ClassSession *m_lesson = nullptr;
    UserSession *m_users = nullptr;
    QList<KvMqtt::Student> m_seed;
};
