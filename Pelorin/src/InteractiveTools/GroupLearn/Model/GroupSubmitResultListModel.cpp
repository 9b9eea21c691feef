/*
 * Flattens classes into a single list of heading rows (type 0) and group rows (type 1), where each
 * group row carries its themes and their answers. Loading rebuilds all rows under a model reset;
 * the later setters walk down by group id, theme id and, where needed, student id to edit a record
 * in place. New results and check marks are signalled to the views, whereas the fold state and
 * downloaded files are only stored and show up the next time a row is read.
 */
#include "GroupSubmitResultListModel.h"

GroupSubmitResultListModel::GroupSubmitResultListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    GroupLearn::registerMetaTypes();
}

int GroupSubmitResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant GroupSubmitResultListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != GroupLearn::RecordRole)
        return {};
    return QVariant::fromValue(m_rows.at(index.row()));
}

// A class without an id gets no heading, yet its groups are still listed. Class A with two groups
// followed by a class with an empty id and one group gives four rows: heading, group, group,
// group.
void GroupSubmitResultListModel::setGroups(const QList<GroupLearn::ClassSubmitResult> &classes)
{
    QList<GroupLearn::GroupSubmitResult> rows;
    for (const auto &cls : classes) {
        if (!cls.classId.isEmpty()) {
            GroupLearn::GroupSubmitResult heading;
            heading.type = 0;
            heading.classId = cls.classId;
            heading.className = cls.className;
            rows.append(heading);
        }
        for (const auto &group : cls.groups) {
            // Works on a copy because the input is const; the copy takes type and class fields
            // from here, whatever the group came with.
            GroupLearn::GroupSubmitResult row = group;
            row.type = 1;
            row.classId = cls.classId;
            row.className = cls.className;
            rows.append(row);
        }
    }
    // The rows are complete by now, so views see the reset around a single assignment.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Returns a copy, so changing it does not reach the model. The type test keeps headings, which are
// never given a group id, from matching an empty one.
GroupLearn::GroupSubmitResult GroupSubmitResultListModel::findGroupRow(const QString &groupId) const
{
    for (const auto &row : m_rows) {
        if (row.type == 1 && row.groupId == groupId)
            return row;
    }
    return {};
}

// Replaces the theme's whole answer list, so check marks and file paths held in the old answers
// are lost unless the new ones bring them along.
void GroupSubmitResultListModel::setThemeResults(const QString &groupId, const QString &themeId,
                                                 const QList<GroupLearn::StudentSubmitResult> &results)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].type != 1 || m_rows[i].groupId != groupId)
            continue;
        for (auto &theme : m_rows[i].themes) {
            if (theme.themeId == themeId) {
                theme.results = results;
                emit dataChanged(index(i), index(i));
            }
        }
    }
}

// Headings need no type test here: they are built without themes, so the inner loops do nothing
// for them. The row is signalled for each matching answer, even if its mark already had that
// value.
void GroupSubmitResultListModel::setStudentChecked(const QString &groupId, const QString &themeId,
                                                   const QString &studentId, bool checked)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].groupId != groupId)
            continue;
        for (auto &theme : m_rows[i].themes) {
            if (theme.themeId != themeId)
                continue;
            for (auto &answer : theme.results) {
                if (answer.studentId == studentId) {
                    answer.checked = checked;
                    emit dataChanged(index(i), index(i));
                }
            }
        }
    }
}

void GroupSubmitResultListModel::setPackUp(const QString &groupId, const QString &themeId, bool packUp)
{
    for (auto &row : m_rows) {
        if (row.type != 1 || row.groupId != groupId)
            continue;
        for (auto &theme : row.themes) {
            // No dataChanged follows, so views are not told to redraw.
            if (theme.themeId == themeId)
                theme.packUp = packUp;
        }
    }
}

void GroupSubmitResultListModel::setDownloadedFile(const QString &groupId, const QString &themeId,
                                                   const QString &studentId, const QString &serverPath,
                                                   const QString &localPath, const QString &displayPath)
{
    for (auto &row : m_rows) {
        if (row.type != 1 || row.groupId != groupId)
            continue;
        for (auto &theme : row.themes) {
            if (theme.themeId != themeId)
                continue;
            for (auto &answer : theme.results) {
                // Every answer of the student in this theme is offered the file, and the helper's
                // return value is ignored because no row is signalled.
                if (answer.studentId == studentId)
                    GroupLearn::applyDownloadedFile(answer, serverPath, localPath, displayPath);
            }
        }
    }
}
