/*
 * Shows the teacher's classes as cards, lets some of them be chosen and starts a lesson with them.
 * Choosing a card first asks the classroom service about its class, and the start asks again about
 * all selected classes before ClassSession begins the lesson. Both requests go through
 * postCanSelect() and share one judgement of the answer. m_startInProgress spans the dialogs and
 * the wait for answers, so a step that gives up has to clear it. Closing the window leaves a tray
 * icon to bring it back, and quitting from there ends the process through processExit.
 */
#include "KvRoomListMain.h"
#include "ToolWindowPlacement.h"
#include "ui_KvRoomListMain.h"

#include "AskDlg.h"
#include "ClassSession.h"
#include "FramelessCard.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "KvFeedBackDlg.h"
#include "KvNetworkManager.h"
#include "KvRoomClassingDlg.h"
#include "KvRoomListDelegate.h"
#include "KvRoomListModel.h"
#include "KvSubjectSelectDlg.h"
#include "KvVersionUpgradeManager.h"
#include "PublicUtils.h"
#include "QCefContext.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {
const char kCanSelectPath[] = "/classroom/v2/class/canselect";
const int kTipMsecs = 3000;
const QString kMenuIndent = QStringLiteral("         "); // nine blanks before a tray entry
} // namespace

// _exit() runs no destructors, atexit handlers or stdio clean-up. The helper processes are
// therefore ended and the open output streams flushed first, as nothing can be done afterwards.
std::function<void(int)> KvRoomListMain::processExit = [](int code) {
    QCefContext::endHelperProcesses();
    std::fflush(nullptr);
    ::_exit(code);
};

KvRoomListMain::KvRoomListMain(QWidget *parent) : QWidget(parent), ui(new Ui::KvRoomListMain)
{
    ui->setupUi(this);
    FramelessCard::movableWindow(this);
    setFocusPolicy(Qt::StrongFocus);

    m_model = new KvRoomListModel(ui->listView);
    // The list view is passed as parent for more than ownership: the delegate casts its parent()
    // to QListView before it reports a click.
    m_delegate = new KvRoomListDelegate(ui->listView);
    FramelessCard::touchList(ui->listView, m_model, m_delegate, 16);

    // clicked is emitted for the user's clicks but not for setChecked(), so the calls of
    // setChecked() in this class do not run the handler.
    connect(ui->checkBox, &QCheckBox::clicked, this, &KvRoomListMain::onLocalTeachingToggled);
    connect(ui->btnPersonal, &QPushButton::clicked, this, [this] { openPage(ROUTE_GROUP_PERSONAL); });
    connect(ui->btnSetting, &QPushButton::clicked, this, &KvRoomListMain::showPersonalMenu);
    connect(ui->btnMin, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnPreview, &QPushButton::clicked, this, [this] { openPage(ROUTE_GROUP_PREVIEW); });
    connect(ui->btnJob, &QPushButton::clicked, this, [this] { openPage(ROUTE_GROUP_TASK); });
    connect(ui->btnStartClass, &QPushButton::clicked, this, &KvRoomListMain::slotStartClass);
    ClassSession *session = ClassSession::instance();
    connect(session, &ClassSession::classListRS, this, &KvRoomListMain::updateClassList);
    connect(session, &ClassSession::classBegin, this, &KvRoomListMain::onClassBegin);
    connect(session, &ClassSession::userConflict, this, &KvRoomListMain::onUserConflict);
    connect(m_delegate, &KvRoomListDelegate::selectChanged, this, &KvRoomListMain::slotSelectChanged);
}

KvRoomListMain::~KvRoomListMain()
{
    // Only ui is deleted by hand. The model and the delegate belong to the list view, the menus
    // and the tray icon to this window.
    delete ui;
}

void KvRoomListMain::refresh(bool showCloudBoxNotice)
{
    ui->stackedWidget->setCurrentWidget(ui->pageListView);
    // The button stays disabled until updateStartButton() finds a selected card.
    ui->btnStartClass->setEnabled(false);
    const bool localServer = IpMsgUdpHelper::instance()->online();
    ui->checkBox->setChecked(localServer);
    ClassSession::instance()->getClassList();
    // The notice waits half a second instead of blocking refresh() with its dialog. With this
    // window as the timer's context, it is dropped if the window is destroyed before.
    if (!localServer && showCloudBoxNotice)
        QTimer::singleShot(500, this, &KvRoomListMain::showCloudBoxNotice);
}

void KvRoomListMain::showCloudBoxNotice()
{
    AskDlg dlg(this);
    dlg.setNotice(QStringLiteral("请开启本地云盒，使用全部互动功能"), QStringLiteral("我知道了"), QString());
    dlg.exec();
}

