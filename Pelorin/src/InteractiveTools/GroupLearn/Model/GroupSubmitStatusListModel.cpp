/*
 * Lists each class as a heading followed by its groups and keeps the submit state of the members
 * in each group. Loading flattens the classes, orders the members by the user names found in the
 * session's roster, and then resets the model. Later submit notices update a member and the
 * group's counter in place, without sorting again.
 */
#include "GroupSubmitStatusListModel.h"

#include "UserSession.h"

#include <algorithm>

GroupSubmitStatusListModel::GroupSubmitStatusListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    GroupLearn::registerMetaTypes();
}

int GroupSubmitStatusListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant GroupSubmitStatusListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != GroupLearn::RecordRole)
        return {};
    return QVariant::fromValue(m_rows.at(index.row()));
}

void GroupSubmitStatusListModel::setGroups(const QList<GroupLearn::ClassSubmitStatus> &classes)
{
    QList<GroupLearn::GroupSubmitStatus> rows;
    for (const auto &cls : classes) {
        GroupLearn::GroupSubmitStatus heading;
        heading.type = 0;
        heading.classId = cls.classId;
        heading.className = cls.className;
        rows.append(heading);
        // Groups are appended as they come, so they must already carry type 1 for markSubmitted to
        // find them.
        rows.append(cls.groups);
    }
    // Greatest user name first; a student the roster lacks has none and comes last.
    const UserSession *users = UserSession::instance();
    for (auto &row : rows) {
        // Names are looked up once per member and kept beside the record, so the sort does not
        // query the roster for each comparison.
        QVector<QPair<QString, GroupLearn::MemberSubmitState>> keyed;
        keyed.reserve(row.members.size());
        for (const auto &member : row.members)
            keyed.append({users->findStudent(member.studentId).username, member});
        // Swapped operands give descending order, and equal names keep their incoming order. Names
        // compare as text, not as numbers: "u10", "" and "u9" end up as "u9", "u10", "".
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return b.first < a.first; });
        row.members.clear();
        for (const auto &entry : keyed)
            row.members.append(entry.second);
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Both the member's flag and the row's counter change before the signal, so a view reading the row
// sees them agree. An unknown group or student changes nothing.
void GroupSubmitStatusListModel::markSubmitted(const QString &groupId, const QString &studentId)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        auto &row = m_rows[i];
        if (row.type != 1 || row.groupId != groupId)
            continue;
        for (auto &member : row.members) {
            if (member.studentId == studentId) {
                member.submitted = true;
                ++row.submittedCount;
                emit dataChanged(index(i), index(i));
            }
        }
    }
}
