#include "ToolBarHelper.h"

#include <QDebug>
#include <QDesktopServices>
#include <QStyle>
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
#include "ToolId.h"
#include "UrlConfig.h"
#include "UserSession.h"
#include "VideoSession.h"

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
        if (IconToolButton *b = button(ToolId::RandomPick))
            b->setToolChecked(random);
    });
    connect(VideoSession::instance(), &VideoSession::stateChange, this, [this](bool compare) {
        if (IconToolButton *b = button(ToolId::Comparison))
            b->setToolChecked(compare);
    });
    connect(BarrageControl::instance(), &BarrageControl::stateChange, this, [this](bool running) {
        if (IconToolButton *b = button(ToolId::BulletComments))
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
    case ToolId::Roster:
        showRoster();
        break;
    case ToolId::ScreenBroadcast:
        btnScreenBroadcast(true);
        break;
    case ToolId::InteractivePopup:
    case ToolId::QuestionPopup:
    case ToolId::MorePopup:
        showPopup(id);
        break;
    case ToolId::PhotoUpload:
        btnPhotoUpdate();
        break;
    case ToolId::DataDistribution:
    case ToolId::LocalFiles:
    case ToolId::DemoResources:
    case ToolId::TeachingResources:
        btnDataDistribute(id);
        break;
    case ToolId::Comparison:
        screenComparison();
        break;
    case ToolId::GroupLearning:
        btnGroupLearn(data);
        break;
    case ToolId::BulletComments:
        bulletComments();
        break;
    case ToolId::ScreenRecording:
        btnScreenRecord();
        break;
    case ToolId::TaskExplanation:
        if (bar->interactiveToolsPopup)
            bar->interactiveToolsPopup->hide();
        if (button(ToolId::TaskExplanation))
            openWebPage(ROUTE_GROUP_TASK);
        break;
    case ToolId::ScreenshotQuestion:
        btnGrabQuestion();
        break;
    case ToolId::QuestionBank:
        btnDbQuestion();
        break;
    case ToolId::RandomPick:
        randomPick();
        break;
    case ToolId::Annotation:
        annotate();
        break;
    case ToolId::ClassOut:
        classOut(false);
        break;
    case ToolId::PersonCentre:
        openWebPage(ROUTE_GROUP_PERSONAL);
        hideMorePopup();
        break;
    case ToolId::Feedback:
        showFeedback();
        break;
    case ToolId::VersionUpdate:
        hideMorePopup();
        if (KvVersionUpgradeManager *manager = ensureVersionUpgradeManager())
            manager->checkUpdate(true);
        break;
    case ToolId::Exit: {
        int code = data.contains(QStringLiteral("code")) ? data.value(QStringLiteral("code")).toInt() : 0;
        if (code == 403)
            code = 1001;
        exitClient(code);
        break;
    }
    case ToolId::PackUp:
        packUp();
        break;
    default:
        break;
    }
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
    ShadowDialog *popup = id == ToolId::InteractivePopup ? ensurePopup(bar->interactiveToolsPopup)
                        : id == ToolId::QuestionPopup ? static_cast<ShadowDialog *>(ensurePopup(bar->questionPopup))
                                   : ensurePopup(bar->moreToolsPopup);
    // The interactive tools toggle; the others are placed again on every click.
    if (id == ToolId::InteractivePopup && popup->isVisible()) {
        popup->hide();
        return;
    }
    // Beside the button: its top edge, or for the more tools its bottom edge.
    const QRect rect = id == ToolId::MorePopup ? bar->popupRect(b->mapToGlobal(b->rect().bottomLeft()).y(), popup->size(), Qt::AlignBottom)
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

void ToolBarHelper::packUp()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    auto *handle = bar ? qobject_cast<MoveToolButton *>(bar->toolButton(ToolId::PackUp)) : nullptr;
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
    IconToolButton *files = button(ToolId::DataDistribution);
    if (bar && files && files->isToolChecked() && bar->dataDistributionDlg
        && bar->dataDistributionDlg->isLocalSource()) {
        bar->dataDistributionDlg->forceClose();
        PublicUtils::showFloatTips(QStringLiteral("云盒已断开，请重试"), 3000, nullptr);
    }
}
