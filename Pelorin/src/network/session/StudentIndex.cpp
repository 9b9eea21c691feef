/*
 * Maps uuids and class ids to row numbers of a list that the caller passes in with each call. A
 * lookup compares the remembered size and end uuids with the list and rebuilds both maps on a
 * mismatch, while appended() adds a single row. Keep one index per list, because this cheap check
 * cannot tell two lists of equal size and ends apart.
 */
#include "StudentIndex.h"

bool StudentIndex::fits(const QList<KvMqtt::Student> &list) const
{
    if (m_size != list.size())
        return false;
    return m_size == 0 || (list.first().uuid == m_first && list.last().uuid == m_last);
}

void StudentIndex::ensure(const QList<KvMqtt::Student> &list)
{
    if (fits(list))
        return;
    m_byUuid.clear();
    m_byClass.clear();
    for (int row = 0; row < list.size(); ++row)
        add(list.at(row), row);
    m_size = list.size();
    m_first = list.isEmpty() ? QString() : list.first().uuid;
    m_last = list.isEmpty() ? QString() : list.last().uuid;
}

void StudentIndex::add(const KvMqtt::Student &student, int row)
{
    m_byUuid[student.uuid].append(row);
    m_byClass[student.classId].append(row);
}

int StudentIndex::find(const QList<KvMqtt::Student> &list, const QString &uuid)
{
    ensure(list);
    const auto it = m_byUuid.constFind(uuid);
    if (it == m_byUuid.constEnd())
        return -1;
    const int row = it->first();
    if (list.at(row).uuid != uuid) {
        // A row was changed in place behind the index's back.
        invalidate();
        ensure(list);
        const auto again = m_byUuid.constFind(uuid);
        return again == m_byUuid.constEnd() ? -1 : again->first();
    }
    return row;
}

QVector<int> StudentIndex::rowsOf(const QList<KvMqtt::Student> &list, const QString &uuid)
{
    // find() also repairs a stale index, so it must run before the map is read.
    if (find(list, uuid) < 0)
        return {};
    return m_byUuid.value(uuid);
}

QVector<int> StudentIndex::rowsOfClass(const QList<KvMqtt::Student> &list, const QString &classId)
{
    ensure(list);
    return m_byClass.value(classId);
}

void StudentIndex::appended(const QList<KvMqtt::Student> &list)
{
    // Only an index that fitted the list before the append is carried on.
    if (m_size < 0 || m_size + 1 != list.size() || (m_size > 0 && list.first().uuid != m_first)) {
        invalidate();
        return;
    }
    // The old size is the new row's number: after three indexed rows, the fourth student gets row
    // 3.
    add(list.last(), m_size);
    ++m_size;
    if (m_size == 1)
        m_first = list.first().uuid;
    m_last = list.last().uuid;
}
