/*
 * Keeps the class cards in one list and serves each whole ClassItem through the display role,
 * where the delegate picks it up. The selection is a flag inside the items, so replacing the list
 * replaces the selection too. Methods that take a row accept one outside the list and then change
 * nothing.
 */
#include "KvRoomListModel.h"

namespace {
const int kClassItemType = qRegisterMetaType<ClassItem>("ClassItem");
}

KvRoomListModel::KvRoomListModel(QObject *parent) : QAbstractListModel(parent)
{
    Q_UNUSED(kClassItemType);
}

int KvRoomListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, or views would look for them.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KvRoomListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size() || role != Qt::DisplayRole)
        return QVariant();
    return QVariant::fromValue(m_items.at(index.row()));
}

void KvRoomListModel::setClassList(const QList<ClassItem> &list)
{
    beginResetModel();
    // The copy is skipped if both lists already share their data; the views are reset in either
    // case.
    if (!m_items.isSharedWith(list))
        m_items = list;
    endResetModel();
}

QString KvRoomListModel::classId(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row).classId() : QString();
}

bool KvRoomListModel::isSelected(int row) const
{
    return row >= 0 && row < m_items.size() && m_items.at(row).selected;
}

void KvRoomListModel::toggleSelected(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    m_items[row].selected = !m_items[row].selected;
    const QModelIndex i = index(row);
    // An empty role list tells the views that any role may have changed, so the card is painted
    // again.
    emit dataChanged(i, i, {});
}

bool KvRoomListModel::select(int row)
{
    if (row < 0 || row >= m_items.size())
        return false;
    if (!m_items.at(row).selected)
        toggleSelected(row);
    return true;
}

int KvRoomListModel::rowOfClass(const QString &classId) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).classId() == classId)
            return i;
    }
    // Callers can pass -1 straight to select(), which returns false for it.
    return -1;
}

QList<ClassItem> KvRoomListModel::selectedItems() const
{
    QList<ClassItem> out;
    for (const ClassItem &item : m_items) {
        if (item.selected)
            out.append(item);
    }
    return out;
}
