#pragma once

#include "GroupLearnTypes.h"

#include <QAbstractListModel>

// The groups of each class with a check mark each: the receivers of a theme.
class GroupSelectListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // setData with this role and {"classId", "groupId", "checked"} sets one mark.
    static constexpr int CheckRole = GroupLearn::RecordRole + 1;

    explicit GroupSelectListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The row is found by the map's class id; the index is not used. Always true.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    void setList(const QList<GroupLearn::ClassGroupSelectStatus> &list);
    // Returns the number of rows.
    int setAllChecked(bool checked);
    bool allChecked() const;
    // The checked groups with their current names and members, per class.
    QList<GroupLearn::ClassGroupInfo> selectedGroups() const;

private:
    QList<GroupLearn::ClassGroupSelectStatus> m_classes;
};
