/*
 * Leads the user through a password reset as a chain of asynchronous steps. The code button starts
 * a host lookup, then a check of the phone number, then the request that sends the code; the next
 * button has the code checked and opens the password page; the finish button sends the new
 * password. Every reply returns to httpCallBack, which tells the steps apart by the request path.
 * The input fields are the shared state: later steps read the number and code from them again, so
 * they are cleared only at the end or on the way back to the login.
 */
#include "KvRegisterWidget.h"
#include "ui_KvRegisterWidget.h"

#include <QDebug>
#include <QEvent>
#include <QJsonObject>
#include <QPointer>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QTimer>

#include "KvNetworkManager.h"
#include "LoginSettings.h"
#include "Toast.h"
#include "UrlConfig.h"

namespace {

// These paths both address the requests and identify the replies in httpCallBack. The phone number
// is appended to kSendCode, so that one is matched as a part of the path and the others as a
// whole.
const QString kPhoneInUse = QStringLiteral("/user/user/hero/phone/isUse");
const QString kSendCode = QStringLiteral("/user/user/getForgetPassCode/");
const QString kCheckCode = QStringLiteral("/user/user/check/forgetPasswordCode");
const QString kNewPassword = QStringLiteral("/user/user/app/forgetPassUpdate");

// The placeholder at the end takes the icon rules; eyePlain fills it with nothing, which leaves
// the background without an eye.
const QString kEyeBase = QStringLiteral(
    "QLabel{border:0px;background: #F0F0F0;border-top-right-radius: 4px;border-bottom-right-radius: 4px;"
    "border-top-left-radius: 1px;border-bottom-left-radius: 1px;%1}");

QString eyePlain()
{
    return kEyeBase.arg(QString());
}

QString eyeShown()
{
    return kEyeBase.arg(QStringLiteral("padding:18px;image: url(:/res/image/btn_eye_open_normal.svg);"));
}

QString eyeHidden()
{
    return kEyeBase.arg(QStringLiteral("padding:18px;image: url(:/res/image/btn_eye_close_normal.svg);"));
}

QJsonObject deviceHeader()
{
    return QJsonObject{{QStringLiteral("device_type"), QStringLiteral("client")}};
}

} // namespace

KvRegisterWidget::KvRegisterWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KvRegisterWidget)
{
    // This also connects the on_..._clicked and on_..._textChanged slots by name, so renaming a
    // widget or its slot breaks the link without a compile error.
    ui->setupUi(this);
    init();
}

KvRegisterWidget::~KvRegisterWidget()
{
    delete ui;
}

void KvRegisterWidget::init()
{
    ui->settingLabel->installEventFilter(this);
    ui->settingAgainLabel->installEventFilter(this);

    // Only digits can be typed, but a shorter number still passes; the full length is checked when
    // the code is requested.
    ui->regislineEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), ui->regislineEdit));
    ui->regislineEdit->setMaxLength(11);
    ui->regisCodelineEdit->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), ui->regisCodelineEdit));
    ui->regisCodelineEdit->setMaxLength(4);
    // Both fields stop at the upper limit of the rule in on_resBtn_clicked.
    ui->settinglineEdit->setMaxLength(16);
    ui->settingAgainlineEdit->setMaxLength(16);
    ui->settingLabel->setStyleSheet(eyePlain());
    ui->settingAgainLabel->setStyleSheet(eyePlain());

    ui->titlelabel->setText(tr("forgot password"));
    ui->resBtn->setText(tr("finished"));

    m_toast = new Toast(this);
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(1000);
    connect(m_countdownTimer, &QTimer::timeout, this, &KvRegisterWidget::countdownStep);
}

void KvRegisterWidget::setCountdownInterval(int msecs)
{
    // Changes only the time between ticks; the countdown still takes the same number of steps.
    m_countdownTimer->setInterval(msecs);
}

void KvRegisterWidget::clearInputs()
{
    // Clearing a filled field runs its textChanged slot, which also disables the buttons that
    // depend on it. The countdown is left alone, so leaving the page does not shorten the wait for
    // another code.
    ui->regislineEdit->clear();
    ui->regisCodelineEdit->clear();
    ui->settinglineEdit->clear();
    ui->settingAgainlineEdit->clear();
    ui->regisMsglabel1->clear();
    ui->regisMsglabel2->clear();
    ui->passMsgLabel1->clear();
    ui->passMsgLabel2->clear();
    ui->settinglineEdit->setEchoMode(QLineEdit::Password);
    ui->settingAgainlineEdit->setEchoMode(QLineEdit::Password);
    ui->stackedWidget->setCurrentWidget(ui->VerificationCodeWidget);
    ui->settingLabel->setStyleSheet(eyePlain());
    ui->settingAgainLabel->setStyleSheet(eyePlain());
}

