// The tools that collect and hand out the class's work: the photo
// collection, the file distribution and group learning.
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

// Runs three tools whose buttons work as switches: a click on an unchecked button starts the tool
// or opens its menu, and a click on a checked one can end it. The windows are made on first need
// and kept on the toolbar, and their status signals are connected at creation, so each window is
// connected once. Those signals set the button's checked state, which the next click reads to
// choose its branch. The photo window differs in being replaced after a stop; any nonzero status
// from it checks the button, and 0 unchecks it.
void ToolBarHelper::createPhotoSession()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    bar->photoTimeWidget = new KvPhotoTimeWidget;
    connect(bar->photoTimeWidget, &KvPhotoTimeWidget::photoUploadStatus, this, [this](int status) {
        if (IconToolButton *b = button(ToolId::PhotoUpload))
            b->setToolChecked(status != 0);
    });
}

void ToolBarHelper::btnPhotoUpdate()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    IconToolButton *b = button(ToolId::PhotoUpload);
    if (!b)
        return;
    // The button's checked state decides the direction: checked means this click stops the
    // collection, unchecked means it starts one.
    if (b->isToolChecked()) {
        if (bar->photoTimeWidget) {
            bar->photoTimeWidget->stopPhotoUpload();
            // Its close ends the collection; no status of it reaches the button after.
            bar->photoTimeWidget->close();
            // The old widget is deleted before createPhotoSession overwrites the pointer, and its
            // connection goes with it. The replacement stays hidden until the next start.
            delete bar->photoTimeWidget;
            createPhotoSession();
        }
        // Set by hand, since the deleted widget can no longer report a status.
        b->setToolChecked(false);
        return;
    }
    // Creating only when none exists matters: overwriting a live pointer would leave the old
    // widget connected to the button.
    if (!bar->photoTimeWidget)
        createPhotoSession();
    // The button is not checked here; that waits for a nonzero photoUploadStatus.
    bar->photoTimeWidget->startUpload();
}

DataDistributionDlg *ToolBarHelper::ensureDataDistributionDlg()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar->dataDistributionDlg) {
        bar->dataDistributionDlg = new DataDistributionDlg;
        bar->dataDistributionDlg->init();
        // Connected only when the dialog is made, so reuse adds no second handler. The session's
        // activities change by one bit and the others stay: if the flag were 4, activities of 1
        // would become 5 on start, remain 5 on a repeated start, and return to 1 on stop.
        connect(bar->dataDistributionDlg, &DataDistributionDlg::sigDataDistributeStatusChanged, this, [this](bool on) {
            if (IconToolButton *b = button(ToolId::DataDistribution))
                b->setToolChecked(on);
            ClassSession *cs = ClassSession::instance();
            if (on)
                cs->activities |= ClassSession::DataDistribution;
            else
                cs->activities &= ~int(ClassSession::DataDistribution);
        });
    }
    return bar->dataDistributionDlg;
}

// The DataDistribution id toggles the menu; the other ids act on the dialog directly. The menu is
// hidden first in either case, so choosing an entry also dismisses it.
void ToolBarHelper::btnDataDistribute(int id)
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->dataDistributionPopup)
        bar->dataDistributionPopup->hide();
    if (id == ToolId::DataDistribution) {
        if (bar->interactiveToolsPopup)
            bar->interactiveToolsPopup->close();
        IconToolButton *b = button(ToolId::DataDistribution);
        if (!b)
            return;
        // While a distribution runs, the click ends it instead of opening the menu. The button is
        // unchecked by the dialog's status signal, not here.
        if (b->isToolChecked()) {
            if (bar->dataDistributionDlg)
                bar->dataDistributionDlg->forceClose();
            return;
        }
        if (!bar->dataDistributionPopup) {
            bar->dataDistributionPopup = new DataDistributionPopup;
            bar->dataDistributionPopup->init();
        }
        // The session can refuse the activity; its tipText is then shown for 3000 ms and the menu
        // stays hidden, though already built for the next click.
        if (!ClassSession::instance()->openActivity(ClassSession::DataDistribution)) {
            PublicUtils::showFloatTips(ClassSession::instance()->tipText, 3000, nullptr);
            return;
        }
        DataDistributionPopup *popup = bar->dataDistributionPopup;
        popup->setGeometry(bar->popupRect(b->mapToGlobal(QPoint(0, 0)).y(), popup->size(), Qt::AlignTop));
        popup->show();
        return;
    }
    if (!button(ToolId::DataDistribution))
        return;
    DataDistributionDlg *dlg = ensureDataDistributionDlg();
    // The dialog's size is read when this runs, so each branch calls it after opening the dialog.
    const auto placeAtCentre = [bar, dlg] {
        dlg->setGeometry(bar->popupRect(bar->geometry().center().y(), dlg->size(), Qt::AlignVCenter));
    };
    if (id == ToolId::LocalFiles) {
        // When selectLocalFiles returns false, the dialog is neither shown nor moved.
        if (dlg->selectLocalFiles()) {
            dlg->show();
            placeAtCentre();
        }
    } else if (id == ToolId::DemoResources) {
        dlg->openDemoResources(true);
        placeAtCentre();
    } else {
        // Any id not matched above lands here, not only the teaching resources one.
        dlg->openTeachingResources(true, QStringLiteral("教学资源"), SERVER_URL + ROUTE_RESOURCE);
        placeAtCentre();
    }
}

void ToolBarHelper::btnGroupLearn(const QJsonObject &data)
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    IconToolButton *b = button(ToolId::GroupLearning);
    if (!b)
        return;
    if (b->isToolChecked()) {
        // Only a call with empty data ends a running group session. A call carrying data leaves it
        // untouched, so a repeated start request cannot stop it.
        if (data.isEmpty() && bar->groupManager)
            bar->groupManager->endGroupLearn(true);
        return;
    }
    if (!bar->groupManager) {
        bar->groupManager = new GroupManager;
        bar->groupManager->initPages();
        // The toolbar is looked up on each call instead of captured, so once it is gone the
        // manager gets an empty rectangle, not a dangling pointer.
        bar->groupManager->setThemeWindowArea([] {
            ToolBar *toolBar = ToolBarHolder::instance()->toolBar();
            return toolBar ? toolBar->screenGeometry() : QRect();
        });
        connect(bar->groupManager, &GroupManager::sigGroupLearnStatusChanged, this, [this](bool running) {
            if (IconToolButton *groupButton = button(ToolId::GroupLearning))
                groupButton->setToolChecked(running);
        });
    }
    GroupManager *manager = bar->groupManager;
    // The manager is reused between sessions, so it is reset before each start.
    manager->reset();
    manager->startGroupLearn();
    manager->show();
    manager->setGeometry(bar->popupRect(bar->geometry().center().y(), manager->size(), Qt::AlignVCenter));
}
