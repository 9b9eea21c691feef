#pragma once

#include <QItemDelegate>

class QAbstractItemView;

// The results browser's group list: class headings and group rows with their
// submission counts; releasing on another group picks it.
class GroupSubmitResultDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit GroupSubmitResultDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void sigItemClicked(QString strGroupId);

private:
    QAbstractItemView *m_view;
};
