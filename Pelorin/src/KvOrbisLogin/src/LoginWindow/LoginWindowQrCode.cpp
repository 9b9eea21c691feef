// The QR-code page of the login window: a code id from the gateway drawn as a
// QR code, replaced every minute, and polled until the phone app confirms.
#include "LoginWindow.h"
#include "ui_LoginWindow.h"

#include "QrCodeWidget.h"
#include "UrlConfig.h"

#include <QDebug>
#include <QJsonObject>
#include <QTimer>

namespace {
const int codeLifeSeconds = 60;
}

void LoginWindow::setQrIntervals(int countdownMs, int pollMs)
{
    m_qrCountdownMs = countdownMs;
    m_qrPollMs = pollMs;
}

void LoginWindow::stopQrTimers()
{
    m_qrCountdownTimer->stop();
    m_qrPollTimer->stop();
}

void LoginWindow::requestQrCode()
{
    getRequest(PATH_QR_CREATE, true);
}

void LoginWindow::on_twLogin_tabBarClicked(int index)
{
    qInfo() << "login tab" << index;
    if (index == 0) {
        m_qrCodeId.clear();
        stopQrTimers();
    } else if (index == 1) {
        ui->btnRefreshQr->hide();
        ui->refreshWidget->show();
        requestQrCode();
    }
}

void LoginWindow::on_btnRefreshQr_clicked()
{
    requestQrCode();
}

void LoginWindow::getQrIdTimeRun()
{
    if (m_qrSeconds > 0)
        --m_qrSeconds;
    qDebug() << "QR code seconds left" << m_qrSeconds;
    if (m_qrSeconds == 0) {
        // The code expires: no poll until the new one arrives.
        m_qrSeconds = codeLifeSeconds;
        m_qrPollTimer->stop();
        requestQrCode();
    }
}

void LoginWindow::qrLoginTimeRun()
{
    if (m_qrCodeId.isEmpty())
        return;
    postRequest(PATH_QR_STATUS, QJsonObject{ { QStringLiteral("qrCodeId"), m_qrCodeId } }, true);
}

void LoginWindow::getQrCodeWrong()
{
    stopQrTimers();
    ui->refreshWidget->show();
    ui->btnRefreshQr->show();
}

void LoginWindow::handleQrCreateReply(int code, const QJsonObject &root)
{
    if (ui->stackedWidget_2->currentIndex() == 0) {
        // The teacher went to the account page while the code was on its way.
        qInfo() << "QR code arrived after leaving the QR page, dropped";
        return;
    }
    const QString id = root.value(QStringLiteral("data")).toString();
    if (code != 200 || id.isEmpty()) {
        qWarning() << "QR code refused, code" << code << (id.isEmpty() ? "without an id" : "");
        m_qrCodeId.clear();
        getQrCodeWrong();
        failAttempt();
        return;
    }
    ui->qrCodeWidget->show();
    ui->refreshWidget->hide();
    ui->btnRefreshQr->hide();
    m_qrCodeId = id;
    ui->qrCodeWidget->setQrStr(id);
    qInfo() << "QR code id" << id;
    m_qrSeconds = codeLifeSeconds;
    if (!m_qrCountdownTimer->isActive())
        m_qrCountdownTimer->start(m_qrCountdownMs);
    if (!m_qrPollTimer->isActive())
        m_qrPollTimer->start(m_qrPollMs);
}

void LoginWindow::handleQrStatusReply(int code, const QJsonObject &root)
{
    if (m_qrCodeId.isEmpty()) {
        // A poll that was on its way when the login was confirmed or the page
        // left: its code is no longer shown.
        qInfo() << "QR poll answered after its code ended, dropped";
        return;
    }
    if (code != 200) {
        failAttempt();
        return;
    }
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    const QString token = data.value(QStringLiteral("token")).toString();
    if (token.isEmpty())
        return; // not confirmed yet
    stopQrTimers();
    m_qrCodeId.clear();
    ui->stackedWidget_2->setCurrentIndex(0);
    qInfo() << "QR login confirmed, a token arrived";
    tokenObtained(data.value(QStringLiteral("user")).toObject(), token);
}
