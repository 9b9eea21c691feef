#include "ToolBarHelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QStyle>
#include <QTimer>
#include <QUrl>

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
#include "UrlConfig.h"
#include "UserSession.h"
#include "VideoSession.h"

namespace {

// At the toolbar's centre: beside it, centred on its height.
void placeAtToolBarCentre(ToolBar *bar, QWidget *window)
{
    window->setGeometry(bar->popupRect(bar->geometry().center().y(), window->size(), Qt::AlignVCenter));
}

} // namespace

ToolBarHelper::ToolBarHelper(QObject *parent)
    : QObject(parent)
{
    KvNetworkManager::instance();
}

IconToolButton *ToolBarHelper::button(int id) const
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    return bar ? qobject_cast<IconToolButton *>(bar->toolButton(id)) : nullptr;
}

// The popup, created with its buttons on first use.
template <typename Popup> Popup *ToolBarHelper::ensurePopup(QPointer<Popup> &popup)
{
    if (!popup) {
        popup = new Popup;
        popup->initTools();
    }
    return popup;
}

void ToolBarHelper::init()
{
    connect(MqttSession::instance(), &MqttSession::receiveEnvelope, this, &ToolBarHelper::slotRcvMqttMsg);
    connect(ClassSession::instance(), &ClassSession::classEnd, this, [this](bool abnormal) {
        qInfo() << "classEnd" << abnormal;
        classOut(abnormal);
    });
    connect(RandomSession::instance(), &RandomSession::randomChanged, this, [this](bool random) {
        if (IconToolButton *b = button(16))
            b->setToolChecked(random);
    });
    connect(VideoSession::instance(), &VideoSession::stateChange, this, [this](bool compare) {
        if (IconToolButton *b = button(8))
            b->setToolChecked(compare);
    });
    connect(BarrageControl::instance(), &BarrageControl::stateChange, this, [this](bool running) {
        if (IconToolButton *b = button(10))
            b->setToolChecked(running);
    });
    connect(IpMsgUdpHelper::instance(), &IpMsgUdpHelper::stateChanged, this, &ToolBarHelper::slotBoxStatusChanged);

    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar)
        return;
    ensurePopup(bar->interactiveToolsPopup);
    ensurePopup(bar->moreToolsPopup);
    ensurePopup(bar->questionPopup);
    if (!bar->dataDistributionPopup) {
        bar->dataDistributionPopup = new DataDistributionPopup;
        bar->dataDistributionPopup->init();
    }
    if (!bar->photoTimeWidget)
        createPhotoSession();
    ensureVersionUpgradeManager();
}

KvVersionUpgradeManager *ToolBarHelper::ensureVersionUpgradeManager()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar && !bar->versionUpgradeManager)
        bar->versionUpgradeManager = new KvVersionUpgradeManager(bar);
    return bar ? bar->versionUpgradeManager.data() : nullptr;
}

void ToolBarHelper::toolClicked(const int &id, const QJsonObject &data)
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar)
        return;
    emit toolDispatched(id, data);
    switch (id) {
    case 0:
        showRoster();
        break;
    case 1:
        btnScreenBroadcast(true);
        break;
    case 2:
    case 13:
    case 18:
        showPopup(id);
        break;
    case 3:
        btnPhotoUpdate();
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        btnDataDistribute(id);
        break;
    case 8:
        screenComparison();
        break;
    case 9:
        btnGroupLearn(data);
        break;
    case 10:
        bulletComments();
        break;
    case 11:
        btnScreenRecord();
        break;
    case 12:
        if (bar->interactiveToolsPopup)
            bar->interactiveToolsPopup->hide();
        if (button(12))
            openWebPage(ROUTE_GROUP_TASK);
        break;
    case 14:
        btnGrabQuestion();
        break;
    case 15:
        btnDbQuestion();
        break;
    case 16:
        randomPick();
        break;
    case 17:
        annotate();
        break;
    case 19:
        classOut(false);
        break;
    case 20:
        openWebPage(ROUTE_GROUP_PERSONAL);
        hideMorePopup();
        break;
    case 21:
        showFeedback();
        break;
    case 22:
        hideMorePopup();
        if (KvVersionUpgradeManager *manager = ensureVersionUpgradeManager())
            manager->checkUpdate(true);
        break;
    case 23: {
        int code = data.contains(QStringLiteral("code")) ? data.value(QStringLiteral("code")).toInt() : 0;
        if (code == 403)
            code = 1001;
        exitClient(code);
        break;
    }
    case 24:
        packUp();
        break;
    default:
        break;
    }
}

