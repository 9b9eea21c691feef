#pragma once

#include <QHostInfo>
#include <QWidget>

#include "HttpResult.h"

class QLabel;
class QLineEdit;
class QTimer;
class Toast;

namespace Ui {
class KvRegisterWidget;
}

// The password reset page of the login window: the mobile number, a code
// sent by SMS (with a countdown on its button) and the new password, each
// step checked by the user service of the gateway.
class KvRegisterWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvRegisterWidget(QWidget *parent = nullptr);
    ~KvRegisterWidget() override;

    void clearInputs();
    void httpCallBack(const HttpResult &result);

    // The countdown of the code button ticks once a second; tests speed it up.
    void setCountdownInterval(int msecs);
    QTimer *countdownTimer() const { return m_countdownTimer; }

signals:
    void clickedLoginBtn();
    void loginIn(QString username, QString password);

private slots:
    void on_resnextBtn_clicked();
    void on_loginBtn3_clicked();
    void on_loginBtn4_clicked();
    void on_loginBtn1_clicked();
    void on_loginBtn2_clicked();
    void on_settinglineEdit_textChanged(const QString &text);
    void on_settingAgainlineEdit_textChanged(const QString &text);
    void on_verCodeBtn_clicked();
    void on_regislineEdit_textChanged(const QString &text);
    void on_regisCodelineEdit_textChanged(const QString &text);
    void on_resBtn_clicked();
    void lookupHostSlot(const QHostInfo &host);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init();
    void countdownStep();
    void backToLogin();
    void post(const QString &path, const QJsonObject &body);
    void showNotice(const QString &text);
    // A refused step: the reply's message, or the network notice without one.
    void showRefusal(const HttpResult &result);
    void passwordChanged(QLineEdit *field, QLineEdit *other, QLabel *eye);
    void styleEye(QLabel *eye, QLineEdit *field);

    Ui::KvRegisterWidget *ui;
    QTimer *m_countdownTimer;
    int m_countdown = 60;
    Toast *m_toast = nullptr;
};
