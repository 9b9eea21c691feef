#ifndef CLASSROOMDATA_H
#define CLASSROOMDATA_H

#include <QString>
#include <QStringList>

// The data of the lesson's "classroom" start and end messages and of the will.
struct ClassroomData
{
    QStringList classIds;   // "classid"
    int versionCode = 1;    // "versioncode"
    QString teacherId;      // "teacherid"
    int mode = 0;           // "mode"
    int error = 0;          // "error": 1 in the will, 0 otherwise
    QString classroomId;    // "classroomid"
    QString rtspAddr;       // "rtspaddr"

    // Compact JSON, keys in sorted order.
    QString toJson() const;
};

#endif // CLASSROOMDATA_H