void ToolBarHelper::btnDbQuestion()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->questionPopup)
        bar->questionPopup->hide();
    IconToolButton *grab = button(14);
    if (grab && grab->isToolChecked()) {
        PublicUtils::showFloatTips(tr("The screenshot question is running: no question bank now"), 3000, nullptr);
        return;
    }
    IconToolButton *b = button(15);
    if (!b)
        return;
    if (!bar->questionDBDlg) {
        bar->questionDBDlg = new QuestionDBDlg(nullptr);
        bar->questionDBDlg->initConnect();
        connect(bar->questionDBDlg, &QuestionDBDlg::sigStatusChanged, this, [this](bool on) {
            if (IconToolButton *tool = button(15))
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

void ToolBarHelper::randomPick()
{
    IconToolButton *b = button(16);
    if (!b)
        return;
    RandomSession *random = RandomSession::instance();
    if (b->isToolChecked()) {
        if (random->isRunning())
            random->endRandom();
        b->setToolChecked(false);
        return;
    }
    if (UserSession::instance()->onlineStudents().isEmpty()) {
        PublicUtils::showFloatTips(tr("No students have joined the class yet"), 2000, nullptr);
        return;
    }
    if (!random->isRunning())
        random->startRandom();
    b->setToolChecked(true);
}

void ToolBarHelper::screenComparison()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    IconToolButton *b = button(8);
    if (b && b->isToolChecked()) {
        VideoSession::instance()->endCompare(true);
        return;
    }
    ClassSession *cs = ClassSession::instance();
    if (!cs->openActivity(ClassSession::Comparing)) {
        PublicUtils::showFloatTips(cs->tipText, 3000, nullptr);
        return;
    }
    VideoSession::instance()->startCompare(true);
}

void ToolBarHelper::bulletComments()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    IconToolButton *b = button(10);
    BarrageControl *barrage = BarrageControl::instance();
    if (b && b->isToolChecked() && barrage->running) {
        barrage->stop(true);
        b->setToolChecked(false);
        return;
    }
    ClassSession *cs = ClassSession::instance();
    if (!cs->openActivity(ClassSession::Barrage)) {
        PublicUtils::showFloatTips(cs->tipText, 3000, nullptr);
        return;
    }
    barrage->start(true);
    if (b)
        b->setToolChecked(true);
}

QuestionGrabDlg *ToolBarHelper::grabQuestionDialog() const
{
    return m_grabQuestion;
}

void ToolBarHelper::btnGrabQuestion()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->questionPopup)
        bar->questionPopup->hide();
    IconToolButton *bank = button(15);
    if (bank && bank->isToolChecked()) {
        PublicUtils::showFloatTips(tr("The question bank is running: no screenshot question now"), 3000, nullptr);
        return;
    }
    IconToolButton *b = button(14);
    if (!b)
        return;
    if (b->isToolChecked() && m_grabQuestion) {
        m_grabQuestion->endQuestionGrab();
        m_grabQuestion->endAnswerModes();
        m_grabQuestion->close();
        m_grabQuestion->deleteLater();
        m_grabQuestion = nullptr;
        b->setToolChecked(false);
        return;
    }
    if (!m_grabQuestion) {
        m_grabQuestion = new QuestionGrabDlg;
        connect(m_grabQuestion, &QuestionGrabDlg::questionGrabStatus, b, &IconToolButton::setToolChecked);
        // Queued: leaving deletes the dialog, which is still in its upload callback.
        connect(m_grabQuestion, &QuestionGrabDlg::loginConflict, this, [this] {
            ClassSession::instance()->tipText = tr("The account is logged in on another device");
            exitClient(1001);
        }, Qt::QueuedConnection);
        m_grabQuestion->initUI();
        m_grabQuestion->setToolBar(bar, [](const QSize &size) {
            ToolBarHolder *holder = ToolBarHolder::instance();
            return holder->popupRect(holder->toolBarGeometry().center().y(), size, Qt::AlignVCenter);
        });
    }
    b->setToolChecked(true);
    m_grabQuestion->startQuestionGrab();
    m_grabQuestion->show();
    placeAtToolBarCentre(bar, m_grabQuestion);
}

