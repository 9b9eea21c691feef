#pragma once

#include "SessionUser.h"

#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;

// Helpers of the update service's jobs.
namespace KvUtility {

// The installers' cache: <application folder>/../DownloadCache, made when
// missing, as an absolute path.
QString downloadCacheDir();
// True when version b is newer than version a (the version rule).
bool isNewerVersion(const QString &a, const QString &b);
// The user of the active seat0 session; invalid (never root) when none.
SessionUser getCurrentUserToken();
// A process whose program file's base name (or, where /proc/<pid>/exe is
// unreadable, whose process name) starts with name.
bool isProcessRunning(const QString &name);
// Empty when the service may read path as its configuration: no link,
// owned by root or by the owner of the folder that holds it (the
// installation's owner), and writable by nobody else; else why not.
QString configRefusal(const QString &path);

} // namespace KvUtility

// One network access manager for the whole service.
QNetworkAccessManager *sharedNetworkManager();
// A request with "device_type: client" and a form content type.
QNetworkRequest createUpdateRequest();
