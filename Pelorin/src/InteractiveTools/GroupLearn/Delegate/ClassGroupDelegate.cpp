/*
 * Paints one class per item as an optional name line above a grid of square group tiles, and turns
 * a mouse release on a tile into a signal carrying the class and group ids. Painting and hit
 * testing both take their rectangles from layout, so a click lands on what was drawn. sizeHint
 * works out the height by its own arithmetic from the view's width and has to be changed together
 * with layout.
 */
#include "ClassGroupDelegate.h"

#include "DelegateFonts.h"

#include <QMouseEvent>
#include <QPainter>

using namespace GroupLearn;

ClassGroupDelegate::ClassGroupDelegate(QWidget *view)
    : QItemDelegate(view)
    , m_view(view)
{
}

void ClassGroupDelegate::setHideClassName(bool hide)
{
    m_hideClassName = hide;
}

ClassGroupDelegate::Layout ClassGroupDelegate::layout(const QRect &rect, const QFont &font,
                                                      const ClassGroupInfo &info) const
{
    const int h = pixelFontHeight(font, 14);
    Layout out;
    // A hidden name gives a heading of zero height instead of no heading, so the tile positions
    // below need no second case.
    out.heading = QRect(rect.topLeft(), QSize(rect.width(), m_hideClassName ? 0 : h));
    const int s = rect.width() / 4;
    // top() plus height() is used because QRect::bottom() lies one pixel higher, at top + height -
    // 1.
    const int top = out.heading.top() + out.heading.height();
    for (int i = 0; i < info.groups.size(); ++i) {
        // The extra h under each tile row is where paint writes the group names. At width 400 and
        // h 20, group 5 falls in column 1 of row 1: its cell starts at x 100, 120 below the first
        // row, and shrinks to a 90 by 90 tile.
        const QRect tile(rect.left() + (i % 4) * s, top + (i / 4) * (h + s), s, s);
        out.tiles.append(tile.adjusted(5, 5, -5, -5));
    }
    return out;
}

void ClassGroupDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const auto info = index.data(RecordRole).value<ClassGroupInfo>();
    const Layout l = layout(option.rect, option.font, info);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!m_hideClassName) {
        painter->setPen(QColor("#333333"));
        painter->setFont(pixelFont(option.font, 14));
        painter->drawText(l.heading, Qt::AlignCenter, info.className);
    }
    const int h = pixelFontHeight(option.font, 14);
    for (int i = 0; i < l.tiles.size(); ++i) {
        const QRect &tile = l.tiles.at(i);
        const GroupInfo &group = info.groups.at(i);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor("#FFFFFF"));
        painter->drawRoundedRect(tile, 4, 4);

        const QFont countFont = pixelFont(option.font, 30);
        const QString count = QString::number(group.studentIds.size());
        // The digits are measured first because the unit sign is placed from the right and bottom
        // edges of this rectangle.
        QRect countRect = QFontMetrics(countFont).boundingRect(count);
        countRect.moveCenter(tile.center());
        painter->setFont(countFont);
        painter->setPen(QColor("#333333"));
        painter->drawText(countRect, Qt::AlignCenter, count);

        const QFont unitFont = pixelFont(option.font, 10);
        QRect unitRect = QFontMetrics(unitFont).boundingRect(QStringLiteral("人"));
        unitRect.moveLeft(countRect.right() + 3);
        unitRect.moveBottom(countRect.bottom() - 5);
        painter->setFont(unitFont);
        painter->setPen(QColor("#666666"));
        painter->drawText(unitRect, Qt::AlignCenter, QStringLiteral("人"));

        QRect nameRect(0, 0, tile.width() - 10, h);
        nameRect.moveCenter(tile.center());
        nameRect.moveTop(tile.bottom() + 5);
        const QFont nameFont = pixelFont(option.font, 14);
        painter->setFont(nameFont);
        painter->setPen(QColor("#333333"));
        painter->drawText(nameRect, Qt::AlignCenter,
                          QFontMetrics(nameFont).elidedText(group.groupName, Qt::ElideRight, nameRect.width()));
    }
    if (info.groups.isEmpty()) {
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect below(option.rect.left(), l.heading.top() + l.heading.height(), option.rect.width(),
                          option.rect.height() - l.heading.height());
        painter->drawText(below, Qt::AlignCenter, QStringLiteral("还没有固定分组"));
    }
    painter->restore();
}

QSize ClassGroupDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto info = index.data(RecordRole).value<ClassGroupInfo>();
    const int h = pixelFontHeight(option.font, 14);
    const int width = m_view->width();
    const int n = info.groups.size();
    if (n == 0)
        return {width, 2 * h + 10};
    // Rounds up: 5 groups give 1 + 1 = 2 rows, so at width 400 and h 20 the item is 2 * 120 pixels
    // tall plus the heading.
    const int rows = n / 4 + (n % 4 > 0 ? 1 : 0);
    return {width, rows * (h + width / 4) + (m_hideClassName ? 0 : h)};
}

bool ClassGroupDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        const auto info = index.data(RecordRole).value<ClassGroupInfo>();
        const Layout l = layout(option.rect, option.font, info);
        for (int i = 0; i < l.tiles.size(); ++i) {
            // Tiles do not overlap, so one release emits at most once; the group name below a tile
            // is not part of its target.
            if (l.tiles.at(i).contains(pos))
                emit sigShowGroupMember(info.classId, info.groups.at(i).groupId);
        }
    }
    return QItemDelegate::editorEvent(event, model, option, index);
}
