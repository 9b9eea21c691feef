/*
 * Draws a list that mixes class headings and group rows, told apart by the record's type, 0 for a
 * heading and 1 for a group. A mouse release on a group row makes it the view's current index and
 * then announces the group id. paint reads that same current index to highlight the row, so the
 * delegate holds no selection of its own.
 */
#include "GroupSubmitResultDelegate.h"

#include "DelegateFonts.h"
#include "GroupLearnController.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>

using namespace GroupLearn;

GroupSubmitResultDelegate::GroupSubmitResultDelegate(QAbstractItemView *view)
    : QItemDelegate(view)
    , m_view(view)
{
}

void GroupSubmitResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const auto row = index.data(RecordRole).value<GroupSubmitResult>();
    const QRect &r = option.rect;
    const QRect t = r.adjusted(15, 0, -15, 0);
    const QFont font = pixelFont(option.font, 14);
    painter->save();
    painter->setFont(font);
    if (row.type == 0) {
        painter->setPen(QColor("#333333"));
        painter->drawText(t, Qt::AlignCenter, QFontMetrics(font).elidedText(row.className, Qt::ElideRight, t.width()));
        painter->setPen(QColor("#E0E0E0"));
        painter->drawLine(r.bottomLeft(), r.bottomRight());
    } else {
        painter->setPen(QColor("#E0E0E0"));
        // Comes before the highlight bar, which covers it on the current row: the bar spans the
        // last 5 pixel rows, bottom() - 4 to bottom().
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        if (index == m_view->currentIndex()) {
            painter->fillRect(QRect(r.left(), r.bottom() - 4, r.width(), 5), QColor("#DE6F6F"));
            painter->setPen(QColor("#DE6F6F"));
        } else {
            painter->setPen(QColor("#333333"));
        }
        const QString count = QStringLiteral("(%1/%2)").arg(row.submittedCount).arg(row.memberCount);
        // The count is measured in the font it is drawn in; 40 pixels of count in a t 270 wide
        // leave 220 for the name.
        const QFontMetrics fm(font);
        // A long name stops short of the count instead of running into it.
        const int nameWidth = t.width() - fm.horizontalAdvance(count) - 10;
        const QString name = GroupLearnController::instance()->findGroupName(row.groupId).groupName;
        painter->drawText(t, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(name, Qt::ElideRight, nameWidth));
        painter->drawText(t, Qt::AlignRight | Qt::AlignVCenter, count);
    }
    painter->restore();
}

QSize GroupSubmitResultDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto row = index.data(RecordRole).value<GroupSubmitResult>();
    return {m_view->width(), row.type == 1 ? 46 : 30};
}

bool GroupSubmitResultDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                            const QStyleOptionViewItem &, const QModelIndex &index)
{
    // Compared at the time of the release: a row that is current by then sends no signal.
    if (event->type() == QEvent::MouseButtonRelease && index != m_view->currentIndex()) {
        const auto row = index.data(RecordRole).value<GroupSubmitResult>();
        // A release on a heading is handled without changing the current index.
        if (row.type == 1) {
            m_view->setCurrentIndex(index);
            emit sigItemClicked(row.groupId);
        }
    }
    return true;
}
