#include "ClassroomData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString ClassroomData::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("classid"), QJsonArray::fromStringList(classIds));
    o.insert(QStringLiteral("classroomid"), classroomId);
    o.insert(QStringLiteral("error"), error);
    o.insert(QStringLiteral("mode"), mode);
    o.insert(QStringLiteral("rtspaddr"), rtspAddr);
    o.insert(QStringLiteral("teacherid"), teacherId);
    o.insert(QStringLiteral("versioncode"), versionCode);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
