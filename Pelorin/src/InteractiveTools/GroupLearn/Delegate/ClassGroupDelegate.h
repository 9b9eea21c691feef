#pragma once

#include "GroupLearnTypes.h"

#include <QItemDelegate>
#include <QVector>

// A class with its groups as square tiles, four per row: member count and
// name below. A click on a tile asks for its members.
class ClassGroupDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    struct Layout
    {
        QRect heading;
        QVector<QRect> tiles; // one per group, in group order
    };

    explicit ClassGroupDelegate(QWidget *view);

    void setHideClassName(bool hide);
    // Where paint draws the heading and the tiles of a class.
    Layout layout(const QRect &rect, const QFont &font, const GroupLearn::ClassGroupInfo &info) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void sigShowGroupMember(QString strClassId, QString strGroupId);

private:
    QWidget *m_view;
    bool m_hideClassName = false;
};
