#pragma once

#include <QCollator>
#include <QLocale>
#include <QSortFilterProxyModel>

// Orders students by name as a Chinese reader expects (by the reading of the
// characters), re-sorting whenever the source changes.
class SortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit SortProxyModel(QObject *parent = nullptr);
    ~SortProxyModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QLocale m_locale;
    QCollator m_collator;
};
