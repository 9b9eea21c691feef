/*
 * Presents a student model sorted by name with Chinese collation. Rows are all kept, and data()
 * goes straight to the source row.
 */
#include "SortProxyModel.h"

#include "StudentVariant.h"

SortProxyModel::SortProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent),
      m_locale(QLocale::Chinese, QLocale::China),
      m_collator(m_locale)
{
    setDynamicSortFilter(true);
    // Dynamic sorting needs a sort column; without this call rows would stay in source order.
    sort(0, Qt::AscendingOrder);
}

SortProxyModel::~SortProxyModel() = default;

QVariant SortProxyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    return sourceModel() ? sourceModel()->data(mapToSource(index), role) : QVariant();
}

bool SortProxyModel::filterAcceptsRow(int, const QModelIndex &) const
{
    return true;
}

bool SortProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const KvMqtt::Student a = StudentVariant::unwrap(sourceModel()->data(left, Qt::DisplayRole));
    const KvMqtt::Student b = StudentVariant::unwrap(sourceModel()->data(right, Qt::DisplayRole));
    // Equal names are less in neither direction, so they keep their source order.
    return m_collator.compare(a.name, b.name) < 0;
}
