/*
 * Draws centred text rows of fixed height with a hover background, and on a mouse release makes
 * the row current and reports its number.
 */
#include "GroupNameDelegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>

GroupNameDelegate::GroupNameDelegate(QAbstractItemView *view)
    : QAbstractItemDelegate(view)
    , m_view(view)
{
}

void GroupNameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, QColor("#EFEFEF"));
    painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
}

QSize GroupNameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), 35};
}

bool GroupNameDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // Done before the signal, so a directly connected slot already sees the clicked row as
        // current; releasing on the current row again still emits.
        m_view->setCurrentIndex(index);
        emit sigItemClicked(index.row());
    }
    return QAbstractItemDelegate::editorEvent(event, model, option, index);
}
