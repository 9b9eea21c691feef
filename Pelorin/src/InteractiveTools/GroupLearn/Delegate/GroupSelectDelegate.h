#pragma once

#include "GroupLearnTypes.h"

#include <QItemDelegate>
#include <QVector>

// A class with its groups as check tiles, twelve per row; a click toggles
// one group through the model's check role.
class GroupSelectDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    struct Layout
    {
        QRect title;
        QVector<QRect> tiles; // one per group, in group order
    };

    explicit GroupSelectDelegate(QWidget *view);

    Layout layout(const QRect &rect, const QFont &font, const GroupLearn::ClassGroupSelectStatus &info) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QWidget *m_view;
};
