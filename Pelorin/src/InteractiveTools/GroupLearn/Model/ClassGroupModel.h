#pragma once

#include "GroupLearnTypes.h"

#include <QAbstractListModel>

// The classes of a group study with their groups and members, one row per
// class; the row's record is the data of GroupLearn::RecordRole.
class ClassGroupModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ClassGroupModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    QList<GroupLearn::ClassGroupInfo> groups() const;
    void setGroups(const QList<GroupLearn::ClassGroupInfo> &groups);

    // Takes the student out of every group of every class, then appends it to
    // the matching group (none when nothing matches).
    void addStudentToGroup(const QString &classId, const QString &groupId, const QString &studentId);

private:
    QList<GroupLearn::ClassGroupInfo> m_classes;
};
