#pragma once

#include <QStyledItemDelegate>

// Centres the items of a combo box's popup.
class AlignDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit AlignDelegate(QObject *parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    int m_alignment = Qt::AlignHCenter | Qt::AlignVCenter;
};
