/*
 * Draws one removable tile per answer, each item as high as the view. paint and editorEvent share
 * layout, so the remove icon reacts exactly where it is drawn; the rest of the item only resets
 * the cursor. Removal itself is left to whoever receives the signal, since nothing here changes
 * the model.
 */
#include "StudentListDelegate.h"

#include "DelegateFonts.h"
#include "GroupLearnTypes.h"
#include "UserSession.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

using namespace GroupLearn;

StudentListDelegate::StudentListDelegate(QWidget *view)
    : QItemDelegate(view)
    , m_view(view)
    // The common file list provides the remove icon.
    , m_removeIcon(std::make_unique<QSvgRenderer>(QStringLiteral(":/ToolbarImage/res/removeFile.svg")))
{
}

// Defaulted here, where QSvgRenderer is a complete type, as unique_ptr needs that to delete it.
StudentListDelegate::~StudentListDelegate() = default;

StudentListDelegate::Layout StudentListDelegate::layout(const QRect &rect)
{
    Layout out;
    out.tile = QRect(0, 0, 110, 30);
    out.tile.moveCenter(rect.center());
    out.removeIcon = QRect(0, 0, 16, 16);
    out.removeIcon.moveCenter(out.tile.center());
    // Centred first for the height, then moved sideways. In a rect 120 wide starting at 0 the tile
    // spans 5 to 114, the icon 91 to 106 and the name 13 to 82.
    out.removeIcon.moveRight(out.tile.right() - 8);
    out.name = QRect(out.tile.left() + 8, out.tile.top(), out.removeIcon.left() - out.tile.left() - 16,
                     out.tile.height());
    return out;
}

void StudentListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const auto info = index.data(RecordRole).value<SubmitCompareInfo>();
    const Layout l = layout(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor("#E0E0E0"));
    painter->drawRoundedRect(l.tile, 4, 4);
    m_removeIcon->render(painter, l.removeIcon);
    painter->setFont(pixelFont(option.font, 14));
    painter->setPen(QColor("#333333"));
    painter->drawText(l.name, Qt::AlignCenter, UserSession::instance()->findStudent(info.result.studentId).name);
    painter->restore();
}

QSize StudentListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Ten pixels wider than the tile, which puts a gap between neighbours.
    return {120, m_view->height()};
}

bool StudentListDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
        return true;
    const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
    if (!layout(option.rect).removeIcon.contains(pos)) {
        m_view->setCursor(Qt::ArrowCursor);
        return true;
    }
    m_view->setCursor(Qt::PointingHandCursor);
    if (type != QEvent::MouseMove) {
        // A copy of the record, so the arguments hold even if a slot removes this row; index is
        // not to be used after the emit.
        const auto info = index.data(RecordRole).value<SubmitCompareInfo>();
        emit sigRemoveItem(info.groupId, info.themeId, info.result.studentId, info.result.answerId);
    }
    return true;
}
