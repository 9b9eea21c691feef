#pragma once

#include <QWidget>

class MqttMsgProtocol;
class GroupSubmitStatusListModel;
class QLabel;
class QListView;
class QPushButton;
class QTimer;

// Second page of the theme window: the groups with their submissions, a
// clock since the themes went out, and "停止讨论".
class ThemeStatus : public QWidget
{
    Q_OBJECT
public:
    explicit ThemeStatus(QWidget *parent = nullptr);
    ~ThemeStatus() override;

    void init();
    void startTiming();
    bool closePage(bool ask);

    // Length of one clock tick (1000 ms; tests shorten it).
    static void setTickInterval(int msecs);
    QTimer *clock() const { return m_timer; }
    GroupSubmitStatusListModel *statusModel() const { return m_model; }

    QLabel *timeLabel = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QListView *listView = nullptr;
    QPushButton *stopBtn = nullptr;

signals:
    void sigClosed();
    void sigStopSubmit();
    void sigShowMin();

public slots:
    void slotStopSubmit();
    void slotRcvMqttMsg(const QString &topic, const MqttMsgProtocol &envelope, const QString &msg);
    // One second more on the clock.
    void tick();

private:
    void buildForm();

    QTimer *m_timer = nullptr;
    GroupSubmitStatusListModel *m_model = nullptr;
};
