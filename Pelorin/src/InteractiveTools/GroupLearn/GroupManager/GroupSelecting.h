#pragma once

#include <QJsonArray>
#include <QPointer>
#include <QWidget>

class MqttMsgProtocol;
class AskDlg;
class GroupRegistration;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;

// Face-to-face grouping: numbered groups, a countdown of 120 ticks while
// the tablets pick their groups, the final groups announced with
// "group"/"end", and from there regrouping, forced grouping or the themes.
class GroupSelecting : public QWidget
{
    Q_OBJECT
public:
    explicit GroupSelecting(QWidget *parent = nullptr);

    void init();
    void startGrouping(int groupCount);
    void reset();
    bool confirmEnd();
    // model: 0 time up and "完成分组" chosen, 1 "完成分组" pressed, 2 forced grouping.
    void finishGrouping(int model);
    // Answers still on their way are dropped (the group study ended).
    void dropPendingAnswers();

    // Length of one countdown tick (1000 ms; tests shorten it).
    static void setTickInterval(int msecs);
    QTimer *countdown() const { return m_timer; }

    QLabel *remainTimeLabel = nullptr;
    QPushButton *closeBtn = nullptr;
    QListView *selectinglistView = nullptr;
    QWidget *noGroupedWgt = nullptr;
    QLabel *numLabel = nullptr;
    QPushButton *noGroupedBtn = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QPushButton *finishGroupBtn = nullptr;
    QPushButton *sendTopicalBtn = nullptr;
    QPushButton *groupAgainBtn = nullptr;

signals:
    void sigClose();
    void sigShowNoGroupedList();
    void sigDistributeTheme(QJsonArray groupArray);
    void sigShowGroupInfo(QString strClassId, QString strGroupId);
    void sigGroupMemeberChanged(QString strGroupId);

public slots:
    void slotRcvMqttMsg(const QString &topic, const MqttMsgProtocol &message, const QString &msg);
    void slotTimeOut();
    void slotReGroup();
    void slotUnGroupStudentSizeChanged(int iSize);
    void slotSendTheme();

private:
    // Title and countdown for a running (true) or finished grouping.
    void showTitleFor(bool running);
    void buildForm();
    void askAtZero();
    // Rejects the open question, so a new one can take its place.
    void dismissQuestion();
    // Asks to end; accepted: countdown stopped, sigClose.
    bool askEnd();

    QTimer *m_timer = nullptr;
    QPointer<AskDlg> m_question;
    bool m_questionDismissed = false;
    bool m_ended = false;
    bool m_viewReady = false;
    GroupRegistration *m_registration = nullptr;
};
