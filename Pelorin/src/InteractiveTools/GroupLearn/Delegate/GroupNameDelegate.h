#pragma once

#include <QAbstractItemDelegate>

class QAbstractItemView;

// One group name per row of a popup list; a click picks the row.
class GroupNameDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit GroupNameDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void sigItemClicked(int index);

private:
    QAbstractItemView *m_view;
};
