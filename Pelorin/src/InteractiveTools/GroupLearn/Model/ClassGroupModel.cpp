/*
 * Keeps a list of classes, each with its groups and their student ids, and serves one whole class
 * record per row. Loading swaps the complete list under a model reset, while moving a student
 * edits the list in place and signals only the class rows it touched.
 */
#include "ClassGroupModel.h"

ClassGroupModel::ClassGroupModel(QObject *parent)
    : QAbstractListModel(parent)
{
    GroupLearn::registerMetaTypes();
}

int ClassGroupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_classes.size();
}

QVariant ClassGroupModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != GroupLearn::RecordRole)
        return {};
    return QVariant::fromValue(m_classes.at(index.row()));
}

QList<GroupLearn::ClassGroupInfo> ClassGroupModel::groups() const
{
    return m_classes;
}

void ClassGroupModel::setGroups(const QList<GroupLearn::ClassGroupInfo> &groups)
{
    beginResetModel();
    m_classes = groups;
    endResetModel();
}

// Removal runs first, over all classes, so that it cannot undo the append. With g1 = [s1, s2] and
// g2 = [s3], moving s1 to g2 gives [s2] and [s3, s1]. A student already in the target group moves
// to its end.
void ClassGroupModel::addStudentToGroup(const QString &classId, const QString &groupId,
                                        const QString &studentId)
{
    for (int i = 0; i < m_classes.size(); ++i) {
        for (auto &group : m_classes[i].groups) {
            if (group.studentIds.removeAll(studentId) > 0)
                emit dataChanged(index(i), index(i));
        }
    }
    for (int j = 0; j < m_classes.size(); ++j) {
        if (m_classes[j].classId != classId)
            continue;
        for (auto &group : m_classes[j].groups) {
            if (group.groupId == groupId) {
                group.studentIds.append(studentId);
                emit dataChanged(index(j), index(j));
            }
        }
    }
}
