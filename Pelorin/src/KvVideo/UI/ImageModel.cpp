/*
 * Keeps an ordered list of paths and announces its changes to the attached views. The count signal
 * follows the end call of each change, so receivers already see the new row count.
 */
#include "ImageModel.h"

void ImageModel::addImage(const QString& path)
{
    // First and last new row are both the old size: with three images the new one is row 3.
    beginInsertRows(QModelIndex(), m_images.size(), m_images.size());
    m_images.append(path);
    endInsertRows();
    emit countChanged(m_images.size());
}

void ImageModel::removeImage(const QString& path)
{
    const int row = m_images.indexOf(path);
    // An unknown path changes nothing and sends no signal.
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_images.removeAt(row);
    endRemoveRows();
    emit countChanged(m_images.size());
}

void ImageModel::clear()
{
    beginResetModel();
    m_images.clear();
    endResetModel();
    emit countChanged(0);
}

int ImageModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: items have no children.
    return parent.isValid() ? 0 : m_images.size();
}

QVariant ImageModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_images.size())
        return QVariant();
    return m_images.at(index.row());
}
