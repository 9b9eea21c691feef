#pragma once

#include <QWidget>

class GroupRegistration;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class SelectTipButton;
class SpinBox;
struct HttpResult;

// First page of the group-learning dialog: fixed groups of the platform,
// loaded for the lesson's classes and registered on the classroom server, or
// face-to-face grouping with a number of groups.
class GroupTypeSelect : public QWidget
{
    Q_OBJECT
public:
    explicit GroupTypeSelect(QWidget *parent = nullptr);

    void init();
    void reset();
    void getFixGroupInfo();
    bool confirmEnd();
    // Answers still on their way are dropped (the group study ended).
    void dropPendingAnswers();

    static const QString fixedGroupsPath;

    SelectTipButton *fixedBtn = nullptr;
    SelectTipButton *faceBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QListView *fixedGrouplistView = nullptr;
    QPushButton *sendTopicalBtn = nullptr;
    SpinBox *spinBox = nullptr;
    QPushButton *startGroupBtn = nullptr;
    QLabel *noGroupBtnTipLabel = nullptr;

signals:
    void sigClose();
    void sigStartGrouping(int iGroupNum);
    void sigShowGroupInfo(QString strClassId, QString strGroupId);
    void sigDistributeTheme(QJsonArray groupArray);

public slots:
    void slotSendTheme();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void httpResultCallBack(const HttpResult &result);
    void openPlatform();

    GroupRegistration *m_registration = nullptr;
    int m_fixedRequest = 0;
};
