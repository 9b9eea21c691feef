#include "KvVersionUpgradeManager.h"

#include "ClientVersion.h"
#include "HttpSession.h"
#include "KvLatestVersionWidget.h"
#include "UpdateMain.h"
#include "UpdateProgramDialog.h"
#include "UrlConfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QVariantHash>

KvVersionUpgradeManager::KvVersionUpgradeManager(QObject *parent)
    : QObject(parent)
    , m_latest(new KvLatestVersionWidget)
    , m_dialog(new UpdateProgramDialog)
{
    m_latest->setWindowFlag(Qt::Tool);
    connect(m_latest, &KvLatestVersionWidget::closeLatestVersionWidget, this, &KvVersionUpgradeManager::closeWidget);
    connect(m_dialog, &UpdateProgramDialog::closeWidget, this, &KvVersionUpgradeManager::closeWidget);
    connect(HttpSession::instance(), &HttpSession::networkChanged, m_dialog, &UpdateProgramDialog::setNetworkConnectStatus);
    // The engine answers once per check; one connection serves them all.
    connect(m_dialog->updateMain(), &UpdateMain::updateInfo, this, &KvVersionUpgradeManager::onUpdateInfo,
            Qt::QueuedConnection);
}

KvVersionUpgradeManager::~KvVersionUpgradeManager()
{
    if (m_latest)
        m_latest->deleteLater();
    if (m_dialog)
        m_dialog->deleteLater();
}

bool KvVersionUpgradeManager::checkUpdate(bool updateTypeOne)
{
    qDebug() << "111111111111111111111111111122222";
    m_dialog->updateMain()->setConfigDir(QCoreApplication::applicationDirPath());
    QVariantHash parameters;
    parameters.insert(QStringLiteral("appname"), QGuiApplication::applicationDisplayName());
    parameters.insert(QStringLiteral("versionname"), CLIENT_VERSION.section(QLatin1Char('.'), 0, 2));
    parameters.insert(QStringLiteral("updatetype"), updateTypeOne ? QStringLiteral("1") : QStringLiteral("2"));
    parameters.insert(QStringLiteral("url"), CLASSROOM_URL + PATH_PC_UPDATE);
    m_dialog->checkUpdate(parameters);
    return true;
}

void KvVersionUpgradeManager::onUpdateInfo()
{
    if (m_showing || !m_dialog || !m_latest) {
        qDebug() << "version check answered while its window is up; nothing more shown";
        return;
    }
    m_showing = true;
    const QPointer<KvVersionUpgradeManager> self(this);
    if (m_dialog->updateMain()->isNewer()) {
        const QVariantMap info = m_dialog->updateMain()->getUpdateInfo();
        m_dialog->setWindowFlag(Qt::Tool);
        m_dialog->setCloseHidden(false);
        m_dialog->showUpdateInfo(info);
        m_dialog->exec();
    } else {
        m_latest->exec();
    }
    if (self)
        m_showing = false;
}