void KvRoomListMain::onLocalTeachingToggled(bool checked)
{
    // The box can be ticked only while the helper reports online; clearing it is possible at any
    // time.
    if (checked && !IpMsgUdpHelper::instance()->online()) {
        ui->checkBox->setChecked(false);
        showCloudBoxNotice();
    }
}

void KvRoomListMain::updateClassList(bool ok)
{
    // A failed fetch leaves the model and the current page as they were and hides only the
    // controls for starting a lesson.
    if (!ok) {
        ui->btnStartClass->hide();
        ui->labelDescribe->hide();
        ui->checkBox->hide();
        PublicUtils::showFloatTips(tr("get class list error."), kTipMsecs);
        return;
    }
    const QList<ClassInfo> classes = ClassSession::instance()->classList;
    ui->stackedWidget->setCurrentWidget(classes.isEmpty() ? ui->pageDefault : ui->pageListView);
    const bool any = !classes.isEmpty();
    ui->btnStartClass->setVisible(any);
    ui->labelDescribe->setVisible(any);
    ui->checkBox->setVisible(any);
    // New items start unselected, so each new list drops the earlier choice of classes.
    QList<ClassItem> items;
    items.reserve(classes.size());
    for (const ClassInfo &info : classes)
        items.append(ClassItem(info, false));
    m_model->setClassList(items);
}

void KvRoomListMain::onClassBegin(bool ok)
{
    if (ok) {
        emit sigClassBegin();
        return;
    }
    // The tip is followed by clearing the flag, which lets the teacher try the start again.
    PublicUtils::showFloatTips(tr("begin class error."), kTipMsecs);
    m_startInProgress = false;
}

void KvRoomListMain::onUserConflict()
{
    // The text is stored before the signal, so that it is already there for directly connected
    // slots.
    ClassSession::instance()->tipText = tr("The account is logged in on another device");
    emit sigLogout();
}

// Asks the service whether the given classes can be selected and hands the answer to the handler.
// The ids "7" and "9" become the classids value ["7","9"].
void KvRoomListMain::postCanSelect(const QStringList &classIds,
                                   const std::function<void(const HttpResult &)> &handler)
{
    UserSession *user = UserSession::instance();
    // The class ids travel as one JSON array value of the form.
    const QByteArray ids = QJsonDocument(QJsonArray::fromStringList(classIds)).toJson(QJsonDocument::Compact);
    const QByteArray body = HttpSession::formBody({{QStringLiteral("uid"), user->user.uuid},
                                                   {QStringLiteral("classids"), QString::fromUtf8(ids)}});
    QJsonObject headers;
    headers.insert(QStringLiteral("access_token"), user->token);
    headers.insert(QStringLiteral("device_type"), QStringLiteral("client"));
    // The handlers capture this window as a plain pointer, so the guarded pointer has to be tested
    // before they are called.
    QPointer<KvRoomListMain> self(this);
    KvNetworkManager::instance()->httpPost3(CLASSROOM_URL, QLatin1String(kCanSelectPath), body, headers,
                                            [self, handler](const HttpResult &result) {
                                                // The window may be gone when the answer comes.
                                                if (self)
                                                    handler(result);
                                            });
}

// Checks the transport status and the service's own code separately. On false the caller must stop
// at once, because the user has already been told or sigLogout has been emitted.
bool KvRoomListMain::canSelectAnswerUsable(const HttpResult &result)
{
    qInfo() << "result.iHttpCode===============" << result.httpStatus << result.code;
    // Tested before the HTTP status, so a code of 403 logs out whatever that status is.
    if (result.code == 403) {
        ClassSession::instance()->tipText = QStringLiteral("账号已在其他设备登录");
        emit sigLogout();
        return false;
    }
    if (result.httpStatus != 200 || result.code != 200) {
        qWarning() << "接口返回错误：" << result.path << result.errorMsg;
        // The service's own message is shown only if the request itself succeeded: status 200 with
        // code 500 and a message shows that message, while status 502 shows the general text.
        const QString text = result.httpStatus == 200 && !result.msg.isEmpty()
                                 ? result.msg
                                 : tr("The classroom service did not answer, please try again.");
        PublicUtils::showFloatTips(text, kTipMsecs);
        return false;
    }
    return true;
}

// Collects the entries that block a selection. An empty result lets both callers go on.
QJsonArray KvRoomListMain::classesInLesson(const HttpResult &result)
{
    QJsonArray busy;
    for (const QJsonValue &value : result.dataArray) {
        const QJsonObject entry = value.toObject();
        // Values that are not objects convert to an empty object and are skipped here.
        if (entry.isEmpty())
            continue;
        // A missing can_select, or one that is not a boolean, counts as false, so the class is
        // listed as busy.
        if (!entry.value(QStringLiteral("can_select")).toBool(false))
            busy.append(entry);
    }
    return busy;
}

