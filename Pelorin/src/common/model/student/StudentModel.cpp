/*
 * Keeps two copies of each student that passes the filter, one in the full list and one in the
 * rows that views see, and carries edits into both. Setting the list or the filter key rebuilds
 * the shown rows inside a model reset, while adding, removing or updating a student signals just
 * the rows affected. Each list has its own uuid index, which follows appends and is invalidated
 * when entries are removed or the list is replaced. countChanged reports the shown rows, not the
 * full list.
 */
#include "StudentModel.h"

#include "StudentVariant.h"

namespace {

void copyFields(KvMqtt::Student &to, const KvMqtt::Student &from)
{
    to = from;
}

} // namespace

StudentModel::StudentModel(QObject *parent)
    : QAbstractListModel(parent)
{
    StudentVariant::typeId();
}

StudentModel::~StudentModel() = default;

bool StudentModel::matchesKey(const KvMqtt::Student &student) const
{
    return m_key.isEmpty() || student.classId == m_key;
}

// Emits nothing itself, so callers wrap it in a model reset. The shown rows keep the order of the
// full list.
void StudentModel::rebuildShown()
{
    m_allIndex.invalidate();
    m_shownIndex.invalidate();
    m_shown.clear();
    for (const KvMqtt::Student &s : qAsConst(m_all)) {
        if (matchesKey(s))
            m_shown.append(s);
    }
}

void StudentModel::setStudents(const QList<KvMqtt::Student> &students)
{
    beginResetModel();
    m_all = students;
    rebuildShown();
    endResetModel();
    emit countChanged(m_shown.size());
}

void StudentModel::addStudent(const KvMqtt::Student &student)
{
    // Stored even when the filter hides the student, so that a later change of key can show it.
    m_all.append(student);
    m_allIndex.appended(m_all);
    if (!matchesKey(student))
        return;
    const int row = m_shown.size();
    beginInsertRows(QModelIndex(), row, row);
    m_shown.append(student);
    m_shownIndex.appended(m_shown);
    endInsertRows();
    emit countChanged(m_shown.size());
}

void StudentModel::addStudents(const QList<KvMqtt::Student> &students)
{
    QList<KvMqtt::Student> shown;
    for (const KvMqtt::Student &s : students) {
        m_all.append(s);
        m_allIndex.appended(m_all);
        if (matchesKey(s))
            shown.append(s);
    }
    // Besides sparing a signal, this avoids announcing a range whose last row lies before its
    // first.
    if (shown.isEmpty())
        return;
    // With 5 rows shown and 3 matching students, rows 5 to 7 are announced.
    const int row = m_shown.size();
    beginInsertRows(QModelIndex(), row, row + shown.size() - 1);
    for (const KvMqtt::Student &s : qAsConst(shown)) {
        m_shown.append(s);
        m_shownIndex.appended(m_shown);
    }
    endInsertRows();
    emit countChanged(m_shown.size());
}

void StudentModel::removeStudent(const KvMqtt::Student &student)
{
    // Going backwards keeps the remaining row numbers valid: for rows 1 and 4, removing 1 first
    // would move the other entry to 3.
    const QVector<int> rows = m_allIndex.rowsOf(m_all, student.uuid);
    for (int i = rows.size() - 1; i >= 0; --i)
        m_all.removeAt(rows.at(i));
    if (!rows.isEmpty())
        m_allIndex.invalidate();
    // Under a filter the argument's own classId decides whether a shown row is looked for, so a
    // uuid alone is not enough.
    if (!m_key.isEmpty() && student.classId != m_key)
        return;
    const int row = m_shownIndex.find(m_shown, student.uuid);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_shown.removeAt(row);
    m_shownIndex.invalidate();
    endRemoveRows();
    emit countChanged(m_shown.size());
}

void StudentModel::updateStudent(const KvMqtt::Student &student)
{
    // An unknown uuid is ignored, not added.
    const int found = m_allIndex.find(m_all, student.uuid);
    if (found < 0)
        return;
    copyFields(m_all[found], student);
    // The shown entry is a separate copy at its own row; the row is negative when the filter hides
    // the student.
    const int row = m_shownIndex.find(m_shown, student.uuid);
    if (row >= 0) {
        copyFields(m_shown[row], student);
        const QModelIndex idx = index(row);
        emit dataChanged(idx, idx);
    }
}

void StudentModel::clear()
{
    beginResetModel();
    m_all.clear();
    m_shown.clear();
    m_allIndex.invalidate();
    m_shownIndex.invalidate();
    endResetModel();
    emit countChanged(0);
}

void StudentModel::setFilterKey(const QString &key)
{
    m_key = key;
    beginResetModel();
    rebuildShown();
    endResetModel();
    emit countChanged(m_shown.size());
}

void StudentModel::setAllChecked(bool checked)
{
    beginResetModel();
    // Under a filter, students of other classes keep their checked flag.
    if (!m_key.isEmpty()) {
        for (KvMqtt::Student &s : m_shown)
            s.checked = checked;
        for (KvMqtt::Student &s : m_all) {
            if (s.classId == m_key)
                s.checked = checked;
        }
    } else {
        for (KvMqtt::Student &s : m_all)
            s.checked = checked;
        m_shown = m_all;
        m_shownIndex.invalidate();
    }
    endResetModel();
}

void StudentModel::setLockedForChecked(bool locked)
{
    // This pass also reaches checked students that the filter hides; only shown rows need a
    // dataChanged.
    for (KvMqtt::Student &s : m_all) {
        if (s.checked)
            s.locked = locked;
    }
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_shown.at(row).checked) {
            m_shown[row].locked = locked;
            const QModelIndex idx = index(row);
            emit dataChanged(idx, idx);
        }
    }
}

QList<KvMqtt::Student> StudentModel::allStudents() const
{
    return m_all;
}

int StudentModel::allCount() const
{
    return m_all.size();
}

QList<KvMqtt::Student> StudentModel::checkedStudents() const
{
    QList<KvMqtt::Student> list;
    for (const KvMqtt::Student &s : m_all) {
        if (s.checked)
            list.append(s);
    }
    return list;
}

int StudentModel::checkedCount() const
{
    int n = 0;
    for (const KvMqtt::Student &s : m_all) {
        if (s.checked)
            ++n;
    }
    return n;
}

bool StudentModel::isAllChecked() const
{
    if (m_all.isEmpty())
        return false;
    // Under a filter only the shown rows count, so hidden unchecked students do not matter.
    const QList<KvMqtt::Student> &list = m_key.isEmpty() ? m_all : m_shown;
    for (const KvMqtt::Student &s : list) {
        if (!s.checked)
            return false;
    }
    return true;
}

KvMqtt::Student StudentModel::findStudent(const QString &id) const
{
    const int row = m_allIndex.find(m_all, id);
    return row < 0 ? KvMqtt::Student() : m_all.at(row);
}

int StudentModel::rowCount(const QModelIndex &parent) const
{
    // A list: only the invisible root has rows.
    if (parent.isValid())
        return 0;
    return m_shown.size();
}

QVariant StudentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_shown.size() || role != Qt::DisplayRole)
        return QVariant();
    return StudentVariant::wrap(m_shown.at(index.row()));
}

bool StudentModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only Qt::DisplayRole is accepted, so a call that leaves the role at its default,
    // Qt::EditRole, returns false.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_shown.size() || role != Qt::DisplayRole)
        return false;
    if (!StudentVariant::holdsStudent(value))
        return false;
    // The student is found by uuid, not by the row the value was given for.
    updateStudent(StudentVariant::unwrap(value));
    return true;
}
