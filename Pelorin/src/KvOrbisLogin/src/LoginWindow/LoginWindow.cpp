/*
 * Builds the login form and runs each login as a chain of asynchronous steps. A password login
 * goes from the field checks to a host lookup and then to a query about the phone number, while
 * replies of m_network arrive in networkReply_Response. Once a token is known, takeLoginUser()
 * fills the shared UserSession, from which requestUserInfo() then reads. m_attempt tells which
 * kind of login is running, and endAttempt() undoes the busy state that the login button sets.
 * Offline mode skips the requests and starts a class directly.
 */
#include "LoginWindow.h"
#include "ui_LoginWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QScroller>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include "AccountListView.h"
#include "ClassSession.h"
#include "IpMsgUdpHelper.h"
#include "KvLoadingWidget.h"
#include "KvRegisterWidget.h"
#include "LoginSettings.h"
#include "PublicUtils.h"
#include "Toast.h"
#include "UpdateContextDlg.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

const QString kManAvatar = QStringLiteral(":/res/icon/teacher_man.png");
const QString kWomanAvatar = QStringLiteral(":/res/icon/teacher_women.png");

} // namespace

LoginWindow::LoginWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_LoginWindow)
{
    // Registered by name so that the status can also travel through queued connections.
    qRegisterMetaType<LoginStatus>("LoginStatus");

    // 1. Form and window
    ui->setupUi(this);
    // Page 2 is the organization page; it stays in front when applyLoginType() finds no stored
    // tab.
    ui->stackedWidget_2->setCurrentIndex(2);
    ui->lwAccount->setCurrentRow(-1);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowSystemMenuHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // 2. Configuration folder
    m_configDir = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/config/");
    QDir().mkpath(m_configDir);

    // 3. Fields
    ui->editMobile->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), ui->editMobile));
    ui->editMobile->setFocus();
    ui->btn_clean_mobile->hide();
    ui->editPassword->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[0-9a-zA-Z_]{6,16}")), ui->editPassword));
    ui->editPassword->setEchoMode(QLineEdit::Password);
    ui->btn_clean_password->hide();
    ui->btn_eye->hide();
    ui->tlMobileTips->hide();
    // The two textChanged slots enable the button once both fields hold text.
    ui->btnLogin->setEnabled(false);
    ui->labelTips->hide();
    ui->btnRegister->hide();

    // 4. Account list
    ui->lwAccount->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(ui->lwAccount, QScroller::TouchGesture);
    ui->lwAccount->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{width:6px;background:transparent;}"
                       "QScrollBar::handle:vertical{background:rgba(255,255,255,90);border-radius:3px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"));
    ui->lwAccount->setAttribute(Qt::WA_TranslucentBackground);

    // 5. Busy indicator, notice strip, reset page
    m_busy = new KvLoadingWidget(this);
    m_busy->hide();
    // The toast gets no parent, unlike the widgets around it, so the unique_ptr owns it.
    m_toast = std::make_unique<Toast>();
    m_registerWidget = new KvRegisterWidget(this);
    connect(m_registerWidget, &KvRegisterWidget::clickedLoginBtn, this,
            [this] { ui->stackedWidget->setCurrentWidget(ui->loginWidget); });
    ui->stackedWidget->addWidget(m_registerWidget);

    // 6. Remembered accounts
    m_accountList = new AccountListView({ui->lwAccount, ui->gbLogo, ui->editMobile, ui->editPassword, ui->chbRemember},
                                        accountIniPath(), this);
    // Loading comes after the assignment because filling the list can trigger slots that go
    // through m_accountList.
    loadAccountList();

    // 7. Network and the QR timers (the QR page drives them)
    m_network = new QNetworkAccessManager(this);
    m_network->setTransferTimeout(m_transferTimeout);
    connect(m_network, &QNetworkAccessManager::finished, this, &LoginWindow::networkReply_Response);
    ui->btnRefreshQr->hide();
    // Both timers must exist before step 11, since the tab click there may run showAccountPage(),
    // which stops them.
    m_qrCountdownTimer = new QTimer(this);
    m_qrPollTimer = new QTimer(this);
    connect(m_qrCountdownTimer, &QTimer::timeout, this, &LoginWindow::getQrIdTimeRun);
    connect(m_qrPollTimer, &QTimer::timeout, this, &LoginWindow::qrLoginTimeRun);

    // 8. Server settings
    loadUrlConfig(loginConfigFile());
    loadLoginSettings();

    // 9. Organization login
    initWeb();
    // Needs the settings of step 8: the list entry is made from ORGANIZATION_NAME.
    initOrganizationList();

    // 10. Tabs
    connect(ui->btnAccount, &QPushButton::clicked, this, &LoginWindow::showAccountPage);
    connect(ui->btnQR, &QPushButton::clicked, this, &LoginWindow::showQrPage);
    connect(ui->btnLoginOther, &QPushButton::clicked, this, &LoginWindow::showOrganizationPage);

    // 11. The page of the last login
    applyLoginType();
}

