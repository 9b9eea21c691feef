#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class MqttMsgProtocol;
class BroadcastTip;
class DataDistributionDlg;
class IconToolButton;
class QuestionGrabDlg;
class KvVersionUpgradeManager;
class ToolBar;

// The dispatcher behind the toolbar: every tool button, popup button and the
// badge end in toolClicked with a tool id. It opens, toggles or refuses the
// tool, answers the tablets' commands, and runs the two ways out of a lesson
// (class out and exit) whose exit codes main reads. The tool windows are the
// toolbar's members, reached through ToolBarHolder.
class ToolBarHelper : public QObject
{
    Q_OBJECT
public:
    explicit ToolBarHelper(QObject *parent = nullptr);

    void init();
    void toolClicked(const int &id, const QJsonObject &data);

    // Leave the lesson; each runs once per lesson, whichever comes first.
    void classOut(bool abnormal);
    void exitClient(int code);
    void freeClient();
    void releaseTools();
    void packUp();
    void btnScreenRecord();
    void btnScreenBroadcast(const bool &ask);
    // Tool 15, the question bank: starts or stops it; refused while tool 14 runs.
    void btnDbQuestion();
    // Tool 14: opens the screenshot question dialog, or ends its question and closes it.
    void btnGrabQuestion();
    QuestionGrabDlg *grabQuestionDialog() const;
    void btnPhotoUpdate();
    // Tools 4 to 7: the menu, local files, demo and teaching resources.
    void btnDataDistribute(int id);
    void btnGroupLearn(const QJsonObject &data);

signals:
    // Each dispatch, before it acts.
    void toolDispatched(int id, const QJsonObject &data);

public slots:
    void slotRcvMqttMsg(const QString &topic, const MqttMsgProtocol &msg, const QString &payload);
    void slotBoxStatusChanged(bool online);

private:
    IconToolButton *button(int id) const;
    // Tools 2, 13 and 18: the popups beside their buttons.
    void showPopup(int id);
    void showRoster();
    void randomPick();
    // Tool 8: the students' screens compared.
    void screenComparison();
    // Tool 10: the bullet comments.
    void bulletComments();
    // Tool 17: the screen annotation.
    void annotate();
    template <typename Popup> static Popup *ensurePopup(QPointer<Popup> &popup);
    void openWebPage(const QString &route);
    void showFeedback();
    void hideMorePopup();
    // The screen broadcast: the tip made on first use, and the stops that
    // need no confirmation (also of a broadcast still starting).
    BroadcastTip *broadcastTip();
    bool broadcastActive() const;
    void broadcastRequest(const QString &payload);
    // The photo collection, hidden, with its status driving button 3.
    void createPhotoSession();
    DataDistributionDlg *ensureDataDistributionDlg();
    // Tool 22's manager, made once per toolbar.
    KvVersionUpgradeManager *ensureVersionUpgradeManager();
    // False (and logged) when the lesson is already being left.
    bool startLeaving(const char *how);

    bool m_leaving = false;
    QPointer<QuestionGrabDlg> m_grabQuestion;
};
