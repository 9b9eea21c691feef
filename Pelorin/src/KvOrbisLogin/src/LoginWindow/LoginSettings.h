#pragma once

#include <QString>

// Settings of the login window in KvConfig.ini, group [Login]; each key is
// written back with its default when missing.
extern QString REACHABILITY_HOST; // [Login] reachabilityHost: public host whose lookup tells that the internet is there
extern QString CLOUD_SITE_URL;    // [Login] cloudSiteUrl: web site of the education platform
extern QString ORGANIZATION_NAME; // [Login] organizationName: organization offered for single sign-on

extern const QString DEFAULT_REACHABILITY_HOST;
extern const QString DEFAULT_CLOUD_SITE_URL;
extern const QString DEFAULT_ORGANIZATION_NAME;

// The KvConfig.ini the login window reads and writes: kvConfigFilePath()
// unless another file was set (tests).
QString loginConfigFile();
void setLoginConfigFile(const QString &path);

// Reads [Login] from the file, writes missing keys back and syncs the file.
void loadLoginSettings(const QString &configFile = QString());
