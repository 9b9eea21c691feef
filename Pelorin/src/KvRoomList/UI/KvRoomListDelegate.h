#pragma once

#include <QStyledItemDelegate>

// Paints a class card and reports the release of a click on it.
class KvRoomListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit KvRoomListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void selectChanged(int row);
};