void ToolBarHelper::showRoster()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    // One roster a lesson, made on first use; later uses bring it back.
    if (!bar->rosterWindow) {
        bar->rosterWindow = new KvStudentListMain;
        bar->rosterWindow->init();
    }
    bar->rosterWindow->showOnlinePage();
    bar->rosterWindow->activateWindow();
}

void ToolBarHelper::showPopup(int id)
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    IconToolButton *b = button(id);
    if (!b)
        return;
    ShadowDialog *popup = id == 2 ? ensurePopup(bar->interactiveToolsPopup)
                        : id == 13 ? static_cast<ShadowDialog *>(ensurePopup(bar->questionPopup))
                                   : ensurePopup(bar->moreToolsPopup);
    // The interactive tools toggle; the others are placed again on every click.
    if (id == 2 && popup->isVisible()) {
        popup->hide();
        return;
    }
    // Beside the button: its top edge, or for the more tools its bottom edge.
    const QRect rect = id == 18 ? bar->popupRect(b->mapToGlobal(b->rect().bottomLeft()).y(), popup->size(), Qt::AlignBottom)
                                : bar->popupRect(b->mapToGlobal(QPoint(0, 0)).y(), popup->size(), Qt::AlignTop);
    popup->setGeometry(rect);
    popup->show();
}

void ToolBarHelper::openWebPage(const QString &route)
{
    QDesktopServices::openUrl(QUrl(WEB_URL + route.arg(UserSession::instance()->token)));
}

void ToolBarHelper::hideMorePopup()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar && bar->moreToolsPopup)
        bar->moreToolsPopup->hide();
}

void ToolBarHelper::showFeedback()
{
    hideMorePopup();
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->feedBackDlg) {
        bar->feedBackDlg->hide();
        bar->feedBackDlg->deleteLater();
    }
    bar->feedBackDlg = new KvFeedBackDlg;
    bar->feedBackDlg->setMovable(true);
    bar->feedBackDlg->show();
}

void ToolBarHelper::createPhotoSession()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    bar->photoTimeWidget = new KvPhotoTimeWidget;
    connect(bar->photoTimeWidget, &KvPhotoTimeWidget::photoUploadStatus, this, [this](int status) {
        if (IconToolButton *b = button(3))
            b->setToolChecked(status != 0);
    });
}

void ToolBarHelper::btnPhotoUpdate()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    IconToolButton *b = button(3);
    if (!b)
        return;
    if (b->isToolChecked()) {
        if (bar->photoTimeWidget) {
            bar->photoTimeWidget->stopPhotoUpload();
            // Its close ends the collection; no status of it reaches the button after.
            bar->photoTimeWidget->close();
            delete bar->photoTimeWidget;
            createPhotoSession();
        }
        b->setToolChecked(false);
        return;
    }
    if (!bar->photoTimeWidget)
        createPhotoSession();
    bar->photoTimeWidget->startUpload();
}

