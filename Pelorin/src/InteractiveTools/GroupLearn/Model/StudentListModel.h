/*
 * Declares a flat list model of picked answers, whose rows are added and removed one at a time.
 */
#pragma once

#include "GroupLearnTypes.h"

#include <QAbstractListModel>

// The answers picked for comparison (the basket of the results browser).
class StudentListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit StudentListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void append(const QString &groupId, const QString &themeId, const GroupLearn::StudentSubmitResult &result);
    // All four ids must match, so another answer by the same student stays in the list.
    void remove(const QString &groupId, const QString &themeId, const QString &studentId, int answerId);

private:
    QList<GroupLearn::SubmitCompareInfo> m_items;
};
