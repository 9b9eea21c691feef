/*
 * Holds the login window's settings in global variables that start with their defaults and are
 * replaced when loadLoginSettings() reads the ini file.
 */
#include "LoginSettings.h"

#include <QSettings>

#include "UrlConfig.h"

const QString DEFAULT_REACHABILITY_HOST = QStringLiteral("www.baidu.com");
const QString DEFAULT_CLOUD_SITE_URL = QStringLiteral("http://localhost");
const QString DEFAULT_ORGANIZATION_NAME = QStringLiteral("璇澈教育平台");

QString REACHABILITY_HOST = DEFAULT_REACHABILITY_HOST;
QString CLOUD_SITE_URL = DEFAULT_CLOUD_SITE_URL;
QString ORGANIZATION_NAME = DEFAULT_ORGANIZATION_NAME;

namespace {
QString g_configFile;

void readOrWrite(QSettings &settings, const QString &key, QString &value, const QString &fallback)
{
    const QString found = settings.value(key).toString();
    if (settings.contains(key) && !found.isEmpty()) {
        value = found;
    } else {
        value = fallback;
        settings.setValue(key, fallback);
    }
}
} // namespace

QString loginConfigFile()
{
    return g_configFile.isEmpty() ? kvConfigFilePath() : g_configFile;
}

void setLoginConfigFile(const QString &path)
{
    g_configFile = path;
}

void loadLoginSettings(const QString &configFile)
{
    // A path passed in serves this one load; it does not change what loginConfigFile() returns.
    QSettings settings(configFile.isEmpty() ? loginConfigFile() : configFile, QSettings::IniFormat);
    // Set before the first read, since the default organization name is not ASCII and is stored as
    // UTF-8.
    settings.setIniCodec("UTF-8");
    settings.beginGroup(QStringLiteral("Login"));
    readOrWrite(settings, QStringLiteral("reachabilityHost"), REACHABILITY_HOST, DEFAULT_REACHABILITY_HOST);
    readOrWrite(settings, QStringLiteral("cloudSiteUrl"), CLOUD_SITE_URL, DEFAULT_CLOUD_SITE_URL);
    readOrWrite(settings, QStringLiteral("organizationName"), ORGANIZATION_NAME, DEFAULT_ORGANIZATION_NAME);
    settings.endGroup();
    settings.sync();
}
