/*
 * Holds picture records in the order they were added and owns them until it is destroyed.
 */
#include "QuestionSubjectPicListModel.h"

QuestionSubjectPicListModel::QuestionSubjectPicListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QuestionSubjectPicListModel::~QuestionSubjectPicListModel()
{
    qDeleteAll(m_pictures);
}

int QuestionSubjectPicListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_pictures.size();
}

QVariant QuestionSubjectPicListModel::data(const QModelIndex &index, int role) const
{
    // Other roles get an empty value, so no view mistakes the address for an icon or a tooltip.
    if (!index.isValid() || index.row() >= m_pictures.size() || role != Qt::DisplayRole)
        return QVariant();
    return QVariant::fromValue(qlonglong(reinterpret_cast<quintptr>(m_pictures.at(index.row()))));
}

void QuestionSubjectPicListModel::addPicture(SubjectPicInfo *info)
{
    const int n = m_pictures.size();
    // The append must stay between begin and end, or attached views miss the new row.
    beginInsertRows(QModelIndex(), n, n);
    m_pictures.append(info);
    endInsertRows();
}