// ---- inputs --------------------------------------------------------------------

void KvRegisterWidget::on_regislineEdit_textChanged(const QString &text)
{
    // During the countdown the button belongs to countdownStep; typing a number must not enable it
    // early.
    if (!m_countdownTimer->isActive())
        ui->verCodeBtn->setEnabled(!text.isEmpty());
    ui->resnextBtn->setEnabled(!text.isEmpty() && !ui->regisCodelineEdit->text().isEmpty());
}

void KvRegisterWidget::on_regisCodelineEdit_textChanged(const QString &text)
{
    ui->resnextBtn->setEnabled(!text.isEmpty() && !ui->regislineEdit->text().isEmpty());
}

void KvRegisterWidget::on_settinglineEdit_textChanged(const QString &)
{
    passwordChanged(ui->settinglineEdit, ui->settingAgainlineEdit, ui->settingLabel);
}

void KvRegisterWidget::on_settingAgainlineEdit_textChanged(const QString &)
{
    passwordChanged(ui->settingAgainlineEdit, ui->settinglineEdit, ui->settingAgainLabel);
}

// Serves both password fields, with field being the one just edited and other its counterpart. The
// finish button needs text in both; whether they match is checked only on the click.
void KvRegisterWidget::passwordChanged(QLineEdit *field, QLineEdit *other, QLabel *eye)
{
    if (field->text().isEmpty()) {
        eye->setStyleSheet(eyePlain());
        ui->resBtn->setEnabled(false);
        return;
    }
    styleEye(eye, field);
    ui->resBtn->setEnabled(!other->text().isEmpty());
}

void KvRegisterWidget::styleEye(QLabel *eye, QLineEdit *field)
{
    eye->setStyleSheet(field->echoMode() == QLineEdit::Normal ? eyeShown() : eyeHidden());
}

