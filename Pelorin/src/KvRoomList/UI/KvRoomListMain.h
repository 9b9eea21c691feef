#pragma once

#include <QJsonArray>
#include <QPointer>
#include <QWidget>

#include <functional>

class KvRoomListDelegate;
class KvRoomListModel;
class QMenu;
class QSystemTrayIcon;
struct HttpResult;

namespace Ui {
class KvRoomListMain;
}

// The teacher's classes after an online login and after every lesson: cards to
// choose classes from, the start of a lesson with them, links to the teacher's
// web pages, a small settings menu and a tray icon while the window is closed.
class KvRoomListMain : public QWidget
{
    Q_OBJECT
public:
    explicit KvRoomListMain(QWidget *parent = nullptr);
    ~KvRoomListMain() override;

    void refresh(bool showCloudBoxNotice);

    // Ends the process for the tray menu's quit entry; replaceable in tests.
    static std::function<void(int)> processExit;

signals:
    void sigClassBegin();
    void sigLogout();

public slots:
    void slotSelectChanged(int row);
    void slotStartClass();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onLocalTeachingToggled(bool checked);
    void updateClassList(bool ok);
    void onClassBegin(bool ok);
    void onUserConflict();
    void showCloudBoxNotice();
    void postCanSelect(const QStringList &classIds, const std::function<void(const HttpResult &)> &handler);
    void onCanSelectReply(const QString &classId, const HttpResult &result);
    void onStartClassReply(const HttpResult &result);
    // Common judgement of a canselect answer: false when the answer lets
    // nothing go on (failure shown, or log-out under way).
    bool canSelectAnswerUsable(const HttpResult &result);
    static QJsonArray classesInLesson(const HttpResult &result);
    void showClassing(const QJsonArray &entries);
    void chooseSubject();
    void updateStartButton();
    void openPage(const QString &route);
    void initPersonalMenu();
    void showPersonalMenu();
    void showFeedback();
    void showVersionUpgrade();
    void confirmLogout();
    void initTray();
    void showFromTray();
    void quitApplication();

    Ui::KvRoomListMain *ui;
    KvRoomListModel *m_model = nullptr;
    KvRoomListDelegate *m_delegate = nullptr;
    QMenu *m_personalMenu = nullptr;
    QMenu *m_trayMenu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    bool m_startInProgress = false;
};
