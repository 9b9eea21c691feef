#pragma once

#include <QCache>
#include <QImage>
#include <QRect>
#include <QStyledItemDelegate>

struct PhotoInfo;

// Paints a photo tile (thumbnail, check box or count badges, name) and turns
// a click on it into a view or a check request.
class KvPicListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit KvPicListDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Areas of the tile whose item rectangle starts at origin.
    static QRect tileRect(const QPoint &origin);
    static QRect pictureRect(const QPoint &origin);
    static QRect checkRect(const QPoint &origin);
    static QRect nameRect(const QPoint &origin);
    static QRect selectedBadgeRect(const QPoint &origin);
    static QRect countBadgeRect(const QPoint &origin);
    // A name longer than four characters shows four and "...".
    static QString shortName(const QString &name);

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void clickedCheck(int row);
    void clickedView(int row);

private:
    static const PhotoInfo *recordOf(const QModelIndex &index);
    QImage thumbnail(const QString &path) const;

    bool m_moved = false;
    // Thumbnails by path and modification time, so a scroll reads no file;
    // at most 24 MiB of them (costs in KiB).
    mutable QCache<QString, QImage> m_thumbnails{24 * 1024};
};
