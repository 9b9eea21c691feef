/*
 * Draws each thumbnail from the path in its model index and turns mouse events on it into signals.
 * Painting and hit testing both use deleteRect, so the visible icon and the clickable area stay
 * the same. The signals carry the thumbnail path, which identifies the item to the receivers.
 */
#include "ImageDelegate.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QRect ImageDelegate::deleteRect(const QRect& item)
{
    // For a 272 by 170 item at (0, 0) this is a 20 by 20 square at (247, 145), which leaves 5
    // pixels to the right and bottom edges.
    return QRect(item.x() + item.width() - 25, item.y() + item.height() - 25, 20, 20);
}

QSize ImageDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(272, 170);
}

void ImageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPixmap thumb(index.data().toString());
    if (!thumb.isNull())
        painter->drawPixmap(option.rect.topLeft(),
                            thumb.scaled(option.rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Static, so the SVG is parsed once at the first paint and shared by all items.
    static QSvgRenderer icon(QStringLiteral(":/KvVideo/res/btn/btn_delete.svg"));
    // Rendered at twice the size of the 20 by 20 square and scaled down when drawn.
    QImage rendered(40, 40, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        QPainter p(&rendered);
        icon.render(&p);
    }
    painter->drawImage(deleteRect(option.rect), rendered);
    painter->restore();
}

bool ImageDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    auto* view = qobject_cast<QListView*>(parent());
    if (!view)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QEvent::Type type = event->type();
    // Other events are reported as handled and do not reach the base class.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return true;
    // Reset at each mouse event, otherwise the hand would stay after the pointer leaves the
    // square.
    view->unsetCursor();
    const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
    const bool onDelete = deleteRect(option.rect).contains(pos);
    if (type == QEvent::MouseButtonRelease) {
        const QString path = index.data().toString();
        if (onDelete)
            emit removeImage(path);
        else
            emit previewImage(path);
    } else if (onDelete) {
        view->setCursor(Qt::PointingHandCursor);
    }
    return true;
}
