#pragma once

#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QWidget>

class BroadcastTip;
class GroupManager;
class InteractiveToolsPopup;
class KvCommentsWidget;
class KvFeedBackDlg;
class KvPhotoTimeWidget;
class DataDistributionDlg;
class DataDistributionPopup;
class KvStudentListMain;
class KvVersionUpgradeManager;
class MoreToolsPopup;
class QTimer;
class QuestionPopup;
class QuestionDBDlg;
class ToolBarForm;
class ToolBarHelper;

// The floating toolbar of a lesson at the right edge of the screen: the
// student badge, six tool buttons and the drag handle. It owns (through its
// dispatcher) the lesson's tool windows, places popups beside itself, ends an
// idle lesson and removes the lesson's temporary folder when it goes.
class ToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit ToolBar(QWidget *parent = nullptr);
    ~ToolBar() override;

    // Builds the toolbar; the holder must point at it already.
    void init();
    void showAtRightEdge();
    // Runs the dispatch for id on the next pass of the event loop.
    void postToolClick(const int &id, const QJsonObject &data);
    void registerToolButton(const int &id, QWidget *button);
    QWidget *toolButton(int id) const { return m_toolButtons.value(id).data(); }
    QRect popupRect(const int &y, const QSize &size, const int &align) const;
    // Available geometry of the screen under the toolbar's bottom-left corner.
    QRect screenGeometry() const;
    void disableToolsByMode();
    void restartNoOperatorTimer();
    // The lesson is being left: no more idle questions.
    void stopNoOperatorMonitor();

    ToolBarForm *form() const { return m_form; }
    ToolBarHelper *helper() const { return m_helper; }

    // Length of one idle minute (60000 ms; tests shorten it).
    static void setIdleMinuteMs(qint64 msecs);

    // The lesson's tool windows, created on first use, deleted by the dispatcher.
    QPointer<InteractiveToolsPopup> interactiveToolsPopup;
    QPointer<QuestionPopup> questionPopup;
    QPointer<MoreToolsPopup> moreToolsPopup;
    QPointer<KvStudentListMain> rosterWindow;
    QPointer<KvFeedBackDlg> feedBackDlg;
    QPointer<BroadcastTip> broadcastTip;
    QPointer<QuestionDBDlg> questionDBDlg;
    QPointer<KvPhotoTimeWidget> photoTimeWidget;
    QPointer<DataDistributionPopup> dataDistributionPopup;
    QPointer<DataDistributionDlg> dataDistributionDlg;
    QPointer<GroupManager> groupManager;
    QPointer<KvVersionUpgradeManager> versionUpgradeManager;
    QPointer<KvCommentsWidget> commentsWidget;

public slots:
    void slotUpdateNumTip(int online);
    void slotNotOperatorTimeOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initToolButtons();
    void readWebDebugSettings();
    void clearTemp();

    ToolBarForm *m_form = nullptr;
    ToolBarHelper *m_helper = nullptr;
    // Popup buttons go with their popups: an entry of a deleted one reads null.
    QMap<int, QPointer<QWidget>> m_toolButtons;
    QTimer *m_idleTimer = nullptr;
    bool m_idleDialogOpen = false;
    bool m_idleStopped = false;
};
