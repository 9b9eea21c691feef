/*
 * Serves a list of answers both to C++ code, as whole records, and to QML, as a map under the name
 * "result". Check marks arrive by row through setData or by ids through a signal that the model
 * connects to its own setter. Finished downloads are matched by student, and both kinds of change
 * are reported to the views with dataChanged.
 */
#include "StudentSubmitListModel.h"

#include "UserSession.h"

StudentSubmitListModel::StudentSubmitListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    GroupLearn::registerMetaTypes();
    // Emitting this signal is enough to change a mark, so the sender needs no row number, only the
    // two ids.
    connect(this, &StudentSubmitListModel::sigPrepareChangeCheckStatus, this,
            &StudentSubmitListModel::setCheckedById);
}

int StudentSubmitListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_results.size();
}

QVariant StudentSubmitListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &result = m_results.at(index.row());
    if (role == GroupLearn::RecordRole)
        return QVariant::fromValue(result);
    if (role == ResultRole)
        return GroupLearn::answerMap(result);
    return {};
}

// Takes a plain bool although reading the same role returns a map. A wrong role, an invalid index
// and an unchanged mark all give false, and none of them signals the views.
bool StudentSubmitListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != ResultRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    auto &result = m_results[index.row()];
    if (result.checked == value.toBool())
        return false;
    result.checked = value.toBool();
    emit dataChanged(index, index);
    return true;
}

QHash<int, QByteArray> StudentSubmitListModel::roleNames() const
{
    // Replaces the default names, so QML can reach only the "result" role; the record role stays
    // for C++ callers.
    return {{ResultRole, QByteArrayLiteral("result")}};
}

void StudentSubmitListModel::setResults(const QList<GroupLearn::StudentSubmitResult> &results)
{
    beginResetModel();
    m_results = results;
    endResetModel();
}

// Signals each matching row even when the mark stays the same, unlike setData.
void StudentSubmitListModel::setCheckedById(const QString &studentId, int answerId, bool checked)
{
    for (int row = 0; row < m_results.size(); ++row) {
        auto &result = m_results[row];
        if (result.studentId == studentId && result.answerId == answerId) {
            result.checked = checked;
            emit dataChanged(index(row), index(row));
        }
    }
}

void StudentSubmitListModel::setDownloadedFile(const QString &studentId, const QString &serverPath,
                                               const QString &localPath, const QString &displayPath)
{
    for (int row = 0; row < m_results.size(); ++row) {
        auto &result = m_results[row];
        // The student id is tested first, so the helper runs only on that student's answers, and
        // its return value decides whether the row is redrawn.
        if (result.studentId == studentId
            && GroupLearn::applyDownloadedFile(result, serverPath, localPath, displayPath))
            emit dataChanged(index(row), index(row));
    }
}

QString StudentSubmitListModel::getStudentName(const QString &strStudentId) const
{
    return UserSession::instance()->findStudent(strStudentId).name;
}
