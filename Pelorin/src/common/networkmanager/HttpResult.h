#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The answer to a request of KvNetworkManager, read from the cloud's JSON
// convention (code, msg or message, errorMsg, data).
struct HttpResult {
    int httpStatus = 0;  // 0 when there is no HTTP answer (transport error)
    int code = 0;        // JSON "code"; 0 when absent or not a number
    int dataType = 0;    // 1: data is an object, 2: an array
    QJsonObject data;
    QJsonArray dataArray;
    QString dataString;
    QString msg;
    QString errorMsg;
    QString path;
    QJsonValue userData;
};
