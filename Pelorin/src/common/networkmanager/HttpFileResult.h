#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// One report of an upload or a download. status other than 200 is an error
// report; finished false is a progress report; finished true with both byte
// counts -1 is the final report of a failed transfer, otherwise of a success.
struct HttpFileResult {
    int status = 0;
    int code = 0;
    bool finished = false;
    qint64 bytesSent = 0;
    qint64 bytesTotal = 0;
    QString path;
    QString filePath;
    QJsonObject data;
    QJsonArray dataArray;
    QJsonObject param;
};
