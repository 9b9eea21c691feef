/*
 * Draws one row of the photo list from the record whose address the model hands over through the
 * display role. Painting and hit testing take their rectangles from the same static functions, so
 * a moved area moves its click target too. Thumbnails come from disk through a cache. A mouse
 * release that follows no move becomes a signal carrying the row number; nothing here changes the
 * record.
 */
#include "KvPicListDelegate.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include "PhotoInfo.h"
#include "PhotoImages.h"

KvPicListDelegate::KvPicListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QSize KvPicListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Holds the tile and the name below it: nameRect ends at 173 + 25 = 198 of 205 pixels.
    return QSize(310, 205);
}

QRect KvPicListDelegate::tileRect(const QPoint &o) { return QRect(o.x() + 10, o.y(), 295, 166); }
// 229 x 166 is half of the 458 x 332 thumbnail, so it scales without distortion; 33 pixels of grey
// stay on either side.
QRect KvPicListDelegate::pictureRect(const QPoint &o) { return QRect(tileRect(o).x() + 33, o.y(), 229, 166); }
QRect KvPicListDelegate::checkRect(const QPoint &o)
{
    const QRect t = tileRect(o);
    return QRect(t.x() + 272, t.y() + 143, 13, 13);
}
QRect KvPicListDelegate::nameRect(const QPoint &o)
{
    const QRect t = tileRect(o);
    return QRect(t.x() + 125, t.y() + 173, 80, 25);
}
QRect KvPicListDelegate::selectedBadgeRect(const QPoint &o)
{
    const QRect t = tileRect(o);
    return QRect(t.x() + 100, t.y() + 173, 22, 22);
}
QRect KvPicListDelegate::countBadgeRect(const QPoint &o)
{
    const QRect t = tileRect(o);
    return QRect(t.x() + 226, t.y() + 8, 60, 30);
}

QString KvPicListDelegate::shortName(const QString &name)
{
    return name.size() > 4 ? name.left(4) + QStringLiteral("...") : name;
}

// Undoes the pointer-to-integer cast of KvPicListModel::data. The result is borrowed and dies with
// its row, so use it at once and don't store it. An invalid index, a value that is no number or a
// zero address gives nullptr.
const PhotoInfo *KvPicListDelegate::recordOf(const QModelIndex &index)
{
    if (!index.isValid())
        return nullptr;
    bool ok = false;
    const qlonglong address = index.data(Qt::DisplayRole).toLongLong(&ok);
    return ok && address ? reinterpret_cast<const PhotoInfo *>(quintptr(address)) : nullptr;
}

QImage KvPicListDelegate::thumbnail(const QString &path) const
{
    // A missing thumbnail is no error: the tile stays grey.
    const QFileInfo file(path);
    if (!file.exists())
        return QImage();
    // A rewritten file gets a new time and so a new key; the stale entry stays until the cache
    // pushes it out.
    const QString key = path + QLatin1Char('@') + QString::number(file.lastModified().toMSecsSinceEpoch());
    if (const QImage *cached = m_thumbnails.object(key))
        return *cached;
    const QImage image = PhotoImages::read(path);
    // The cache owns the copy and may delete it at once, so the local image is returned. At four
    // bytes a pixel a thumbnail costs 458 * 332 * 4 / 1024 = 593 KiB, which leaves room for 41. An
    // unreadable file is cached as a null image at cost 1 and not read again until its time
    // changes.
    m_thumbnails.insert(key, new QImage(image), int(qMax<qsizetype>(1, image.sizeInBytes() / 1024)));
    return image;
}

void KvPicListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const PhotoInfo *info = recordOf(index);
    if (!info)
        return;
    const QPoint o = option.rect.topLeft();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(QStringLiteral("#D8D8D8")));
    painter->drawRect(tileRect(o));

    const QImage thumb = thumbnail(info->thumbnailPath());
    if (!thumb.isNull())
        painter->drawImage(pictureRect(o), thumb);

    // The check box stands for a single photo; a tile with more shows badges instead.
    if (info->selectable && info->count < 2) {
        QSvgRenderer box(info->checked ? QStringLiteral(":/KvPhotoUpload/res/image/checked.svg")
                                       : QStringLiteral(":/KvPhotoUpload/res/image/uncheck.svg"));
        box.render(painter, checkRect(o));
    }

    QFont font = painter->font();
    font.setPixelSize(16);
    painter->setFont(font);

    if (info->count > 1) {
        painter->setBrush(QColor(QStringLiteral("#000000")));
        painter->setOpacity(0.7);
        painter->drawRoundedRect(countBadgeRect(o), 15, 15);
        painter->setPen(QColor(QStringLiteral("#FFFFFF")));
        painter->drawText(countBadgeRect(o), Qt::AlignCenter, QString::number(info->count) + tr("pieces"));
        if (info->selectable && !info->selectedPaths.isEmpty()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(QStringLiteral("#DE6F6F")));
            painter->setOpacity(1);
            QRect badge = selectedBadgeRect(o);
            painter->drawEllipse(badge);
            painter->setPen(QColor(QStringLiteral("#FEFEFE")));
            // Raises only the top edge, which lifts the centred digit by one pixel.
            badge.setTop(badge.top() - 2);
            painter->drawText(badge, Qt::AlignCenter, QString::number(info->selectedPaths.size()));
        }
    }

    // The name in full colour, whatever the badges left the opacity at.
    painter->setOpacity(1);
    painter->setPen(QColor(QStringLiteral("#333333")));
    painter->drawText(nameRect(o), Qt::AlignLeft | Qt::AlignVCenter, shortName(info->name));
    painter->restore();
}

bool KvPicListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    const PhotoInfo *info = recordOf(index);
    if (!info)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (event->type() == QEvent::MouseMove) {
        m_moved = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        const QPoint o = option.rect.topLeft();
        // The flag spans all rows, so a drag from one tile to another counts as no click on
        // either.
        if (!m_moved && tileRect(o).contains(pos)) {
            // The check box lies inside the tile, so it has to be told apart before a click counts
            // as a view.
            if (!checkRect(o).contains(pos))
                emit clickedView(index.row());
            else if (info->count < 2)
                emit clickedCheck(index.row());
        }
        m_moved = false;
    }
    return true;
}