void KvRoomListMain::showClassing(const QJsonArray &entries)
{
    KvRoomClassingDlg dlg(this);
    dlg.setClassingInfo(entries);
    dlg.exec();
}

void KvRoomListMain::updateStartButton()
{
    ui->btnStartClass->setEnabled(!m_model->selectedItems().isEmpty());
}

// Deselecting is done locally and at once. Selecting waits for the service, and the card stays
// unchanged until onCanSelectReply().
void KvRoomListMain::slotSelectChanged(int row)
{
    if (!m_model)
        return;
    if (m_model->isSelected(row)) {
        m_model->toggleSelected(row);
        updateStartButton();
        return;
    }
    const QString classId = m_model->classId(row);
    // The model gives an empty id for a row outside the list, so no request is sent for it.
    if (classId.isEmpty())
        return;
    postCanSelect({classId}, [this, classId](const HttpResult &result) { onCanSelectReply(classId, result); });
}

// Finishes the selection begun in slotSelectChanged(). If the class has left the list meanwhile,
// rowOfClass() gives -1, which select() refuses, and nothing changes.
void KvRoomListMain::onCanSelectReply(const QString &classId, const HttpResult &result)
{
    if (!canSelectAnswerUsable(result))
        return;
    const QJsonArray busy = classesInLesson(result);
    if (!busy.isEmpty()) {
        showClassing(busy);
        return;
    }
    // The answer selects the card of its own class, wherever it now stands:
    // a second answer for the same card or a list refreshed meanwhile can
    // neither deselect it nor hit another card.
    m_model->select(m_model->rowOfClass(classId));
    updateStartButton();
}

// Runs the questions before a lesson and then posts the request; the start goes on in
// onStartClassReply().
void KvRoomListMain::slotStartClass()
{
    // Waiting for the answer does not block the window, so a second click could otherwise send a
    // second start.
    if (m_startInProgress)
        return;
    m_startInProgress = true;

    if (!ui->checkBox->isChecked()) {
        AskDlg dlg(this);
        dlg.setInfo(QStringLiteral("未检测到本地云盒，部分互动功能将无法使用"), QStringLiteral("继续上课"), QString());
        // Only 0 stops here, while the question about the room below goes on only with 1.
        if (dlg.exec() == 0) {
            m_startInProgress = false;
            return;
        }
    }
    // Read after the dialog, because its event loop can deliver a new class list that clears the
    // selection.
    const QList<ClassItem> selected = m_model->selectedItems();
    if (selected.isEmpty()) {
        m_startInProgress = false;
        return;
    }
    if (selected.size() > 1 && ui->checkBox->isChecked()) {
        AskDlg dlg(this);
        dlg.setInfo(QObject::tr("Please make sure your chosen class is in the same room."));
        if (dlg.exec() != 1) {
            m_startInProgress = false;
            return;
        }
    }
    QStringList ids;
    for (const ClassItem &item : selected)
        ids.append(item.classId());
    // The classes were accepted one by one when their cards were chosen, but one of them may have
    // entered a lesson since then.
    postCanSelect(ids, [this](const HttpResult &result) { onStartClassReply(result); });
}

// Second half of the start. A single busy class stops it for all of them, and the dialog names the
// busy ones.
void KvRoomListMain::onStartClassReply(const HttpResult &result)
{
    if (!canSelectAnswerUsable(result)) {
        m_startInProgress = false;
        return;
    }
    const QJsonArray busy = classesInLesson(result);
    if (!busy.isEmpty()) {
        showClassing(busy);
        m_startInProgress = false;
        return;
    }
    // The subject is stored in UserSession before beginClass() is called. The outcome arrives
    // later in onClassBegin(), so the flag is not cleared here.
    chooseSubject();
    QStringList ids;
    for (const ClassItem &item : m_model->selectedItems())
        ids.append(item.classId());
    ClassSession::instance()->beginClass(MQTT_HOST, ids, ui->checkBox->isChecked() ? 1 : 2);
}

// Stores the subject of the lesson in UserSession. A single subject is taken without asking; with
// none, the values stored before stay.
void KvRoomListMain::chooseSubject()
{
    UserSession *user = UserSession::instance();
    const QList<UserSession::SubjectInfo> subjects = user->subjectList();
    int index = -1;
    if (subjects.size() == 1) {
        index = 0;
    } else if (subjects.size() > 1) {
        KvSubjectSelectDlg dlg(this);
        dlg.initDialog();
        dlg.setSubjectList(subjects);
        index = dlg.exec();
    }
    // The dialog's result is an index into subjects. The test also keeps out -1 and the fillers:
    // with four subjects the dialog adds two at indexes 4 and 5.
    if (index >= 0 && index < subjects.size()) {
        user->subjectId = subjects.at(index).subjectId;
        user->subjectName = subjects.at(index).subjectName;
    }
}