// A QLabel has no clicked signal, so the release of the mouse over an eye is caught here. An empty
// field shows no eye and ignores the click. The event is passed on in either case.
bool KvRegisterWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && (watched == ui->settingLabel || watched == ui->settingAgainLabel)) {
        QLabel *eye = static_cast<QLabel *>(watched);
        QLineEdit *field = watched == ui->settingLabel ? ui->settinglineEdit : ui->settingAgainlineEdit;
        if (!field->text().isEmpty()) {
            field->setEchoMode(field->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
            styleEye(eye, field);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- steps -----------------------------------------------------------------------

void KvRegisterWidget::on_verCodeBtn_clicked()
{
    // Exactly 11 digits are needed: a number of 10 stops here, before any network access.
    if (ui->regislineEdit->text().length() != 11) {
        ui->regisMsglabel1->setText(tr("The format of the mobile phone number is not correct."));
        return;
    }
    // The lookup returns at once and answers through lookupHostSlot. That slot is named as a
    // string, so renaming it fails only at run time.
    QHostInfo::lookupHost(REACHABILITY_HOST, this, SLOT(lookupHostSlot(QHostInfo)));
}

void KvRegisterWidget::lookupHostSlot(const QHostInfo &host)
{
    // Being able to resolve the host serves as the online test; the first request to the gateway
    // is sent only after it.
    if (host.error() != QHostInfo::NoError) {
        qWarning() << "Not Online!  " << host.errorString();
        showNotice(tr("Network abnormal, please check network Settings"));
        return;
    }
    qInfo() << "Online!";
    ui->regisMsglabel1->clear();
    post(kPhoneInUse, QJsonObject{{QStringLiteral("username"), ui->regislineEdit->text()}});
}

void KvRegisterWidget::on_resnextBtn_clicked()
{
    post(kCheckCode, QJsonObject{{QStringLiteral("code"), ui->regisCodelineEdit->text()},
                                 {QStringLiteral("username"), ui->regislineEdit->text()}});
}

void KvRegisterWidget::on_resBtn_clicked()
{
    const QString password = ui->settinglineEdit->text();
    // For example "abc_12" passes, while "abc12" is too short and "abc-12" has a character outside
    // the set.
    static const QRegularExpression rule(QStringLiteral("^[0-9a-zA-Z_]{6,16}$"));
    if (!rule.match(password).hasMatch()) {
        ui->passMsgLabel1->setText(tr("6-16,Support letters, numbers, and underscores."));
        return;
    }
    ui->passMsgLabel1->clear();
    // Each message is cleared once its own check passes, so at most the failing check's message is
    // left.
    if (ui->settingAgainlineEdit->text() != password) {
        ui->passMsgLabel2->setText(tr("The two passwords don't match."));
        return;
    }
    ui->passMsgLabel2->clear();
    // The code goes along again, taken from the field on the earlier page, which must therefore
    // still be filled.
    post(kNewPassword, QJsonObject{{QStringLiteral("code"), ui->regisCodelineEdit->text()},
                                   {QStringLiteral("password"), password},
                                   {QStringLiteral("username"), ui->regislineEdit->text()}});
}

void KvRegisterWidget::post(const QString &path, const QJsonObject &body)
{
    // The widget may be destroyed before the reply comes; the QPointer is then null and the reply
    // is dropped.
    QPointer<KvRegisterWidget> self(this);
    KvNetworkManager::instance()->httpPost(GATEWAY_URL, path, body, deviceHeader(), [self](const HttpResult &r) {
        if (self)
            self->httpCallBack(r);
    });
}

void KvRegisterWidget::countdownStep()
{
    // The ticks show 60 down to 1, the first of them disabling the button. The 61st finds 0, stops
    // the timer, gives the button back its text and sets the count to 60 for the next code.
    if (m_countdown != 0) {
        if (m_countdown == 60)
            ui->verCodeBtn->setEnabled(false);
        ui->verCodeBtn->setText(QString::number(m_countdown) + tr("s again get Captcha"));
        --m_countdown;
        return;
    }
    m_countdownTimer->stop();
    ui->verCodeBtn->setEnabled(true);
    ui->verCodeBtn->setText(tr("Get Captcha"));
    m_countdown = 60;
}

void KvRegisterWidget::httpCallBack(const HttpResult &result)
{
    // No password and no code in the log: only the step and its outcome.
    qDebug().noquote() << "reset reply:" << result.path << "status" << result.httpStatus << "code" << result.code
                       << "data type" << result.dataType << "message" << result.msg;
    // The HTTP status is judged before anything else; result.code, tested below, is the service's
    // own verdict inside a reply that did arrive.
    if (result.httpStatus < 200 || result.httpStatus > 299) {
        showNotice(tr("Network abnormal, please check network Settings"));
        return;
    }
    const QString phone = ui->regislineEdit->text();
    if (result.path == kPhoneInUse) {
        // A reply with another code or data type cannot answer the question, so it counts as a
        // refusal before dataString is looked at.
        if (result.code != 200 || result.dataType != 0) {
            showRefusal(result);
        } else if (result.dataString == QLatin1String("0")) {
            ui->regisMsglabel1->setText(tr("Mobile phone number not registered"));
        } else {
            // A registered number leads straight on to sending the code; that reply comes back
            // into this same method under the kSendCode path.
            QPointer<KvRegisterWidget> self(this);
            KvNetworkManager::instance()->httpGet(GATEWAY_URL, kSendCode + phone, QString(), deviceHeader(),
                                                  [self](const HttpResult &r) {
                                                      if (self)
                                                          self->httpCallBack(r);
                                                  });
        }
    } else if (result.path == kNewPassword) {
        if (result.code == 200) {
            showNotice(tr("Password changed successfully"));
            // The signal reads the new password from its field, so clearInputs has to come after
            // it.
            emit loginIn(phone, ui->settinglineEdit->text());
            emit clickedLoginBtn();
            clearInputs();
        } else {
            showRefusal(result);
        }
    } else if (result.path == kCheckCode) {
        if (result.code == 200) {
            ui->regisMsglabel2->clear();
            ui->stackedWidget->setCurrentWidget(ui->passwordWidget);
        } else {
            // The message stays beside the code field and the page does not change, so another
            // code can be entered at once.
            ui->regisMsglabel2->setText(tr("Captcha error"));
        }
    } else if (result.path.contains(kSendCode)) {
        if (result.code == 200) {
            showNotice(tr("Captcha code sent successfully"));
            // The countdown starts only after a confirmed sending; a refused request can be
            // repeated without waiting.
            m_countdownTimer->start();
        } else {
            showRefusal(result);
        }
    }
}

void KvRegisterWidget::showNotice(const QString &text)
{
    m_toast->showTip(text, 0, parentWidget());
}

void KvRegisterWidget::showRefusal(const HttpResult &result)
{
    showNotice(result.msg.isEmpty() ? tr("Network abnormal, please check network Settings") : result.msg);
}

void KvRegisterWidget::backToLogin()
{
    clearInputs();
    emit clickedLoginBtn();
}

void KvRegisterWidget::on_loginBtn1_clicked()
{
    backToLogin();
}

void KvRegisterWidget::on_loginBtn2_clicked()
{
    backToLogin();
}

void KvRegisterWidget::on_loginBtn3_clicked()
{
    backToLogin();
}

void KvRegisterWidget::on_loginBtn4_clicked()
{
    backToLogin();
}