DataDistributionDlg *ToolBarHelper::ensureDataDistributionDlg()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar->dataDistributionDlg) {
        bar->dataDistributionDlg = new DataDistributionDlg;
        bar->dataDistributionDlg->init();
        connect(bar->dataDistributionDlg, &DataDistributionDlg::sigDataDistributeStatusChanged, this, [this](bool on) {
            if (IconToolButton *b = button(4))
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

void ToolBarHelper::btnDataDistribute(int id)
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->dataDistributionPopup)
        bar->dataDistributionPopup->hide();
    if (id == 4) {
        if (bar->interactiveToolsPopup)
            bar->interactiveToolsPopup->close();
        IconToolButton *b = button(4);
        if (!b)
            return;
        if (b->isToolChecked()) {
            if (bar->dataDistributionDlg)
                bar->dataDistributionDlg->forceClose();
            return;
        }
        if (!bar->dataDistributionPopup) {
            bar->dataDistributionPopup = new DataDistributionPopup;
            bar->dataDistributionPopup->init();
        }
        if (!ClassSession::instance()->openActivity(ClassSession::DataDistribution)) {
            PublicUtils::showFloatTips(ClassSession::instance()->tipText, 3000, nullptr);
            return;
        }
        DataDistributionPopup *popup = bar->dataDistributionPopup;
        popup->setGeometry(bar->popupRect(b->mapToGlobal(QPoint(0, 0)).y(), popup->size(), Qt::AlignTop));
        popup->show();
        return;
    }
    if (!button(4))
        return;
    DataDistributionDlg *dlg = ensureDataDistributionDlg();
    const auto placeAtCentre = [bar, dlg] {
        dlg->setGeometry(bar->popupRect(bar->geometry().center().y(), dlg->size(), Qt::AlignVCenter));
    };
    if (id == 5) {
        if (dlg->selectLocalFiles()) {
            dlg->show();
            placeAtCentre();
        }
    } else if (id == 6) {
        dlg->openDemoResources(true);
        placeAtCentre();
    } else {
        dlg->openTeachingResources(true, QStringLiteral("教学资源"), SERVER_URL + ROUTE_RESOURCE);
        placeAtCentre();
    }
}

void ToolBarHelper::btnScreenRecord()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar && bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    if (!ScreenRecorderLauncher::isInstalled()) {
        PublicUtils::showFloatTips(QStringLiteral("请安装岚序微课软件后使用"), 2000, nullptr);
        return;
    }
    const UserSession *user = UserSession::instance();
    ScreenRecorderLauncher::start(user->user.username, user->loginPassword);
}

void ToolBarHelper::btnGroupLearn(const QJsonObject &data)
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (bar->interactiveToolsPopup)
        bar->interactiveToolsPopup->hide();
    IconToolButton *b = button(9);
    if (!b)
        return;
    if (b->isToolChecked()) {
        if (data.isEmpty() && bar->groupManager)
            bar->groupManager->endGroupLearn(true);
        return;
    }
    if (!bar->groupManager) {
        bar->groupManager = new GroupManager;
        bar->groupManager->initPages();
        bar->groupManager->setThemeWindowArea([] {
            ToolBar *toolBar = ToolBarHolder::instance()->toolBar();
            return toolBar ? toolBar->screenGeometry() : QRect();
        });
        connect(bar->groupManager, &GroupManager::sigGroupLearnStatusChanged, this, [this](bool running) {
            if (IconToolButton *groupButton = button(9))
                groupButton->setToolChecked(running);
        });
    }
    GroupManager *manager = bar->groupManager;
    manager->reset();
    manager->startGroupLearn();
    manager->show();
    manager->setGeometry(bar->popupRect(bar->geometry().center().y(), manager->size(), Qt::AlignVCenter));
}

void ToolBarHelper::packUp()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    auto *handle = bar ? qobject_cast<MoveToolButton *>(bar->toolButton(24)) : nullptr;
    if (!handle)
        return;
    const bool packed = handle->isChecked();
    const QRect old = bar->geometry();
    const QSize size = packed ? QSize(110, 110) : QSize(110, 724);
    bar->form()->widget_2->setVisible(!packed);
    QRect rect(QPoint(0, 0), size);
    rect.moveBottom(old.bottom());
    rect.moveLeft(old.center().x() - (size.width() - 1) / 2);
    bar->setFixedSize(size);
    bar->setGeometry(rect);
    handle->placeBeside(bar->geometry());
    QWidget *bg = bar->form()->shadowBg;
    bg->setProperty("packUp", packed);
    bg->style()->unpolish(bg);
    bg->style()->polish(bg);
}

bool ToolBarHelper::startLeaving(const char *how)
{
    if (m_leaving) {
        qInfo() << how << "while the lesson is already being left: nothing more to do";
        return false;
    }
    m_leaving = true;
    if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
        bar->stopNoOperatorMonitor();
    return true;
}

