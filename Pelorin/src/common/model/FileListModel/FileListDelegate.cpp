/*
 * Paints a file list's tiles and turns mouse releases on them into open or remove signals that
 * carry the entry's full text. The mode given at construction selects tile size, picture box and
 * mouse behaviour. paint() and editorEvent() derive their rectangles from the same static
 * functions, so what is drawn and what reacts to the mouse stay in step. The picture and text come
 * from FileListModel's roles.
 */
#include "FileListDelegate.h"

#include "FileListModel.h"

#include <QFileInfo>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

FileListDelegate::FileListDelegate(const int& mode, QWidget* view)
    : QItemDelegate(view), m_view(view), m_mode(mode)
{
}

FileListDelegate::~FileListDelegate() = default;

static QRect centred160(const QRect& item)
{
    // The column is 160 wide and centred, and ends 10 above the tile's bottom. A tile 200 wide and
    // 130 high at x 0 gives x 20, width 160, height 120.
    QRect r(0, 0, 160, item.height() - 10);
    r.moveLeft(item.left() + (item.width() - 160) / 2);
    r.moveTop(item.top());
    return r;
}

QRect FileListDelegate::textRect(int mode, const QRect& item)
{
    if (mode == 1)
        return centred160(item);
    return item.adjusted(0, 0, 0, -10);
}

QRect FileListDelegate::pictureBox(int mode, const QRect& item)
{
    const QRect text = textRect(mode, item);
    switch (mode) {
    case 0: {
        QRect box = text;
        box.setHeight(84);
        return box.adjusted(5, 0, -5, 0);
    }
    case 1:
        // The 10 pixels above the box leave room for the upper half of the remove icon, which
        // would otherwise stick out of the tile.
        return QRect(text.left() + (text.width() - 90) / 2, text.top() + 10, 90, 90);
    case 2:
        return QRect(text.left() + (text.width() - 56) / 2, text.top(), 56, 56);
    default:
        return {};
    }
}

QRect FileListDelegate::removeIconRect(const QRect& item)
{
    const QRect box = pictureBox(1, item);
    // QRect::right() is the last pixel inside, hence the + 1 to reach the edge. The icon is
    // centred on the box's top right corner: for a box at x 51, 90 wide, the edge is 141 and the
    // icon starts at 131.
    return QRect(box.right() + 1 - 10, box.top() - 10, 20, 20);
}

// Largest size with the picture's proportions inside the box, trying full width first and then
// full height. A 300x200 picture in a 150x84 box would be 100 high at full width, so it becomes
// 126x84. An empty picture returns the box, which also avoids dividing by a zero height.
QSize FileListDelegate::fitIn(const QSize& picture, const QSize& box)
{
    if (picture.isEmpty())
        return box;
    const float ratio = float(picture.width()) / float(picture.height());
    const int h = int(box.width() / ratio);
    if (h <= box.height())
        return QSize(box.width(), h);
    const int w = int(box.height() * ratio);
    if (w <= box.width())
        return QSize(w, box.height());
    return box;
}

void FileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString path = index.data(FileListModel::FilePathRole).toString();
    const QPixmap pixmap = index.data(FileListModel::FilePixmapRole).value<QPixmap>();
    const QRect text = textRect(m_mode, option.rect);
    const QRect box = pictureBox(m_mode, option.rect);

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The grey stays visible while there is no picture yet, and beside a picture that does not
    // fill the box.
    painter->fillRect(box, QColor("#F2F2F2"));
    if (!pixmap.isNull()) {
        const QSize size = fitIn(pixmap.size(), box.size());
        QRect target(QPoint(0, 0), size);
        target.moveCenter(box.center());
        painter->drawPixmap(target, pixmap);
    }
    if (m_mode == 1)
        QIcon(":/ToolbarImage/res/removeFile.svg").paint(painter, removeIconRect(option.rect));

    QString shown = path;
    if (m_mode == 0) {
        const int separator = path.indexOf(FileListModel::Separator);
        if (separator >= 0)
            shown = path.left(separator);
    }
    // Only the last suffix is dropped: "a.tar.gz" is shown as "a.tar".
    const QString name = QFileInfo(shown).completeBaseName();
    QFont font = painter->font();
    font.setPixelSize(14);
    painter->setFont(font);
    painter->setPen(QColor("#333333"));
    // Names are cut at two thirds of the text width, in whole pixels: 160 / 3 * 2 gives 106.
    const QString elided = QFontMetrics(font).elidedText(name, Qt::ElideRight, text.width() / 3 * 2);
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignBottom, elided);
    painter->restore();
}

QSize FileListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    switch (m_mode) {
    case 0: return QSize(160, 120);
    case 1: return QSize(m_view->width() / 10, 130);
    case 2: return QSize(m_view->width() / 10, 100);
    default: return QSize(0, 0);
    }
}

bool FileListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    const QString path = index.data(FileListModel::FilePathRole).toString();
    const auto type = event->type();
    if (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
        switch (m_mode) {
        case 0:
            // Mode 0 opens the file wherever in the tile the release falls, with no hit test.
            if (type == QEvent::MouseButtonRelease)
                emit sigOpenFile(path);
            break;
        case 1: {
            // The icon is tested before the tile as a whole, since it overlaps the picture; a
            // release on it must ask for removal and not open the file as well.
            const bool overIcon = removeIconRect(option.rect).contains(pos);
            if (type == QEvent::MouseMove)
                m_view->setCursor(overIcon ? Qt::PointingHandCursor : Qt::ArrowCursor);
            else if (overIcon)
                emit sigRemoveFile(path);
            else
                emit sigOpenFile(path);
            break;
        }
        case 2:
            if (type == QEvent::MouseMove)
                m_view->setCursor(centred160(option.rect).contains(pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
            else
                emit sigOpenFile(path);
            break;
        default:
            break;
        }
    }
    return QItemDelegate::editorEvent(event, model, option, index);
}
