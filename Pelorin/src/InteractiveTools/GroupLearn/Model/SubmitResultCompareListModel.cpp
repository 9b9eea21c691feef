/*
 * Shows one chosen answer together with its group name, student name and answer map, each under
 * its own role for QML. Setting an item replaces what was there, so the list goes from empty to
 * one row and stays at one. A download that finishes later is written into the row only if the
 * answer on show still matches its ids.
 */
#include "SubmitResultCompareListModel.h"

#include "UserSession.h"

SubmitResultCompareListModel::SubmitResultCompareListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    GroupLearn::registerMetaTypes();
}

int SubmitResultCompareListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant SubmitResultCompareListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case GroupLearn::RecordRole:
        return QVariant::fromValue(row.info);
    case GroupNameRole:
        return row.groupName;
    case StudentNameRole:
        // Looked up in the roster on each read, while the group name is the one passed in with the
        // item.
        return UserSession::instance()->findStudent(row.info.result.studentId).name;
    case ResultRole:
        return GroupLearn::answerMap(row.info.result);
    default:
        return {};
    }
}

QHash<int, QByteArray> SubmitResultCompareListModel::roleNames() const
{
    // The record role has no name here, so it can be read from C++ but not by name in QML.
    return {{GroupNameRole, QByteArrayLiteral("groupName")},
            {StudentNameRole, QByteArrayLiteral("studentName")},
            {ResultRole, QByteArrayLiteral("result")}};
}

void SubmitResultCompareListModel::setItem(const QString &groupName, const GroupLearn::SubmitCompareInfo &info)
{
    beginResetModel();
    // The outer braces are the list and the inner ones its single row, so the earlier item is
    // dropped.
    m_rows = {{groupName, info}};
    endResetModel();
}

// Downloads for an answer that has since been replaced match no row and are ignored. The helper
// comes last in the condition, so it touches the record only after all three ids agree.
void SubmitResultCompareListModel::setDownloadedFile(const QString &groupId, const QString &themeId,
                                                     const QString &studentId, const QString &serverPath,
                                                     const QString &localPath, const QString &displayPath)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        auto &info = m_rows[i].info;
        if (info.groupId == groupId && info.themeId == themeId && info.result.studentId == studentId
            && GroupLearn::applyDownloadedFile(info.result, serverPath, localPath, displayPath))
            emit dataChanged(index(i), index(i));
    }
}
