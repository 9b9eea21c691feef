#pragma once

#include <QPointer>
#include <QWidget>

class ClassSession;
class KvStudentOffLineList;
class SortProxyModel;
class StudentControl;
class StudentDelegate;
class StudentModel;
class UserSession;

namespace Ui {
class KvStudentListMain;
}

// The roster of a running lesson: the joined students with a class filter and
// the online counter, and evaluation, screen lock, unlock and shutdown of the
// checked students. Offline lessons show the class code in the header.
class KvStudentListMain : public QWidget
{
    Q_OBJECT
public:
    explicit KvStudentListMain(QWidget *parent = nullptr);
    ~KvStudentListMain() override;

    void init();
    void showOnlinePage();
    void updateButtons(bool enabled);

private:
    void initUi();
    void initConnect();
    void onClassFilterChanged();
    void onCountChanged(int count);
    void lockCheckedStudents();
    void unlockCheckedStudents();
    void setLockForChecked(bool lock);
    void shutdownCheckedPads();
    void evaluateStudents();
    void onPadEvaluate(const QString &name, int type);
    void showAwardPopup(const QString &name, const QString &picture, const QString &text);
    void showMaskOver();
    void showOfflineList();
    void showTotal(const QString &key);

    Ui::KvStudentListMain *ui;
    StudentModel *m_model = nullptr;
    SortProxyModel *m_proxy = nullptr;
    StudentDelegate *m_delegate = nullptr;
    StudentControl *m_control = nullptr;
    ClassSession *m_lesson = nullptr;
    UserSession *m_users = nullptr;
    QPointer<KvStudentOffLineList> m_offline;
};
