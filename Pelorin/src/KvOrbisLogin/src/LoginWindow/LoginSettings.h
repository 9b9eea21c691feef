#pragma once

#include <QString>

// The organization and the platform site are settings of [SSO].
#include "UrlConfig.h"

// Settings of the login window in KvConfig.ini, group [Login]; each key is
// written back with its default when missing.
extern QString REACHABILITY_HOST; // [Login] reachabilityHost: public host whose lookup tells that the internet is there

extern const QString DEFAULT_REACHABILITY_HOST;

// The KvConfig.ini the login window reads and writes: kvConfigFilePath()
// unless another file was set (tests).
QString loginConfigFile();
void setLoginConfigFile(const QString &path);

// Reads [Login] from the file, writes missing keys back and syncs the file.
void loadLoginSettings(const QString &configFile = QString());
