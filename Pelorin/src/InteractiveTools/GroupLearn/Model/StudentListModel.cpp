/*
 * Keeps a flat list of answers, each stored together with the group and theme it belongs to.
 * Answers are added at the end and removed by their full key, and views are told of single row
 * changes instead of a reset, so they can keep their scroll position and selection.
 */
#include "StudentListModel.h"

StudentListModel::StudentListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    GroupLearn::registerMetaTypes();
}

int StudentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant StudentListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != GroupLearn::RecordRole)
        return {};
    return QVariant::fromValue(m_items.at(index.row()));
}

// Does not look for duplicates: adding the same answer twice gives two rows, and one matching
// remove call takes out both.
void StudentListModel::append(const QString &groupId, const QString &themeId,
                              const GroupLearn::StudentSubmitResult &result)
{
    const int row = m_items.size();
    beginInsertRows({}, row, row);
    m_items.append({groupId, themeId, result});
    endInsertRows();
}

void StudentListModel::remove(const QString &groupId, const QString &themeId, const QString &studentId,
                              int answerId)
{
    // Runs from the end because removal shifts the later rows down. With matches in rows 1 and 2,
    // row 2 goes first and row 1 keeps its number.
    for (int row = m_items.size() - 1; row >= 0; --row) {
        const auto &item = m_items.at(row);
        if (item.groupId == groupId && item.themeId == themeId && item.result.studentId == studentId
            && item.result.answerId == answerId) {
            // Must come before the list changes, and be closed by endRemoveRows, or the views' row
            // numbers no longer fit the data.
            beginRemoveRows({}, row, row);
            m_items.removeAt(row);
            endRemoveRows();
        }
    }
}
