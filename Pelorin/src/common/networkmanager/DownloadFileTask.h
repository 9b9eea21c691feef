#pragma once

#include "HttpFileResult.h"

#include <QJsonObject>
#include <QString>

#include <functional>

using HttpFileCallback = std::function<void(const HttpFileResult &)>;

// One download: url to the target file; param comes back in every report
// with "taskId" added.
struct DownloadFileTask {
    QString url;
    QString filePath;
    QJsonObject param;
    HttpFileCallback callback;
    // Largest body written, in bytes; 0 for no bound. A reply that announces or
    // sends more is cut, logged and reported as failed, and nothing is kept.
    qint64 maxBytes = 0;
};
