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

void StudentModel::rebuildShown()
{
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
    m_all.append(student);
    if (!matchesKey(student))
        return;
    const int row = m_shown.size();
    beginInsertRows(QModelIndex(), row, row);
    m_shown.append(student);
    endInsertRows();
    emit countChanged(m_shown.size());
}

void StudentModel::addStudents(const QList<KvMqtt::Student> &students)
{
    QList<KvMqtt::Student> shown;
    for (const KvMqtt::Student &s : students) {
        m_all.append(s);
        if (matchesKey(s))
            shown.append(s);
    }
    if (shown.isEmpty())
        return;
    const int row = m_shown.size();
    beginInsertRows(QModelIndex(), row, row + shown.size() - 1);
    m_shown.append(shown);
    endInsertRows();
    emit countChanged(m_shown.size());
}

void StudentModel::removeStudent(const KvMqtt::Student &student)
{
    for (int i = m_all.size() - 1; i >= 0; --i) {
        if (m_all.at(i).uuid == student.uuid)
            m_all.removeAt(i);
    }
    if (!m_key.isEmpty() && student.classId != m_key)
        return;
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_shown.at(row).uuid == student.uuid) {
            beginRemoveRows(QModelIndex(), row, row);
            m_shown.removeAt(row);
            endRemoveRows();
            emit countChanged(m_shown.size());
            return;
        }
    }
}

void StudentModel::updateStudent(const KvMqtt::Student &student)
{
    int found = -1;
    for (int i = 0; i < m_all.size(); ++i) {
        if (m_all.at(i).uuid == student.uuid) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    copyFields(m_all[found], student);
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_shown.at(row).uuid == student.uuid) {
            copyFields(m_shown[row], student);
            const QModelIndex idx = index(row);
            emit dataChanged(idx, idx);
            break;
        }
    }
}

void StudentModel::clear()
{
    beginResetModel();
    m_all.clear();
    m_shown.clear();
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
    }
    endResetModel();
}

void StudentModel::setLockedForChecked(bool locked)
{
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
    const QList<KvMqtt::Student> &list = m_key.isEmpty() ? m_all : m_shown;
    for (const KvMqtt::Student &s : list) {
        if (!s.checked)
            return false;
    }
    return true;
}

KvMqtt::Student StudentModel::findStudent(const QString &id) const
{
    for (const KvMqtt::Student &s : m_all) {
        if (s.uuid == id)
            return s;
    }
    return KvMqtt::Student();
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
    if (!index.isValid() || index.row() < 0 || index.row() >= m_shown.size() || role != Qt::DisplayRole)
        return false;
    if (!StudentVariant::holdsStudent(value))
        return false;
    // The student is found by uuid, not by the row the value was given for.
    updateStudent(StudentVariant::unwrap(value));
    return true;
}
