// The login window's answers from the gateway (login, QR code, device
// check, user information), judged and turned into the next step.
#include "LoginWindow.h"
#include "ui_LoginWindow.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "AccountListView.h"
#include "KvLoadingWidget.h"
#include "PublicUtils.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// The reply address is compared with a base address plus path and also logged, so the query must
// go first. The single sign-on request, for one, carries its ticket there.
QString withoutQuery(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

} // namespace

void LoginWindow::networkReply_Response(QNetworkReply *reply)
{
    // Deletion waits for the event loop, so the reply can still be read to the end of this method.
    reply->deleteLater();
    const QString url = withoutQuery(reply->url());
    qInfo() << "Response StatusCode = " << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qInfo() << "Response URL = " << url;
    // Qt also reports HTTP error statuses such as 404 or 500 here, so the body of such a reply is
    // never parsed.
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "login request failed:" << reply->errorString();
        toastOverWindow(tr("Network error, please check the network state"));
        // Without a new code there is nothing to count down or poll, so both timers stop and the
        // refresh button is offered. A failed status poll skips this block: its timers run on and
        // the next tick asks again.
        if (url == GATEWAY_URL + PATH_QR_CREATE) {
            m_qrCountdownTimer->stop();
            m_qrPollTimer->stop();
            ui->refreshWidget->show();
            ui->btnRefreshQr->show();
        }
        // The caller of an automatic login shows the window on a failure.
        if (m_attempt.kind == Attempt::Automatic)
            failAttempt();
        else
            endAttempt();
        return;
    }
    parseResponseJson(reply->readAll(), url);
}

// Sends each parsed reply to its handler by address. A password login walks through three of these
// branches: PATH_PHONE_IN_USE, then PATH_DEVICE_CHECK, then PATH_LOGIN, each reply posting the
// next request. An address that matches no branch is dropped without a message.
void LoginWindow::parseResponseJson(const QByteArray &body, const QString &url)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Valid JSON whose top level is an array is refused too, because the handlers read named
    // fields.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning() << "login reply is no JSON:" << url;
        toastOverWindow(tr("JSON format error"));
        // An automatic attempt must fail rather than just end, as with a network error, so that
        // its caller hears of it.
        if (m_attempt.kind == Attempt::Automatic)
            failAttempt();
        else
            endAttempt();
        return;
    }
    const QJsonObject root = doc.object();
    // A missing code, or one sent as text, becomes 0 and so counts as a failure wherever 200 is
    // expected.
    const int code = root.value(QStringLiteral("code")).toInt(0);
    if (url == GATEWAY_URL + PATH_LOGIN) {
        handleLoginReply(code, root);
    } else if (url == GATEWAY_URL + PATH_QR_CREATE) {
        handleQrCreateReply(code, root);
    } else if (url == GATEWAY_URL + PATH_QR_STATUS) {
        handleQrStatusReply(code, root);
    } else if (url == GATEWAY_URL + PATH_DEVICE_CHECK) {
        if (code != 200) {
            toastOverLoginBox(tr("Wrong account or password"));
            failAttempt();
            return;
        }
        // The fields are copied at the moment of sending. handleUserInfoReply later saves these
        // copies, so typing in the window while the replies are on their way does not change what
        // is stored.
        m_attempt.account = ui->editMobile->text();
        m_attempt.password = ui->editPassword->text();
        m_attempt.remember = ui->chbRemember->isChecked();
        postRequest(PATH_LOGIN,
                    QJsonObject{{QStringLiteral("username"), m_attempt.account},
                                {QStringLiteral("password"), m_attempt.password},
                                {QStringLiteral("platformCode"), PLATFORM_CODE}},
                    true);
    } else if (url == GATEWAY_URL + PATH_USER_INFO) {
        handleUserInfoReply(code, root);
    } else if (url == GATEWAY_URL + PATH_PHONE_IN_USE) {
        if (code != 200) {
            failAttempt();
            return;
        }
        // The answer is compared as text: "0" ends the attempt with a tip, and other content goes
        // on to the device check.
        if (root.value(QStringLiteral("data")).toString() == QLatin1String("0")) {
            ui->tlMobileTips->setText(tr("The account does not exist"));
            ui->tlMobileTips->show();
            endAttempt();
            return;
        }
        postRequest(PATH_DEVICE_CHECK,
                    QJsonObject{{QStringLiteral("username"), ui->editMobile->text()},
                                {QStringLiteral("loginType"), QStringLiteral("1")}},
                    true);
    } else if (!SSO_VALIDATE_URL.isEmpty() && url.contains(SSO_VALIDATE_URL)) {
        // The emptiness test in the condition has to come first, because every string contains the
        // empty one and an unset address would catch the replies meant for the branch below.
        handleSsoValidateReply(root);
    } else if (url == GATEWAY_URL + PATH_ORGAN_LOGIN) {
        handleOrganLoginReply(code, root);
    }
}

