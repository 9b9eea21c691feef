#pragma once

#include "GroupLearnTypes.h"

#include <QAbstractListModel>

// The status page's rows: per class a heading row followed by its groups,
// each with its members ordered by user name.
class GroupSubmitStatusListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit GroupSubmitStatusListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setGroups(const QList<GroupLearn::ClassSubmitStatus> &classes);
    // Counts one submit notice of a member; a repeated notice counts again.
    void markSubmitted(const QString &groupId, const QString &studentId);

private:
    QList<GroupLearn::GroupSubmitStatus> m_rows;
};