void ToolBarHelper::classOut(bool abnormal)
{
    if (!startLeaving("class out"))
        return;
    hideMorePopup();
    freeClient();
    ClassSession *cs = ClassSession::instance();
    if (!abnormal)
        cs->closeClass(true);
    releaseTools();
    QTimer::singleShot(500, this, [abnormal] {
        ClassSession *session = ClassSession::instance();
        switch (session->mode) {
        case 0:
            session->tipText = abnormal ? QObject::tr("Abnormal disconnection, withdrawn from class") : QString();
            QCoreApplication::exit(1001);
            break;
        case 1:
        case 2:
            QCoreApplication::exit(1004);
            break;
        default:
            QCoreApplication::exit(1001);
            break;
        }
    });
    if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
        bar->hide();
}

void ToolBarHelper::exitClient(int code)
{
    if (!startLeaving("exit"))
        return;
    hideMorePopup();
    PublicUtils::writeLoginInfo(QString(), QString());
    freeClient();
    ClassSession::instance()->closeClass(true);
    releaseTools();
    ClassRecordController *recorder = ClassRecordController::instance();
    const auto leave = [code] { QCoreApplication::exit(code); };
    if (recorder->isIdle()) {
        QTimer::singleShot(50, this, leave);
    } else {
        // Open activity records are filed first; the first report ends the wait.
        auto *once = new QMetaObject::Connection;
        *once = connect(recorder, &ClassRecordController::sigFinsihed, this, [this, once, leave] {
            disconnect(*once);
            delete once;
            QTimer::singleShot(50, this, leave);
        });
    }
    if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
        bar->hide();
}

void ToolBarHelper::annotate()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    IconToolButton *b = button(17);
    if (!bar || !b)
        return;
    if (b->isToolChecked()) {
        // Its quitComments unchecks the button and deletes it, once and later.
        if (bar->commentsWidget)
            bar->commentsWidget->close();
        b->setToolChecked(false);
        return;
    }
    if (!bar->commentsWidget) {
        auto *w = new KvCommentsWidget(nullptr);
        bar->commentsWidget = w;
        connect(w, &KvCommentsWidget::quitComments, this, [this, w] {
            ToolBar *bar = ToolBarHolder::instance()->toolBar();
            if (IconToolButton *b = button(17))
                b->setToolChecked(false);
            if (bar) {
                bar->show();
                if (bar->commentsWidget == w)
                    bar->commentsWidget = nullptr;
            }
            w->deleteLater();
        });
    }
    bar->hide();  // the toolbar comes back when the annotation ends
    bar->commentsWidget->startComments();
    b->setToolChecked(true);
}

void ToolBarHelper::freeClient()
{
    RandomSession::instance()->closeRandom();
    VideoSession::instance()->closeAll();
    // Before the roster goes: its end names the teacher.
    if (BarrageControl::instance()->running)
        BarrageControl::instance()->stop(true);
    UserSession::instance()->clear();
    if (broadcastActive()) {
        qInfo() << "清理资源关闭屏幕广播";
        broadcastTip()->stopScreenBroadcast(false);
    }
}

void ToolBarHelper::releaseTools()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar)
        return;
    delete m_grabQuestion;
    delete bar->interactiveToolsPopup;
    delete bar->dataDistributionPopup;
    delete bar->dataDistributionDlg;
    delete bar->photoTimeWidget;
    delete bar->questionPopup;
    delete bar->questionDBDlg;
    delete bar->moreToolsPopup;
    delete bar->rosterWindow;
    delete bar->feedBackDlg;
    delete bar->broadcastTip;
    delete bar->groupManager;
    delete bar->commentsWidget;
}

