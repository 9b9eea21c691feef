// The question tools of the toolbar: the question bank and the screenshot
// question, each placed beside the toolbar.
#include "ToolBarHelper.h"


#include "BarrageControl.h"
#include "BroadcastTip.h"
#include "ClassRecordController.h"
#include "ClassSession.h"
#include "DataDistributionDlg.h"
#include "DataDistributionPopup.h"
#include "GroupManager.h"
#include "IconToolButton.h"
#include "InteractiveToolsPopup.h"
#include "IpMsgUdpHelper.h"
#include "KvCommentsWidget.h"
#include "KvFeedBackDlg.h"
#include "KvNetworkManager.h"
#include "KvPhotoTimeWidget.h"
#include "KvStudentListMain.h"
#include "KvVersionUpgradeManager.h"
#include "MoreToolsPopup.h"
#include "MoveToolButton.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "QuestionDBDlg.h"
#include "QuestionGrabDlg.h"
#include "QuestionPopup.h"
#include "RandomSession.h"
#include "ScreenRecorderLauncher.h"
#include "ToolBar.h"
#include "ToolBarForm.h"
#include "ToolBarHolder.h"
#include "ToolId.h"
#include "UrlConfig.h"
#include "UserSession.h"
#include "VideoSession.h"

namespace {

// At the toolbar's centre: beside it, centred on its height.
void placeAtToolBarCentre(ToolBar *bar, QWidget *window)
{
    // Uses the window's size and the toolbar's position as they are at this moment, so call it
    // again at each start; a later resize or toolbar move is not followed.
    window->setGeometry(bar->popupRect(bar->geometry().center().y(), window->size(), Qt::AlignVCenter));
}

} // namespace

// Toggles the question bank. The button's check mark is the running state: checked means this
// press stops the bank, unchecked means it starts it. The bank and the screenshot question exclude
// each other through their two marks.
void ToolBarHelper::btnDbQuestion()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->questionPopup)
        bar->questionPopup->hide();
    IconToolButton *grab = button(ToolId::ScreenshotQuestion);
    // A toolbar without the screenshot button counts as one where that question is not running.
    if (grab && grab->isToolChecked()) {
        PublicUtils::showFloatTips(tr("The screenshot question is running: no question bank now"), 3000, nullptr);
        return;
    }
    IconToolButton *b = button(ToolId::QuestionBank);
    if (!b)
        return;
    // The dialog is built on the first press and kept on the toolbar. Its connections belong in
    // this block, since making them at each press would run the handler several times per signal.
    if (!bar->questionDBDlg) {
        bar->questionDBDlg = new QuestionDBDlg(nullptr);
        bar->questionDBDlg->initConnect();
        // The mark follows the dialog's status signal and is not set by the press itself. The
        // button is looked up at each signal, so no pointer to it is held.
        connect(bar->questionDBDlg, &QuestionDBDlg::sigStatusChanged, this, [this](bool on) {
            if (IconToolButton *tool = button(ToolId::QuestionBank))
                tool->setToolChecked(on);
        });
    }
    if (b->isToolChecked()) {
        bar->questionDBDlg->stopDBQuestion();
        return;
    }
    bar->questionDBDlg->startDBQuestion();
    placeAtToolBarCentre(bar, bar->questionDBDlg);
}

QuestionGrabDlg *ToolBarHelper::grabQuestionDialog() const
{
    return m_grabQuestion;
}

// Toggles the screenshot question, the counterpart of btnDbQuestion with the same mutual
// exclusion. Here the dialog is deleted when the button ends the question, and a new one is built
// at the next start.
void ToolBarHelper::btnGrabQuestion()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->questionPopup)
        bar->questionPopup->hide();
    IconToolButton *bank = button(ToolId::QuestionBank);
    if (bank && bank->isToolChecked()) {
        PublicUtils::showFloatTips(tr("The question bank is running: no screenshot question now"), 3000, nullptr);
        return;
    }
    IconToolButton *b = button(ToolId::ScreenshotQuestion);
    if (!b)
        return;
    // A checked button without a dialog has nothing to end and falls through to a fresh start.
    if (b->isToolChecked() && m_grabQuestion) {
        m_grabQuestion->endQuestionGrab();
        m_grabQuestion->endAnswerModes();
        m_grabQuestion->close();
        // Deletion waits for the event loop, while the pointer is cleared at once, so
        // grabQuestionDialog returns null from here on.
        m_grabQuestion->deleteLater();
        m_grabQuestion = nullptr;
        b->setToolChecked(false);
        return;
    }
    // When the dialog itself has cleared the mark through questionGrabStatus, it still exists and
    // is reused with its connections.
    if (!m_grabQuestion) {
        m_grabQuestion = new QuestionGrabDlg;
        connect(m_grabQuestion, &QuestionGrabDlg::questionGrabStatus, b, &IconToolButton::setToolChecked);
        // Queued: leaving deletes the dialog, which is still in its upload callback.
        connect(m_grabQuestion, &QuestionGrabDlg::loginConflict, this, [this] {
            ClassSession::instance()->tipText = tr("The account is logged in on another device");
            exitClient(1001);
        }, Qt::QueuedConnection);
        m_grabQuestion->initUI();
        // The callback asks the holder for the geometry at each call instead of keeping bar. It
        // needs a toolbar to be set, as the holder does not check for one.
        m_grabQuestion->setToolBar(bar, [](const QSize &size) {
            ToolBarHolder *holder = ToolBarHolder::instance();
            return holder->popupRect(holder->toolBarGeometry().center().y(), size, Qt::AlignVCenter);
        });
    }
    // Checked before the start, so that a status the dialog reports while starting has the last
    // word.
    b->setToolChecked(true);
    m_grabQuestion->startQuestionGrab();
    m_grabQuestion->show();
    placeAtToolBarCentre(bar, m_grabQuestion);
}
