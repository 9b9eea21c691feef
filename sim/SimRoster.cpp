/*
 * Makes up a school from constants and the class id alone. Nothing is stored, so the same
 * arguments give the same people and classes on each call, and separate callers agree without
 * sharing state. The class list is built from the class ids and classInfo(), and students()
 * derives ids and names from the position in the class.
 */
#include "SimRoster.h"

namespace SimRoster {

namespace {
// UTF-8 bytes, decoded in students(). That function picks entries modulo 10, so a table with fewer
// than ten names would be read past its end.
const char *const kFamily[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
const char *const kGiven[] = {"小明", "思远", "雨涵", "子轩", "欣怡", "浩然", "梓萱", "宇航", "若曦", "俊杰"};
} // namespace

QString demoPhone() { return QStringLiteral("13800000000"); }
QString defaultPassword() { return QStringLiteral("demo1234"); }
QString resetCode() { return QStringLiteral("1234"); }
QString teacherUuid() { return QStringLiteral("t-demo-0001"); }

QJsonObject teacherUser()
{
    return QJsonObject{{QStringLiteral("uuid"), teacherUuid()},
                       {QStringLiteral("role"), 2},
                       {QStringLiteral("name"), QStringLiteral("演示老师")},
                       {QStringLiteral("username"), demoPhone()},
                       {QStringLiteral("nickname"), QStringLiteral("演示老师")},
                       {QStringLiteral("headPath"), QString()},
                       {QStringLiteral("sex"), 1}};
}

QJsonObject teacherInfo()
{
    const QJsonArray subjects{
        QJsonObject{{QStringLiteral("subjectId"), QStringLiteral("s1")}, {QStringLiteral("subjectName"), QStringLiteral("数学")}},
        QJsonObject{{QStringLiteral("subjectId"), QStringLiteral("s2")}, {QStringLiteral("subjectName"), QStringLiteral("语文")}}};
    return QJsonObject{{QStringLiteral("subjectName"), QStringLiteral("数学")},
                       {QStringLiteral("subjectId"), QStringLiteral("s1")},
                       {QStringLiteral("schoolId"), QStringLiteral("school-1")},
                       {QStringLiteral("username"), demoPhone()},
                       {QStringLiteral("subjectList"), subjects}};
}

QStringList onlineClassIds()
{
    return {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")};
}

// Also reported as studentCount by classInfo(), while students() takes its count from the caller;
// pass this value where the two have to agree.
int studentsPerClass() { return 30; }

QJsonObject classInfo(const QString &classId)
{
    // The class number is the last character of the id: "102" becomes class 2. Ids that end in the
    // same digit would therefore share a name.
    const QString name = classId == QLatin1String("0")
        ? QStringLiteral("离线班级")
        : QStringLiteral("七年级%1班").arg(classId.right(1));
    return QJsonObject{{QStringLiteral("gradeId"), QStringLiteral("7")},
                       {QStringLiteral("className"), name},
                       {QStringLiteral("classId"), classId},
                       {QStringLiteral("classCode"), QStringLiteral("C") + classId},
                       {QStringLiteral("headTeacher"), teacherUuid()},
                       {QStringLiteral("headTeacherName"), QStringLiteral("演示老师")},
                       {QStringLiteral("teacherCount"), 3},
                       {QStringLiteral("studentCount"), studentsPerClass()}};
}

QJsonArray classList()
{
    QJsonArray list;
    for (const QString &id : onlineClassIds())
        list.append(classInfo(id));
    return list;
}

QList<Student> students(const QString &classId, int count)
{
    QList<Student> list;
    for (int i = 0; i < count; ++i) {
        Student s;
        // The position is counted from 1 and padded to two digits: the first student of class 101
        // is "stu-101-01".
        s.uuid = QStringLiteral("stu-%1-%2").arg(classId).arg(i + 1, 2, 10, QLatin1Char('0'));
        // The given name moves on by one after each ten students, so student 0 uses entries 0 and
        // 0, and student 10 uses 0 and 1. Names repeat only from student 100 on.
        s.name = QString::fromUtf8(kFamily[i % 10]) + QString::fromUtf8(kGiven[(i / 10 + i) % 10]);
        s.username = QStringLiteral("s%1%2").arg(classId).arg(i + 1, 2, 10, QLatin1Char('0'));
        list.append(s);
    }
    return list;
}

} // namespace SimRoster
