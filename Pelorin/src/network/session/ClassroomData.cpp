/*
 * Packs the lesson's ids, mode, error value, rtsp address and version code into the compact JSON
 * text that the classroom start, end and will messages carry.
 */
#include "ClassroomData.h"

#include "CompactJson.h"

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
    return compactJson(o);
}
