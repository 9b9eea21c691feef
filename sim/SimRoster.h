#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The made-up school of the simulator: the demo teacher, their classes and
// the students of each class. Both the cloud and the local classroom server
// derive the same names from here, so a tablet of the local server is also
// in the roster the gateway hands out.
namespace SimRoster {

QString demoPhone();
QString defaultPassword();
QString resetCode();           // the SMS code of the password reset
QString teacherUuid();
QJsonObject teacherUser();     // the "user" object of a login answer
QJsonObject teacherInfo();     // the "data" of the user-information answer

// Class "0" is the offline class of the local classroom server.
QStringList onlineClassIds();
QJsonObject classInfo(const QString &classId);
QJsonArray classList();

struct Student {
    QString uuid;
    QString name;
    QString username;
};
QList<Student> students(const QString &classId, int count);
int studentsPerClass();

} // namespace SimRoster