// A login counts when the code is 200 and both the token and the user's uuid are present. A 200
// that lacks either is logged and then handled like a refusal.
void LoginWindow::handleLoginReply(int code, const QJsonObject &root)
{
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    const QString token = data.value(QStringLiteral("app_token")).toString();
    const QJsonObject user = data.value(QStringLiteral("user")).toObject();
    if (code == 200 && !token.isEmpty() && !user.value(QStringLiteral("uuid")).toString().isEmpty()) {
        takeLoginUser(user, token);
        return;
    }
    if (code == 200)
        qWarning() << "login reply without token or user id";
    // This code gets a text of its own on the tips label; other failures share the toast.
    if (code == 2008) {
        ui->tlMobileTips->setText(tr("The account does not exist or has been deleted"));
        ui->tlMobileTips->show();
    } else {
        toastOverLoginBox(tr("Wrong account or password"));
    }
    failAttempt();
}

// Completes a login: checks the school, stores the account according to the kind of attempt, fills
// the session and then announces the result.
void LoginWindow::handleUserInfoReply(int code, const QJsonObject &root)
{
    if (code != 200) {
        failAttempt();
        return;
    }
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    m_busy->hide();
    const QString schoolId = data.value(QStringLiteral("schoolId")).toString();
    // A user without a school stays at the login window: no account is saved and the session is
    // left as it was. An automatic login also reports LoginFailed, since its caller is waiting for
    // a result.
    if (schoolId.isEmpty()) {
        ui->tlMobileTips->setText(tr("Please contact the school administrator to join the school"));
        ui->tlMobileTips->show();
        if (m_attempt.kind == Attempt::Automatic)
            emit sigLoginStatusChanged(LoginFailed);
        return;
    }
    ui->tlMobileTips->hide();

    const QString username = data.value(QStringLiteral("username")).toString();
    UserSession *session = UserSession::instance();
    // A password or automatic attempt knows its password and leaves it in the session. A token
    // login has none, so a password left from an earlier user is cleared.
    switch (m_attempt.kind) {
    case Attempt::Password:
        saveAccount(m_attempt.account, m_attempt.password,
                    m_attempt.remember ? QStringLiteral("true") : QStringLiteral("false"));
        session->loginPassword = m_attempt.password;
        break;
    case Attempt::Automatic:
        saveAccount(m_attempt.account, m_attempt.password, QStringLiteral("false"));
        session->loginPassword = m_attempt.password;
        break;
    case Attempt::Token:
        m_accountList->keepAccount(username);
        session->loginPassword.clear();
        break;
    }

    QList<UserSession::SubjectInfo> subjects;
    // A missing list reads as an empty array, so the session's former subjects are still replaced,
    // by none.
    const QJsonArray list = data.value(QStringLiteral("subjectList")).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        // An entry that is not an object converts to an empty one and is skipped.
        if (o.isEmpty())
            continue;
        subjects.append({o.value(QStringLiteral("subjectId")).toString(),
                         o.value(QStringLiteral("subjectName")).toString()});
    }
    session->subjectName = data.value(QStringLiteral("subjectName")).toString();
    session->subjectId = data.value(QStringLiteral("subjectId")).toString();
    session->schoolId = schoolId;
    session->setSubjectList(subjects);
    hide();
    PublicUtils::writeLoginInfo(username, QStringLiteral("0"));
    // Sent last, so that a directly connected receiver finds the session filled and the window
    // hidden.
    emit sigLoginStatusChanged(LoginOnline);
}
