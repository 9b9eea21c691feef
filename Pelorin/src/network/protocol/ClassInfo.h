/*
 * Holds plain values: the setters store what they get without a check, and the getters return
 * copies, so changing a returned text leaves the object as it was.
 */
#pragma once

#include <QString>

// One class of the teacher's class list, as the gateway lists it.
class ClassInfo
{
public:
    QString gradeId() const { return m_gradeId; }
    void setGradeId(const QString &v) { m_gradeId = v; }
    QString className() const { return m_className; }
    void setClassName(const QString &v) { m_className = v; }
    QString classId() const { return m_classId; }
    void setClassId(const QString &v) { m_classId = v; }
    QString classCode() const { return m_classCode; }
    void setClassCode(const QString &v) { m_classCode = v; }
    QString headTeacher() const { return m_headTeacher; }
    void setHeadTeacher(const QString &v) { m_headTeacher = v; }
    QString headTeacherName() const { return m_headTeacherName; }
    void setHeadTeacherName(const QString &v) { m_headTeacherName = v; }
    int teacherCount() const { return m_teacherCount; }
    void setTeacherCount(int v) { m_teacherCount = v; }
    int studentCount() const { return m_studentCount; }
    void setStudentCount(int v) { m_studentCount = v; }

private:
    // The texts start as null strings, for which isEmpty() is true, so a field never set looks
    // like one set to an empty text.
    QString m_gradeId;         // "gradeId"
    QString m_className;       // "className"
    QString m_classId;         // "classId"
    QString m_classCode;       // "classCode"
    QString m_headTeacher;     // "headTeacher"
    QString m_headTeacherName; // "headTeacherName"
    // Without the initializers a new object would hold indeterminate counts. A 0 can mean "not
    // set" as well as "none".
    int m_teacherCount = 0;    // "teacherCount"
    int m_studentCount = 0;    // "studentCount"
};
