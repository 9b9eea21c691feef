#pragma once

#include <QAbstractListModel>
#include <QList>

#include "SubjectPicInfo.h"

// The pictures of one answer. Each row's display value is the address of its
// record (a qlonglong), which the painter reads and updates.
class QuestionSubjectPicListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit QuestionSubjectPicListModel(QObject *parent = nullptr);
    ~QuestionSubjectPicListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Appends a row and takes the record.
    void addPicture(SubjectPicInfo *info);

private:
    QList<SubjectPicInfo *> m_pictures;
};
