/*
 * Serves a list of theme results to attached views as whole records, one per row, under the single
 * role GroupLearn::RecordRole.
 */
#include "ThemeListModel.h"

ThemeListModel::ThemeListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    GroupLearn::registerMetaTypes();
}

int ThemeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_themes.size();
}

QVariant ThemeListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != GroupLearn::RecordRole)
        return {};
    return QVariant::fromValue(m_themes.at(index.row()));
}

// Replacing the list inside a model reset makes views drop their old indexes and read the rows
// again.
void ThemeListModel::setThemes(const QList<GroupLearn::ThemeSubmitResult> &themes)
{
    beginResetModel();
    m_themes = themes;
    endResetModel();
}
