/*
 * Paints one photo letter-boxed in its widget: setting a path just drops the old image, the next
 * paint reads the file for the widget's size at that moment, and later paints scale that same
 * image into the rectangle from targetRect.
 */
#include "KvImageItem.h"

#include <QPainter>

#include "PhotoImages.h"

KvImageItem::KvImageItem(QWidget *parent)
    : QWidget(parent)
{
}

void KvImageItem::setImagePath(const QString &path)
{
    m_path = path;
    m_image = QImage();
    m_read = false;
    update();
}

QRect KvImageItem::targetRect(const QSize &widgetSize, const QSize &imageSize)
{
    const int w = widgetSize.width(), h = widgetSize.height();
    const int iw = imageSize.width(), ih = imageSize.height();
    // Also keeps the divisions below from dividing by zero.
    if (iw <= 0 || ih <= 0)
        return QRect();
    // Compared by cross-multiplying in 64 bits, without rounding: a 400x100 image in a 200x200
    // widget gives 20000 < 80000, so it fills the width and lands at (0, 75) with size 200x50.
    if (qint64(w) * ih < qint64(h) * iw) {
        const int th = int(qint64(w) * ih / iw);
        return QRect(0, (h - th) / 2, w, th);
    }
    const int tw = int(qint64(h) * iw / ih);
    return QRect((w - tw) / 2, 0, tw, h);
}

void KvImageItem::paintEvent(QPaintEvent *)
{
    // One attempt per path: an unreadable file is logged once, not per paint.
    if (!m_read) {
        m_read = true;
        m_image = PhotoImages::read(m_path, size());
    }
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(targetRect(size(), m_image.size()), m_image);
}

void KvImageItem::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    emit clickedImage();
}
