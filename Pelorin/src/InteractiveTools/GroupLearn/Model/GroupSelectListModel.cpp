/*
 * Holds the check marks of groups, nested in one row per class, and turns the checked ones into a
 * list of receivers. Marks change one at a time through setData or all together, and a class row
 * is signalled only when a mark in it really changed. The stored records supply just the ids,
 * class names and marks of the result; the group details are fetched from the controller when the
 * selection is read.
 */
#include "GroupSelectListModel.h"

#include "GroupLearnController.h"

GroupSelectListModel::GroupSelectListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    GroupLearn::registerMetaTypes();
}

int GroupSelectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_classes.size();
}

QVariant GroupSelectListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != GroupLearn::RecordRole)
        return {};
    return QVariant::fromValue(m_classes.at(index.row()));
}

// Works on the first class with the given id and, inside it, the first group with the given id.
// Other roles, unknown ids and marks that already match leave the model as it is.
bool GroupSelectListModel::setData(const QModelIndex &, const QVariant &value, int role)
{
    if (role != CheckRole)
        return true;
    const QVariantMap map = value.toMap();
    const QString classId = map.value(QStringLiteral("classId")).toString();
    const QString groupId = map.value(QStringLiteral("groupId")).toString();
    // A map without this key yields false, so it clears the mark.
    const bool checked = map.value(QStringLiteral("checked")).toBool();
    for (int row = 0; row < m_classes.size(); ++row) {
        if (m_classes[row].classId != classId)
            continue;
        for (auto &group : m_classes[row].groups) {
            if (group.groupId != groupId)
                continue;
            if (group.checked != checked) {
                group.checked = checked;
                emit dataChanged(index(row), index(row));
            }
            return true;
        }
        return true;
    }
    return true;
}

void GroupSelectListModel::setList(const QList<GroupLearn::ClassGroupSelectStatus> &list)
{
    beginResetModel();
    m_classes = list;
    endResetModel();
}

// Signals at most once per class row, however many of its groups changed.
int GroupSelectListModel::setAllChecked(bool checked)
{
    for (int row = 0; row < m_classes.size(); ++row) {
        bool changed = false;
        for (auto &group : m_classes[row].groups) {
            if (group.checked != checked) {
                group.checked = checked;
                changed = true;
            }
        }
        if (changed)
            emit dataChanged(index(row), index(row));
    }
    return m_classes.size();
}

// One unchecked group decides the answer, so a list without groups counts as all checked.
bool GroupSelectListModel::allChecked() const
{
    for (const auto &cls : m_classes) {
        for (const auto &group : cls.groups) {
            if (!group.checked)
                return false;
        }
    }
    return true;
}

QList<GroupLearn::ClassGroupInfo> GroupSelectListModel::selectedGroups() const
{
    QList<GroupLearn::ClassGroupInfo> result;
    for (const auto &cls : m_classes) {
        // Starts with the class id and name but no groups; only checked groups are added below.
        GroupLearn::ClassGroupInfo info{cls.classId, cls.className, {}};
        for (const auto &group : cls.groups) {
            if (group.checked)
                info.groups.append(GroupLearnController::instance()->findGroupName(group.groupId));
        }
        // Classes without a checked group are left out. If class A has g1 checked and g2
        // unchecked, and class B has nothing checked, the result is A alone with g1.
        if (!info.groups.isEmpty())
            result.append(info);
    }
    return result;
}
