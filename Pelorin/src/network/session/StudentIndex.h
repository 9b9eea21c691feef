#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include "KvMqttStudent.h"

// The rows of a list of students by uuid and by class, so that a lookup does
// not scan the list. The list itself stays a plain public list that other
// modules read; the index follows the owner's appends and is rebuilt when it
// no longer fits the list (its size or its ends changed behind its back, or a
// row was removed). A uuid changed in place is noticed when looked up under
// its old value; the lists' users change flags in place, never uuids.
class StudentIndex
{
public:
    // The first row holding uuid, or -1.
    int find(const QList<KvMqtt::Student> &list, const QString &uuid);
    // Every row holding uuid, in list order.
    QVector<int> rowsOf(const QList<KvMqtt::Student> &list, const QString &uuid);
    // Every row whose class is classId, in list order.
    QVector<int> rowsOfClass(const QList<KvMqtt::Student> &list, const QString &classId);

    // The owner appended one student to list.
    void appended(const QList<KvMqtt::Student> &list);
    // The owner changed the list otherwise (removed, replaced, cleared).
    void invalidate() { m_size = -1; }

private:
    bool fits(const QList<KvMqtt::Student> &list) const;
    void ensure(const QList<KvMqtt::Student> &list);
    void add(const KvMqtt::Student &student, int row);

    QHash<QString, QVector<int>> m_byUuid;
    QHash<QString, QVector<int>> m_byClass;
    int m_size = -1; // rows indexed; -1: rebuild at the next lookup
    QString m_first;
    QString m_last;
};