void KvRoomListMain::openPage(const QString &route)
{
    // The token becomes part of a URL, where its special characters would change the meaning:
    // "a+b" is sent as "a%2Bb". The route needs a %1 for it.
    const QString token = QString::fromLatin1(QUrl::toPercentEncoding(UserSession::instance()->token));
    QDesktopServices::openUrl(QUrl(WEB_URL + route.arg(token)));
}

void KvRoomListMain::initPersonalMenu()
{
    // The menu is built at its first use and then kept, so the entries are not added twice.
    if (m_personalMenu)
        return;
    m_personalMenu = new QMenu(this);
    m_personalMenu->setFixedWidth(130);
    m_personalMenu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_personalMenu->setAttribute(Qt::WA_TranslucentBackground);
    m_personalMenu->addAction(tr("feedback"), this, &KvRoomListMain::showFeedback);
    m_personalMenu->addAction(tr("upgrade"), this, &KvRoomListMain::showVersionUpgrade);
    m_personalMenu->addAction(tr("logout"), this, &KvRoomListMain::confirmLogout);
}

void KvRoomListMain::showPersonalMenu()
{
    initPersonalMenu();
    const QPoint p = mapToGlobal(ui->btnSetting->pos());
    // Centres the menu on the button and moves it 15 px to the right. For a button 30 px wide the
    // menu of 130 px starts 50 - 15 = 35 px left of the button's left edge.
    m_personalMenu->move(p.x() - (m_personalMenu->width() - ui->btnSetting->width()) / 2 + 15,
                         p.y() + ui->btnSetting->height() + 23);
    m_personalMenu->raise();
    m_personalMenu->show();
}

void KvRoomListMain::showFeedback()
{
    // The mask leaves 15 px free on each side, so a window of 1000 x 700 gets one of 970 x 670. It
    // has to be hidden again after the dialog.
    PublicUtils::showMask(QRect(15, 15, width() - 30, height() - 30), this);
    KvFeedBackDlg dlg(this);
    dlg.setMovable(false);
    // The dialog is a window of its own: centred on this window on the screen.
    ToolWindowPlacement::centreOnParent(&dlg, this);
    dlg.exec();
    PublicUtils::hideMask();
}

void KvRoomListMain::showVersionUpgrade()
{
    PublicUtils::showMask(QRect(15, 15, width() - 30, height() - 30), this);
    auto *manager = new KvVersionUpgradeManager(this);
    // The local loop holds this method until the manager emits closeWidget; only then is the
    // manager deleted.
    QEventLoop loop;
    connect(manager, &KvVersionUpgradeManager::closeWidget, &loop, &QEventLoop::quit);
    manager->checkUpdate(false);
    loop.exec();
    PublicUtils::hideMask();
    delete manager;
}

void KvRoomListMain::confirmLogout()
{
    AskDlg dlg(this);
    dlg.setInfo(QObject::tr("Confirm to log out of the current account."));
    if (dlg.exec() == 1)
        emit sigLogout();
}

void KvRoomListMain::closeEvent(QCloseEvent *event)
{
    // Without a tray to come back from, a hidden window would be lost.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        event->ignore();
        showMinimized();
        return;
    }
    // The icon is created and shown before the base class accepts the event, so the way back
    // exists when the window disappears.
    initTray();
    m_tray->show();
    QWidget::closeEvent(event);
}

void KvRoomListMain::initTray()
{
    // Each close comes through here, but one icon and one menu serve them all.
    if (m_tray)
        return;
    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/res/icon/app.png")), this);
    m_tray->setToolTip(tr("Sorvano OrbisClient"));
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_trayMenu->setFixedWidth(140);
    m_trayMenu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_trayMenu->setAttribute(Qt::WA_TranslucentBackground);
    m_trayMenu->addAction(kMenuIndent + tr("Open OrbisClient"), this, &KvRoomListMain::showFromTray);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(kMenuIndent + tr("Quit OrbisClient"), this, &KvRoomListMain::quitApplication);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a single click, so either kind of click brings the window back; other reasons
        // are ignored.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
            activateWindow();
            showFromTray();
        }
    });
}

// Needs m_tray, which holds because it is called only from the menu and the icon that initTray()
// sets up.
void KvRoomListMain::showFromTray()
{
    m_tray->hide();
    show();
}

void KvRoomListMain::quitApplication()
{
    // close() still passes through closeEvent(). With the default processExit the process then
    // ends at once, without returning to the event loop or running destructors.
    close();
    processExit(0);
}
