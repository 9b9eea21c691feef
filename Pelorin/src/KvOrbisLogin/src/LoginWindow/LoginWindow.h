#pragma once

#include <QHostInfo>
#include <QJsonObject>
#include <QMainWindow>
#include <QSystemTrayIcon>

#include <memory>

#include "LoginStatus.h"

class AccountListView;
class KvOrganizeLoginCallBack;
class KvLoadingWidget;
class KvRegisterWidget;
class QListWidget;
class QListWidgetItem;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class Toast;
class Ui_LoginWindow;

// The first window of every pass of the status loop: password login, the QR
// code and organization pages, offline mode with a local classroom server,
// the remembered accounts and the password reset page. Reports the outcome
// through sigLoginStatusChanged only.
class LoginWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);
    ~LoginWindow() override;

    // Login with the two command-line arguments: no checks, no probe; a
    // failure emits LoginFailed and the caller shows the window.
    void autoLogin(const QString &account, const QString &password);

    void postRequest(const QString &path, const QJsonObject &body, bool deviceType);
    void getRequest(const QString &path, bool deviceType);

    // The last step of every online login, once a token is known: takes the
    // login reply's user object and the token into UserSession and asks for
    // the user information. The QR code and single sign-on logins end here too.
    void tokenObtained(const QJsonObject &user, const QString &token);
    // The user-information request with UserSession's token and teacher.
    void requestUserInfo();

    // How long a request may stay silent (15 s); tests shorten it.
    void setTransferTimeout(int msecs);

    // Where the remembered accounts are kept.
    QString accountIniPath() const;

    // The QR code's one-second tick and two-second poll; tests shorten them.
    void setQrIntervals(int countdownMs, int pollMs);

signals:
    void sigLoginStatusChanged(LoginStatus status);
    void sigWebWidgetClose();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_btnClose_clicked();
    void on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void on_showAppAction();
    void on_exitAppAction();
    void on_chbRemember_clicked();
    void on_btnForget_clicked();
    void on_btnLogin_clicked();
    void on_btnRegister_clicked();
    void on_btn_clean_mobile_clicked();
    void on_btn_clean_password_clicked();
    void on_btn_eye_clicked();
    void on_editMobile_textChanged(const QString &text);
    void on_editPassword_textChanged(const QString &text);
    void on_btnOffline_clicked();
    void networkReply_Response(QNetworkReply *reply);
    void lwAccount_currentRowDeleted();
    void on_lwAccount_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void on_signalToLoginWindow();
    void getQrIdTimeRun();
    void qrLoginTimeRun();
    void on_btnRefreshQr_clicked();
    void getQrCodeWrong();
    void on_signalExitOfflineClassroom();
    void checkNetworkOnline();
    void lookupHostSlot(const QHostInfo &host);
    void on_orgLoginButton_clicked();
    void on_lwAccount_itemClicked(QListWidgetItem *item);
    void validateTgt(QString loginName, QString tgt);

private:
    // What the running login knew, so that only its own account and password
    // are remembered when it completes.
    struct Attempt
    {
        enum Kind { Password, Automatic, Token };
        Kind kind = Password;
        QString account;
        QString password;
        bool remember = false;
    };

    void takeLoginUser(const QJsonObject &user, const QString &token);
    void parseResponseJson(const QByteArray &body, const QString &url);
    void handleLoginReply(int code, const QJsonObject &root);
    void handleUserInfoReply(int code, const QJsonObject &root);
    // The QR code page (LoginWindowQrCode.cpp).
    void requestQrCode();
    void stopQrTimers();
    void handleQrCreateReply(int code, const QJsonObject &root);
    void handleQrStatusReply(int code, const QJsonObject &root);
    // The organization page (LoginWindowOrganization.cpp).
    void initWeb();
    void initOrganizationList();
    void organizationLogin(const QString &deviceId);
    void handleSsoValidateReply(const QJsonObject &root);
    void handleOrganLoginReply(int code, const QJsonObject &root);

    void endAttempt();  // btnLogin enabled, busy indicator hidden
    void failAttempt(); // endAttempt and LoginFailed
    void showBusy();
    void toastOverWindow(const QString &text);
    void toastOverLoginBox(const QString &text);

    // The QR page asks for its code when its tab is clicked (index 1).
    void on_twLogin_tabBarClicked(int index);
    void showAccountPage();
    void showQrPage();
    void showOrganizationPage();
    void saveLoginType();
    void applyLoginType();
    void showUpdateContext();

    void loadAccountList();
    void selectAccount(int index);
    void saveAccount(const QString &account, const QString &password, const QString &flag);

    Ui_LoginWindow *ui;
    KvLoadingWidget *m_busy;
    std::unique_ptr<Toast> m_toast;
    QNetworkAccessManager *m_network = nullptr;
    bool m_dragging = false;
    int m_lastX = 0;
    int m_lastY = 0;
    AccountListView *m_accountList = nullptr;
    QTimer *m_qrCountdownTimer = nullptr;
    QTimer *m_qrPollTimer = nullptr;
    int m_qrSeconds = 60;
    QString m_qrCodeId;
    int m_qrCountdownMs = 1000;
    int m_qrPollMs = 2000;
    QString m_configDir;
    KvRegisterWidget *m_registerWidget;
    QListWidget *m_orgListView = nullptr;
    KvOrganizeLoginCallBack *m_orgCallBack = nullptr;
    QString m_deviceId;
    bool m_passwordShown = false;
    Attempt m_attempt;
    int m_transferTimeout = 15000;
};
