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
};
