// The organization page of the login window: the single-sign-on service's
// page in an embedded browser hands back a ticket, the service validates it
// and names the user, and the gateway logs that user in.
#include "LoginWindow.h"
#include "ui_LoginWindow.h"

#include "KvOrganizeLoginCallBack.h"
#include "KvOrganizeLoginWdiget.h"
#include "LoginAskDlg.h"
#include "LoginSettings.h"
#include "SsoTicket.h"
#include "UrlConfig.h"

#include <QDebug>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPushButton>

void LoginWindow::initWeb()
{
    // The same id goes into the login page's address and into the ticket's validation, so it is
    // read once and kept.
    m_deviceId = SsoTicket::deviceId(loginConfigFile());
    qInfo() << "device id" << m_deviceId;
    m_orgCallBack = new KvOrganizeLoginCallBack(this);
    connect(m_orgCallBack, &KvOrganizeLoginCallBack::sig_loginSuccess, this, &LoginWindow::validateTgt);
}

void LoginWindow::initOrganizationList()
{
    m_orgListView = new QListWidget(this);
    // The model has to be set before the view: QComboBox requires this order when a QListWidget
    // supplies both.
    ui->orgComboBox->setModel(m_orgListView->model());
    ui->orgComboBox->setView(m_orgListView);
    // The closed box shows its entry centred too: a read-only line edit carries the alignment.
    ui->orgComboBox->setEditable(true);
    // lineEdit() returns null until the box is editable, so these calls depend on the line before.
    ui->orgComboBox->lineEdit()->setReadOnly(true);
    ui->orgComboBox->lineEdit()->setAlignment(Qt::AlignCenter);
    auto *item = new QListWidgetItem(ORGANIZATION_NAME, m_orgListView);
    item->setTextAlignment(Qt::AlignCenter);
    ui->orgComboBox->setCurrentIndex(0);
}

void LoginWindow::on_orgLoginButton_clicked()
{
    organizationLogin(m_deviceId);
}

void LoginWindow::organizationLogin(const QString &deviceId)
{
    // initWeb() normally has created the object already. Connecting only along with a creation
    // keeps validateTgt() from running twice for one ticket.
    if (!m_orgCallBack) {
        m_orgCallBack = new KvOrganizeLoginCallBack(this);
        connect(m_orgCallBack, &KvOrganizeLoginCallBack::sig_loginSuccess, this, &LoginWindow::validateTgt);
    }
    auto *page = new KvOrganizeLoginWdiget;
    page->setWindowFlags(page->windowFlags() | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    // The callback and its permitted page are set up before navigate(), so they are ready when the
    // page's script calls oauthCall.
    page->registerCallback(QStringLiteral("oauthCall"), m_orgCallBack);
    // Only the service's own pages may hand in a ticket.
    m_orgCallBack->setPage(page->cefView(), QUrl(SSO_BASE_URL));

    // Closing goes through the page's own close button, as if the user had clicked it. Afterwards
    // the signal's connections are dropped, so the next login closes only its own page.
    connect(this, &LoginWindow::sigWebWidgetClose, page, [this, page] {
        emit page->closeButton()->clicked();
        disconnect(this, &LoginWindow::sigWebWidgetClose, nullptr, nullptr);
    });
    // The user may close the page first; the signal must then no longer refer to it.
    connect(page, &KvOrganizeLoginWdiget::sigWebWidgetClose, this,
            [this] { disconnect(this, &LoginWindow::sigWebWidgetClose, nullptr, nullptr); });

    page->navigate(SsoTicket::loginPageUrl(SSO_LOGIN_URL, deviceId).toString(QUrl::FullyEncoded));
    page->show();
}

void LoginWindow::validateTgt(QString loginName, QString tgt)
{
    // The name reported by the page is ignored: the user is taken from the service's answer to the
    // validation.
    Q_UNUSED(loginName);
    QNetworkRequest request(SsoTicket::validationUrl(SSO_VALIDATE_URL, SSO_APP_KEY, tgt, m_deviceId));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Sent directly because getRequest() would put the gateway's address in front. The manager is
    // the same, so the reply still reaches networkReply_Response.
    m_network->get(request);
}

void LoginWindow::handleSsoValidateReply(const QJsonObject &root)
{
    const QJsonValue code = root.value(QStringLiteral("code"));
    // Only the text "1" means valid; a number 1 does not.
    if (!code.isString() || code.toString() != QLatin1String("1")) {
        qInfo() << "ticket not accepted by the single-sign-on service, code" << code;
        // The browser page stays open, so the user can try again there.
        return;
    }
    // A data value that is not text, such as a number, becomes an empty string and ends in the
    // next branch.
    const QString userId = root.value(QStringLiteral("data")).toString();
    if (userId.isEmpty()) {
        qWarning() << "ticket accepted without a user id: nothing to log in";
        return;
    }
    qInfo() << "userID ====" << userId;
    // The page is closed only once a user id is known; the gateway login then goes on without it.
    emit sigWebWidgetClose();
    postRequest(PATH_ORGAN_LOGIN,
                QJsonObject{ { QStringLiteral("loginType"), QStringLiteral("1") },
                             { QStringLiteral("openId"), userId },
                             { QStringLiteral("platformCode"), PLATFORM_CODE } },
                true);
}

void LoginWindow::handleOrganLoginReply(int code, const QJsonObject &root)
{
    if (code == 1004) {
        toastOverLoginBox(tr("Wrong account or password"));
        return;
    }
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    const QString token = data.value(QStringLiteral("app_token")).toString();
    const QJsonObject user = data.value(QStringLiteral("user")).toObject();
    // A token alone is not enough: requestUserInfo() sends the uuid, so a reply without one ends
    // in the notice below.
    if (code == 200 && !token.isEmpty() && !user.value(QStringLiteral("uuid")).toString().isEmpty()) {
        tokenObtained(user, token);
        return;
    }
    if (code == 200 && !token.isEmpty())
        qWarning() << "organization login without a user id";
    LoginAskDlg dlg;
    dlg.setWindowTitle(QString());
    // The empty last text hides the cancel button. The address button opens CLOUD_SITE_URL and
    // closes the notice.
    dlg.setNotice(QStringLiteral("请前往璇澈教育平台登录"), CLOUD_SITE_URL, QStringLiteral("知道了"), QString());
    dlg.setFixedSize(380, 241);
    dlg.exec();
}