LoginWindow::~LoginWindow()
{
    // Comes before the delete because the list's pointer is read from ui.
    QScroller::ungrabGesture(ui->lwAccount);
    delete ui;
}

QString LoginWindow::accountIniPath() const
{
    return m_configDir + QStringLiteral("account.ini");
}

void LoginWindow::setTransferTimeout(int msecs)
{
    m_transferTimeout = msecs;
    m_network->setTransferTimeout(msecs);
}

// ---- tabs ------------------------------------------------------------------

void LoginWindow::showAccountPage()
{
    ui->stackedWidget_2->setCurrentIndex(0);
    // Leaving for the account page drops the current code and stops both the countdown and the
    // polling.
    m_qrCodeId.clear();
    m_qrCountdownTimer->stop();
    m_qrPollTimer->stop();
    saveLoginType();
}

void LoginWindow::showQrPage()
{
    ui->stackedWidget_2->setCurrentIndex(1);
    // Switching the page does not fetch a code, so the tab handler is called by hand with the
    // index of the QR page.
    on_twLogin_tabBarClicked(1);
    saveLoginType();
}

void LoginWindow::showOrganizationPage()
{
    ui->stackedWidget_2->setCurrentIndex(2);
    saveLoginType();
}

void LoginWindow::saveLoginType()
{
    QSettings settings(loginConfigFile(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // The stored type is not the page index: the account tab is page 0 but type 2, the
    // organization tab page 2 but type 0, and only the QR tab is 1 in both. It is taken from the
    // buttons' checked state, which Qt updates before it emits clicked.
    const int type = ui->btnAccount->isChecked() ? 2 : ui->btnQR->isChecked() ? 1 : 0;
    settings.setValue(QStringLiteral("LoginType/type"), type);
}

void LoginWindow::applyLoginType()
{
    QSettings settings(loginConfigFile(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // Nothing stored yet: no tab is clicked, so nothing is saved either.
    if (!settings.childGroups().contains(QStringLiteral("LoginType")))
        return;
    const int type = settings.value(QStringLiteral("LoginType/type"), 0).toInt();
    QPushButton *tab = type == 2 ? ui->btnAccount : type == 1 ? ui->btnQR : ui->btnLoginOther;
    // A click runs the same slot as the user's, so it switches the page, starts the QR page's work
    // if needed and saves the type again. An unknown type such as 7 ends on the organization tab.
    tab->click();
}

// ---- requests ----------------------------------------------------------------

void LoginWindow::postRequest(const QString &path, const QJsonObject &body, bool deviceType)
{
    // The path is appended as it is, so the slash between the two has to come from one of them.
    QNetworkRequest request{QUrl(GATEWAY_URL + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (deviceType)
        request.setRawHeader("device_type", "client");
    // Returns at once; the reply comes through the manager's finished signal, which is why callers
    // do not get a reply object.
    m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void LoginWindow::getRequest(const QString &path, bool deviceType)
{
    QNetworkRequest request{QUrl(GATEWAY_URL + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (deviceType)
        request.setRawHeader("device_type", "client");
    m_network->get(request);
}

void LoginWindow::on_btnLogin_clicked()
{
    const QString phone = ui->editMobile->text();
    if (phone.isEmpty()) {
        ui->btnLogin->setEnabled(false);
        return;
    }
    // The validator only keeps out non-digits, so the length is tested here: 10 digits bring up
    // the tip, 11 go on.
    if (phone.length() != 11) {
        ui->tlMobileTips->setText(tr("The mobile phone number format is incorrect"));
        ui->tlMobileTips->show();
        return;
    }
    const QString password = ui->editPassword->text();
    if (password.isEmpty()) {
        ui->btnLogin->setEnabled(false);
        return;
    }
    // While typing, the validator accepts a short password as unfinished input, so it can get this
    // far. Five characters are refused, 6 and 16 pass.
    if (password.length() < 6 || password.length() > 16) {
        toastOverLoginBox(tr("Wrong account or password"));
        return;
    }
    // From here on the window stays busy with its button disabled until endAttempt() runs, so each
    // way out of the login has to reach it.
    showBusy();
    ui->btnLogin->setEnabled(false);
    // A fresh record drops the account and password an earlier attempt may have left.
    m_attempt = Attempt{Attempt::Password, QString(), QString(), false};
    checkNetworkOnline();
}

void LoginWindow::checkNetworkOnline()
{
    // The slot is found by its text at run time: renaming lookupHostSlot or changing its parameter
    // still compiles, but the result would no longer arrive.
    QHostInfo::lookupHost(REACHABILITY_HOST, this, SLOT(lookupHostSlot(QHostInfo)));
}

void LoginWindow::lookupHostSlot(const QHostInfo &host)
{
    // This tests only whether the name resolves, not whether the gateway answers. A failure ends
    // the attempt without LoginFailed, so listeners hear nothing of it.
    if (host.error() != QHostInfo::NoError) {
        qWarning() << "Not Online!  " << host.errorString();
        toastOverWindow(tr("Network abnormal, please check network Settings"));
        endAttempt();
        return;
    }
    qInfo() << "Online!";
    // Only the phone number is asked about at this stage; the password is not part of the request.
    postRequest(PATH_PHONE_IN_USE, QJsonObject{{QStringLiteral("username"), ui->editMobile->text()}}, true);
}

void LoginWindow::autoLogin(const QString &account, const QString &password)
{
    // The credentials come from the arguments and are kept with the attempt, as the form's fields
    // need not contain them.
    m_attempt = Attempt{Attempt::Automatic, account, password, false};
    postRequest(PATH_LOGIN,
                QJsonObject{{QStringLiteral("username"), account},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("platformCode"), PLATFORM_CODE}},
                true);
}

void LoginWindow::tokenObtained(const QJsonObject &user, const QString &token)
{
    // A login that brought no password of its own (QR code, single sign-on).
    m_attempt = Attempt{Attempt::Token, QString(), QString(), false};
    takeLoginUser(user, token);
}

void LoginWindow::takeLoginUser(const QJsonObject &user, const QString &token)
{
    // fromJson() takes text, so the object is turned back into compact JSON first.
    KvMqtt::User teacher = KvMqtt::User::fromJson(
        QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    // Only the number 2 selects the woman's picture. A missing value or the text "2" makes toInt()
    // return 0 and gives the man's.
    teacher.avatar = user.value(QStringLiteral("sex")).toInt() == 2 ? kWomanAvatar : kManAvatar;
    // An empty path stays empty; with the prefix it would look like a picture located at the
    // gateway's root.
    if (!teacher.headPath.isEmpty())
        teacher.headPath = GATEWAY_URL + teacher.headPath;
    UserSession *session = UserSession::instance();
    // User and token are both stored before requestUserInfo(), which takes the user id and the
    // access token from the session.
    session->setUser(teacher);
    session->token = token;
    requestUserInfo();
}

void LoginWindow::requestUserInfo()
{
    UserSession *session = UserSession::instance();
    // Built here and not through postRequest(), which has no way to add the access_token header.
    QNetworkRequest request{QUrl(GATEWAY_URL + PATH_USER_INFO)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("access_token", session->token.toLatin1());
    request.setRawHeader("device_type", "client");
    const QJsonObject body{{QStringLiteral("userId"), session->user.uuid}};
    m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// ---- replies -------------------------------------------------------------------

void LoginWindow::endAttempt()
{
    ui->btnLogin->setEnabled(true);
    m_busy->hide();
}

void LoginWindow::failAttempt()
{
    endAttempt();
    // Emitted last, so a listener finds the button enabled and the busy indicator gone.
    emit sigLoginStatusChanged(LoginFailed);
}

void LoginWindow::showBusy()
{
    m_busy->start();
    // Raised above its sibling widgets, as those created after it would otherwise cover it.
    m_busy->raise();
    m_busy->show();
}

void LoginWindow::toastOverWindow(const QString &text)
{
    m_toast->showTip(geometry(), text, 0);
}

void LoginWindow::toastOverLoginBox(const QString &text)
{
    m_toast->showTip(text, 0, ui->gbLogin);
}

// ---- offline mode ----------------------------------------------------------------

void LoginWindow::on_btnOffline_clicked()
{
    IpMsgUdpHelper *helper = IpMsgUdpHelper::instance();
    if (!helper->online()) {
        toastOverWindow(tr("No cloud box found, offline mode cannot be used"));
        return;
    }
    // Read before helper->stop() further down, while the helper is still running.
    const QString server = helper->serverAddress();
    qInfo() << "offline mode: server" << server << "adapter"
            << PublicUtils::macAddress().remove(QLatin1Char(':')) << "address suffix" << PublicUtils::localIpSuffix();
    const int code = PublicUtils::randomId();

    KvMqtt::User teacher;
    // Offline mode has no account behind it, so the session gets a made-up teacher with the id
    // "0".
    teacher.uuid = QStringLiteral("0");
    teacher.name = tr("Offline Mode");
    teacher.avatar = kManAvatar;
    UserSession::instance()->setUser(teacher);

    // The class begins before the signal goes out, because LoginOffline tells listeners that the
    // lesson has already started. The random number is the only entry in the list passed along.
    ClassSession::instance()->beginClass(server, {QString::number(code)}, 0);
    helper->stop();
    emit sigLoginStatusChanged(LoginOffline);
    hide();
}

// ---- remembered accounts -------------------------------------------------------

void LoginWindow::loadAccountList()
{
    m_accountList->load();
}

void LoginWindow::selectAccount(int index)
{
    m_accountList->select(index);
}

void LoginWindow::saveAccount(const QString &account, const QString &password, const QString &flag)
{
    m_accountList->save(account, password, flag);
}

void LoginWindow::on_lwAccount_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous)
{
    m_accountList->currentItemChanged(current, previous);
}

void LoginWindow::on_lwAccount_itemClicked(QListWidgetItem *item)
{
    // Clicking the account that is already current changes no selection, yet it still brings the
    // account page forward and saves that tab.
    Q_UNUSED(item)
    ui->btnAccount->click();
}

void LoginWindow::lwAccount_currentRowDeleted()
{
    // sender() is set only while a signal is being delivered, so calling this slot directly would
    // pass null.
    m_accountList->rowDeleted(sender());
}

// ---- fields and window -------------------------------------------------------------

void LoginWindow::on_chbRemember_clicked()
{
}

void LoginWindow::on_btnRegister_clicked()
{
}

void LoginWindow::on_btnForget_clicked()
{
    // The way back is the clickedLoginBtn connection made in the constructor.
    ui->stackedWidget->setCurrentWidget(m_registerWidget);
}

void LoginWindow::on_btn_clean_mobile_clicked()
{
    // Emptying the field triggers on_editMobile_textChanged(), which hides this button and
    // disables the login.
    ui->editMobile->setText(QString());
}

void LoginWindow::on_btn_clean_password_clicked()
{
    ui->editPassword->setText(QString());
}

void LoginWindow::on_btn_eye_clicked()
{
    m_passwordShown = !m_passwordShown;
    ui->editPassword->setEchoMode(m_passwordShown ? QLineEdit::Normal : QLineEdit::Password);
    ui->btn_eye->setStyleSheet(
        QStringLiteral("QPushButton{border:none;min-width:14px;max-width:14px;min-height:10px;max-height:10px;"
                       "border-image:url(%1);}")
            .arg(m_passwordShown ? QStringLiteral(":/res/image/btn_eye_open_normal.svg")
                                 : QStringLiteral(":/res/image/btn_eye_close_normal.svg")));
}

void LoginWindow::on_editMobile_textChanged(const QString &text)
{
    if (!text.isEmpty()) {
        ui->btn_clean_mobile->show();
        // Only presence counts here; the lengths are checked on the login click.
        ui->btnLogin->setEnabled(!ui->editPassword->text().isEmpty());
    } else {
        ui->btn_clean_mobile->hide();
        ui->btnLogin->setEnabled(false);
    }
    // Any edit takes back the format tip, even if the number is still too short.
    ui->tlMobileTips->hide();
}

void LoginWindow::on_editPassword_textChanged(const QString &text)
{
    if (!text.isEmpty()) {
        ui->btn_eye->show();
        ui->btn_clean_password->show();
        ui->btnLogin->setEnabled(!ui->editMobile->text().isEmpty());
    } else {
        ui->btn_clean_password->hide();
        ui->btn_eye->hide();
        ui->btnLogin->setEnabled(false);
    }
}

void LoginWindow::on_btnClose_clicked()
{
    // hide() and not close(): closeEvent() emits LoginClosed too, and listeners would get it
    // twice.
    hide();
    emit sigLoginStatusChanged(LoginClosed);
}

void LoginWindow::closeEvent(QCloseEvent *event)
{
    emit sigLoginStatusChanged(LoginClosed);
    QMainWindow::closeEvent(event);
}

void LoginWindow::on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        on_showAppAction();
}

void LoginWindow::on_showAppAction()
{
    // The window makes no tray icon of its own; one set by the shell is hidden.
    if (auto *tray = findChild<QSystemTrayIcon *>())
        tray->hide();
    show();
}

void LoginWindow::on_exitAppAction()
{
    // close() lets closeEvent() report LoginClosed before the event loop is told to end.
    close();
    QCoreApplication::exit(0);
}

void LoginWindow::on_signalToLoginWindow()
{
    loadAccountList();
    show();
    // Entering offline mode stops the helper, so it is started again when the window returns.
    IpMsgUdpHelper::instance()->start();
}

void LoginWindow::on_signalExitOfflineClassroom()
{
    show();
}

void LoginWindow::mousePressEvent(QMouseEvent *event)
{
    m_dragging = true;
    m_lastX = event->globalX();
    m_lastY = event->globalY();
    QMainWindow::mousePressEvent(event);
}

void LoginWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        // Moves by the distance since the last event: with the window at x 100 and the cursor
        // going from 500 to 512 it lands at 112, and 512 becomes the new reference. Without that
        // update the same distance would be added again.
        move(x() + event->globalX() - m_lastX, y() + event->globalY() - m_lastY);
        m_lastX = event->globalX();
        m_lastY = event->globalY();
    }
    QMainWindow::mouseMoveEvent(event);
}

void LoginWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Applies whatever distance is left since the last move event.
    if (m_dragging)
        move(x() + event->globalX() - m_lastX, y() + event->globalY() - m_lastY);
    m_dragging = false;
    QMainWindow::mouseReleaseEvent(event);
}

void LoginWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The delay lets the window appear first. With this as context, the call is dropped if the
    // window is destroyed in the meantime.
    QTimer::singleShot(100, this, &LoginWindow::showUpdateContext);
}

void LoginWindow::showUpdateContext()
{
    auto *dlg = new UpdateContextDlg(this);
    // initUI() sets the flag that showContext() tests. This runs on each showing of the window,
    // but notes once taken are gone from disk and do not come up again.
    dlg->initUI();
    dlg->showContext();
}
