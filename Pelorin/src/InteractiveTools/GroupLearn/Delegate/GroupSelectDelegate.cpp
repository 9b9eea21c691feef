/*
 * Draws a class's groups as a grid of tiles, filled when checked, and flips a tile on mouse
 * release by writing to the model. No check state is kept here: paint and editorEvent both read
 * the row's record afresh and place the tiles through layout, so the drawn tile and the clickable
 * one match. sizeHint repeats layout's row height and title rule in its own arithmetic, and the
 * two must stay in step.
 */
#include "GroupSelectDelegate.h"

#include "DelegateFonts.h"
#include "GroupLearnController.h"
#include "GroupSelectListModel.h"

#include <QMouseEvent>
#include <QPainter>

using namespace GroupLearn;

GroupSelectDelegate::GroupSelectDelegate(QWidget *view)
    : QItemDelegate(view)
    , m_view(view)
{
}

GroupSelectDelegate::Layout GroupSelectDelegate::layout(const QRect &rect, const QFont &font,
                                                        const ClassGroupSelectStatus &info) const
{
    const QRect r = rect.adjusted(5, 0, -5, 0);
    const int h = pixelFontHeight(font, 14);
    Layout out;
    // A row without a class id has no title and its tiles start at the top; paint and sizeHint
    // test the same condition.
    out.title = QRect(r.topLeft(), QSize(r.width(), info.classId.isEmpty() ? 0 : h));
    // The column width stays fractional so the rounding loss does not add up. With a rect 1000
    // wide, c is 82.5 and column 11 starts at int(5 + 907.5) = 912, where a whole 82 would put it
    // at 907.
    const double c = r.width() / 12.0;
    const int top = out.title.top() + out.title.height();
    for (int i = 0; i < info.groups.size(); ++i) {
        const int left = int(r.left() + (i % 12) * c);
        out.tiles.append(QRect(left, top + (i / 12) * 40, int(c), 40).adjusted(5, 5, -5, -5));
    }
    return out;
}

void GroupSelectDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const auto info = index.data(RecordRole).value<ClassGroupSelectStatus>();
    const Layout l = layout(option.rect, option.font, info);
    const QFont font = pixelFont(option.font, 14);
    painter->save();
    painter->setFont(font);
    painter->setRenderHint(QPainter::Antialiasing);
    if (!info.classId.isEmpty()) {
        painter->setPen(QColor("#333333"));
        painter->drawText(l.title.translated(4, 0), Qt::AlignLeft | Qt::AlignVCenter, info.className);
    }
    const QFontMetrics fm(font);
    for (int i = 0; i < l.tiles.size(); ++i) {
        const QRect &tile = l.tiles.at(i);
        const GroupSelectItem &item = info.groups.at(i);
        const QString name = GroupLearnController::instance()->findGroupName(item.groupId).groupName;
        if (item.checked) {
            painter->setPen(QColor("#DE6F6F"));
            painter->setBrush(QColor("#DE6F6F"));
            painter->drawRoundedRect(tile, 4, 4);
            painter->setPen(QColor("#FFFFFF"));
        } else {
            painter->setPen(QColor("#999999"));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(tile, 4, 4);
            painter->setPen(QColor("#333333"));
        }
        painter->drawText(tile, Qt::AlignCenter, fm.elidedText(name, Qt::ElideRight, tile.width() - 5));
    }
    painter->restore();
}

QSize GroupSelectDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto info = index.data(RecordRole).value<ClassGroupSelectStatus>();
    const int n = info.groups.size();
    // Rounds up: 13 groups take two rows, 80 pixels plus the title.
    const int rows = n / 12 + (n % 12 > 0 ? 1 : 0);
    return {m_view->width(), rows * 40 + (info.classId.isEmpty() ? 0 : pixelFontHeight(option.font, 14))};
}

bool GroupSelectDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    // Events of other kinds count as handled; the base class handler is not called on any path.
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return true;
    const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
    const auto info = index.data(RecordRole).value<ClassGroupSelectStatus>();
    const Layout l = layout(option.rect, option.font, info);
    bool overTile = false;
    for (int i = 0; i < l.tiles.size(); ++i) {
        if (!l.tiles.at(i).contains(pos))
            continue;
        overTile = true;
        if (type == QEvent::MouseButtonRelease) {
            const GroupSelectItem &item = info.groups.at(i);
            // The index names only the class row, so the group id travels in the value together
            // with the state to set, the opposite of the one just read.
            model->setData(index,
                           QVariantMap{{QStringLiteral("classId"), info.classId},
                                       {QStringLiteral("groupId"), item.groupId},
                                       {QStringLiteral("checked"), !item.checked}},
                           GroupSelectListModel::CheckRole);
        }
        break;
    }
    // Also resets the cursor in the gaps between tiles, since it is set on the whole view and
    // would otherwise keep the hand.
    m_view->setCursor(overTile ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return true;
}
