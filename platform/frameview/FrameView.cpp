/*
 * Shows the latest I420 picture, scaled to fit the widget and centred on black. receive() stores
 * the picture under m_lock and queues a repaint; paintEvent() copies the shared fields out under
 * the same lock and converts without holding it. m_serial changes with the picture, so a repaint
 * with the same picture and target size reuses m_image.
 */
#include "FrameView.h"

#include <QDebug>
#include <QMetaObject>
#include <QPainter>

#include <libyuv.h>

#include <vector>

FrameView::FrameView(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent() fills the whole widget itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(false);
}

qint64 FrameView::i420Size(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const qint64 w = width, h = height;
    // The chroma planes round up for odd sizes: 5x3 needs 15 + 2 * 3 * 2 = 27 bytes.
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

QImage FrameView::toImage(const QByteArray& i420, int width, int height)
{
    const qint64 need = i420Size(width, height);
    if (need == 0 || i420.size() < need)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const auto* y = reinterpret_cast<const uint8_t*>(i420.constData());
    const uint8_t* u = y + qint64(width) * height;
    const uint8_t* v = u + qint64(cw) * ch;
    // libyuv's ARGB is B, G, R, A in memory, as QImage's ARGB32 here.
    libyuv::I420ToARGB(y, width, u, cw, v, cw, image.bits(), image.bytesPerLine(), width, height);
    return image;
}

bool FrameView::receive(const QByteArray& i420, int width, int height)
{
    const qint64 need = i420Size(width, height);
    if (need == 0 || i420.size() < need) {
        qWarning() << "frame view: picture of" << width << "x" << height << "has" << i420.size()
                   << "bytes, needs" << need << "- dropped";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_data = i420;
    m_width = width;
    m_height = height;
    ++m_serial;
    // One queued call stands for all pictures received until repaintPicture() resets the flag, so
    // a fast sender does not fill the event queue.
    if (!m_repaintAsked) {
        m_repaintAsked = true;
        QMetaObject::invokeMethod(this, "repaintPicture", Qt::QueuedConnection);
    }
    return true;
}

void FrameView::clear()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_data.clear();
        m_width = m_height = 0;
        ++m_serial;
    }
    update();
}

QSize FrameView::pictureSize() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return QSize(m_width, m_height);
}

quint64 FrameView::pictureCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Counts calls of clear() as well as accepted pictures.
    return m_serial;
}

void FrameView::repaintPicture()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Reset before the update, so a picture arriving from now on queues a repaint of its own.
        m_repaintAsked = false;
    }
    update();
}

void FrameView::paintEvent(QPaintEvent*)
{
    QByteArray data;
    int w = 0, h = 0;
    quint64 serial = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Copying a QByteArray shares its bytes, which keeps the time under the lock short.
        data = m_data;
        w = m_width;
        h = m_height;
        serial = m_serial;
    }

    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (data.isEmpty())
        return;

    const qreal dpr = devicePixelRatioF();
    // The fit is worked out in device pixels: a 400x300 widget at ratio 2 gives 800x600, into
    // which a 1920x1080 picture fits as 800x450.
    const QSize device = (QSizeF(size()) * dpr).toSize();
    QSize target = QSize(w, h).scaled(device, Qt::KeepAspectRatio);
    // A very flat picture can round to nothing: 1000x1 in 100x100 becomes 100x0.
    if (target.width() < 1 || target.height() < 1)
        return;

    if (serial != m_imageSerial || m_image.size() != target) {
        const auto* y = reinterpret_cast<const uint8_t*>(data.constData());
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        const uint8_t* u = y + qint64(w) * h;
        const uint8_t* v = u + qint64(cw) * ch;
        QImage image(target, QImage::Format_RGB32);
        if (image.isNull())
            return;
        if (target == QSize(w, h)) {
            libyuv::I420ToARGB(y, w, u, cw, v, cw, image.bits(), image.bytesPerLine(), w, h);
        } else {
            const int tw = target.width(), th = target.height();
            const int tcw = (tw + 1) / 2, tch = (th + 1) / 2;
            // Scaling comes before the conversion, so only the target's pixels are turned into
            // RGB.
            std::vector<uint8_t> scaled(size_t(tw) * th + 2 * size_t(tcw) * tch);
            uint8_t* sy = scaled.data();
            uint8_t* su = sy + size_t(tw) * th;
            uint8_t* sv = su + size_t(tcw) * tch;
            libyuv::I420Scale(y, w, u, cw, v, cw, w, h, sy, tw, su, tcw, sv, tcw, tw, th,
                              libyuv::kFilterBilinear);
            libyuv::I420ToARGB(sy, tw, su, tcw, sv, tcw, image.bits(), image.bytesPerLine(), tw, th);
        }
        // size() still counts device pixels after this, so the comparison with target on the next
        // paint holds.
        image.setDevicePixelRatio(dpr);
        m_image = image;
        m_imageSerial = serial;
    }
    // Back to widget units for centring: 800x450 at ratio 2 is 400x225, drawn at y = 37.5 in a
    // widget 300 high.
    const QSizeF logical = QSizeF(m_image.size()) / dpr;
    const QPointF topLeft((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0);
    painter.drawImage(topLeft, m_image);
}