void ToolBarHelper::slotRcvMqttMsg(const QString &topic, const MqttMsgProtocol &msg, const QString &payload)
{
    if (topic == TOPIC_SCREEN + SUBTOPIC_BROADCAST + UserSession::instance()->user.uuid) {
        broadcastRequest(payload);
        return;
    }
    if (topic != TOPIC_CMD + UserSession::instance()->user.uuid)
        return;
    if (msg.type().isEmpty() && msg.action().isEmpty()) {
        qWarning() << "command without type or action dropped:" << payload.left(200);
        return;
    }
    if (msg.type() != QLatin1String("recording") || msg.source() == SOURCE_PC || msg.action() != QLatin1String("start"))
        return;
    // A request that names a lesson must name this one, as broadcast requests do.
    const QVariant lesson = msg.dataValue(QStringLiteral("classroomid"));
    if (lesson.isValid() && lesson.toString() != ClassSession::instance()->courseGuid) {
        qInfo() << "recording request of another lesson ignored";
        return;
    }
    btnScreenRecord();
}

void ToolBarHelper::slotBoxStatusChanged(bool online)
{
    if (online || ClassSession::instance()->mode != 1)
        return;
    qInfo() << "classroom server lost during a local lesson";
    if (broadcastActive()) {
        broadcastTip()->stopScreenBroadcast(false);
        PublicUtils::showFloatTips(QStringLiteral("云盒已断开，请重试"), 3000, nullptr);
    }
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    IconToolButton *files = button(4);
    if (bar && files && files->isToolChecked() && bar->dataDistributionDlg
        && bar->dataDistributionDlg->isLocalSource()) {
        bar->dataDistributionDlg->forceClose();
        PublicUtils::showFloatTips(QStringLiteral("云盒已断开，请重试"), 3000, nullptr);
    }
}

BroadcastTip *ToolBarHelper::broadcastTip()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar)
        return nullptr;
    if (!bar->broadcastTip) {
        bar->broadcastTip = new BroadcastTip;
        connect(bar->broadcastTip, &BroadcastTip::sigStateChanged, this, [this](bool on) {
            qInfo() << "屏幕广播状态发生变化" << on;
            if (IconToolButton *b = button(1))
                b->setToolChecked(on);
            ClassSession *session = ClassSession::instance();
            session->activities = on ? session->activities | ClassSession::Broadcast
                                     : session->activities & ~ClassSession::Broadcast;
            if (ToolBar *owner = ToolBarHolder::instance()->toolBar(); owner && owner->broadcastTip)
                owner->broadcastTip->showTip(on);
        });
    }
    return bar->broadcastTip;
}

bool ToolBarHelper::broadcastActive() const
{
    // Checked while running; a broadcast still starting is stopped as well,
    // once its start has come back.
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    IconToolButton *b = button(1);
    return (b && b->isToolChecked()) || (bar && bar->broadcastTip && bar->broadcastTip->isActive());
}

void ToolBarHelper::btnScreenBroadcast(const bool &ask)
{
    IconToolButton *b = button(1);
    BroadcastTip *tip = b ? broadcastTip() : nullptr;
    if (!tip)
        return;
    if (b->isToolChecked()) {
        qInfo() << "调用关闭屏幕广播接口";
        tip->stopScreenBroadcast(ask);
        return;
    }
    ClassSession *session = ClassSession::instance();
    if (!session->openActivity(ClassSession::Broadcast)) {
        PublicUtils::showFloatTips(session->tipText, 3000, nullptr);
        return;
    }
    tip->startScreenBroadcast();
}

void ToolBarHelper::broadcastRequest(const QString &payload)
{
    const MqttMsgProtocol msg = MqttMsgProtocol::fromJson(payload);
    if (msg.type() != TYPE_PCBROADCAST || msg.source() == SOURCE_PC
        || !msg.dataValue(QStringLiteral("classroomid")).isValid()
        || msg.dataValue(QStringLiteral("classroomid")).toString() != ClassSession::instance()->courseGuid)
        return;
    IconToolButton *b = button(1);
    if (!b)
        return;
    if (msg.action() == QLatin1String("start")) {
        if (!b->isToolChecked())
            btnScreenBroadcast(true);
    } else if (msg.action() == QLatin1String("end")) {
        qInfo() << "收到pad关闭请求";
        if (broadcastActive()) {
            qInfo() << "收到pad关闭请求11111";
            // The tip ends a broadcast still starting once its start is back.
            if (b->isToolChecked())
                btnScreenBroadcast(false);
            else
                broadcastTip()->stopScreenBroadcast(false);
        }
    }
}
