#pragma once

#include "GroupLearnTypes.h"

#include <QItemDelegate>
#include <QVector>

class QSvgRenderer;

// The status page's list: class headings and group cards whose member chips
// carry a mark once the member submitted.
class GroupSubmitStatusDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    struct Layout
    {
        QRect icon;
        QRect header;
        QRect card;
        QVector<QRect> chips; // one per member, in member order
    };

    explicit GroupSubmitStatusDelegate(QWidget *view);

    // Where paint draws a group row's parts.
    Layout layout(const QRect &rect, int memberCount) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintGroup(QPainter *painter, const QStyleOptionViewItem &option,
                    const GroupLearn::GroupSubmitStatus &row) const;

    QWidget *m_view;
    QSvgRenderer *m_groupIcon;
    QSvgRenderer *m_submittedIcon;
};
