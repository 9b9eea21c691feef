/*
 * Shows one picture file fitted into a grey panel, with zoom, offset and rotation on top. Input
 * handlers change those values and call update(); changes of zoom, size or path also set
 * m_imageDirty, which makes the next paintEvent decode the file again. The zoom shown is m_scale
 * times m_pinchFactor, and its limits are enforced when painting, not when the values change. The
 * zoom signals tell the owner when a limit is reached or left.
 */
#include "KvImageWidget.h"

#include <QDebug>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPanGesture>
#include <QPinchGesture>
#include <QScreen>

KvImageWidget::KvImageWidget(QWidget* parent) : QWidget(parent)
{
    // Whole numbers only: a screen ratio of 1.5 counts as 1.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_pixelRatio = qMax(1, int(screen->devicePixelRatio()));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);
    grabGesture(Qt::SwipeGesture);
}

KvImageWidget::~KvImageWidget() = default;

void KvImageWidget::setImagepath(const QString& path)
{
    // Both images go, otherwise the previous picture would still be drawn if the new file cannot
    // be read. Zoom, offset and rotation stay; reset() clears those.
    m_image = QImage();
    m_lastGoodImage = QImage();
    m_imagePath = path;
    m_imageDirty = true;
    update();
    qDebug() << "setImagepat =============" << path;
}

// Schedules neither a decode nor a repaint, so it is normally followed by setImagepath.
void KvImageWidget::reset()
{
    m_dragButton = Qt::LeftButton;
    m_offset = QPointF(0, 0);
    m_dragging = false;
    m_scale = 1.0;
    m_pinchFactor = 1.0;
    m_rotation = 0;
    m_zoomStep = 0.4;
}

void KvImageWidget::emitZoomBounds()
{
    if (m_scale >= m_maxScale)
        emit zoomMax();
    else if (m_scale <= 1.0)
        emit zoomMin();
}

// The result may lie outside the limits until the next paint brings it back, and the limit signals
// are sent from the raw value.
void KvImageWidget::scaleBy(double factor)
{
    m_scale *= factor;
    m_imageDirty = true;
    update();
    emitZoomBounds();
}

void KvImageWidget::zoomIn()
{
    // After reset() the factor is 1.4, so the scale runs 1.4, 1.96, 2.74, 3.84, 5.38: the fifth
    // step emits zoomMax and is painted at 5.0.
    scaleBy(float(1.0 + m_zoomStep));
}

void KvImageWidget::zoomOut()
{
    scaleBy(0.7f);
}

void KvImageWidget::zoom(float factor)
{
    scaleBy(factor);
}

void KvImageWidget::translate(QPointF delta)
{
    m_offset += delta;
    update();
}

void KvImageWidget::rotate()
{
    // The painter does the turning, so no new decode is needed. 270 goes on to 0.
    m_rotation = (m_rotation + 90) % 360;
    update();
}

bool KvImageWidget::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture)
        return gestureEvent(static_cast<QGestureEvent*>(event));
    return QWidget::event(event);
}

bool KvImageWidget::gestureEvent(QGestureEvent* event)
{
    if (auto* pan = static_cast<QPanGesture*>(event->gesture(Qt::PanGesture))) {
        const bool moving = pan->state() == Qt::GestureStarted || pan->state() == Qt::GestureUpdated;
        setCursor(moving ? Qt::SizeAllCursor : Qt::ArrowCursor);
        m_offset += pan->delta();
        update();
    }
    if (auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture))) {
        if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) {
            // The total factor counts from the start of the gesture, so it replaces the old value.
            // It is kept apart from m_scale until the gesture ends: scale 2 with pinch 1.5 is
            // shown at 3, then becomes scale 3 with pinch 1.
            m_pinchFactor = pinch->totalScaleFactor();
            // Sent before the limit signals, so that a limit reached now has the last word.
            emit zoomNormal();
            if (m_scale * m_pinchFactor >= m_maxScale)
                emit zoomMax();
            else if (m_scale * m_pinchFactor <= m_minScale)
                emit zoomMin();
        }
        if (pinch->state() == Qt::GestureFinished) {
            m_scale *= m_pinchFactor;
            m_pinchFactor = 1.0;
        }
        m_imageDirty = true;
        update();
    }
    return true;
}

void KvImageWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == m_dragButton) {
        m_dragging = true;
        m_lastMousePos = event->pos();
        setCursor(Qt::OpenHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void KvImageWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        m_offset += QPointF(event->pos() - m_lastMousePos);
        update();
    }
    // Updated on each move, so the next difference covers only the latest step.
    m_lastMousePos = event->pos();
    QWidget::mouseMoveEvent(event);
}

void KvImageWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == m_dragButton) {
        m_dragging = false;
        setCursor(Qt::ArrowCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

void KvImageWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit zoomNormal();
    // The paint has brought an overshoot back to exactly the maximum, so this test holds at the
    // largest zoom and the double click returns to the fitted view.
    if (m_scale >= m_maxScale) {
        m_scale = 1.0;
        m_pinchFactor = 1.0;
        m_offset = QPointF(0, 0);
        emit zoomMin();
        m_imageDirty = true;
        update();
    } else {
        zoomIn();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void KvImageWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus: zoomIn(); break;
    case Qt::Key_Minus: zoomOut(); break;
    case Qt::Key_Left: m_offset.rx() -= 5; update(); break;
    case Qt::Key_Right: m_offset.rx() += 5; update(); break;
    case Qt::Key_Up: m_offset.ry() -= 5; update(); break;
    case Qt::Key_Down: m_offset.ry() += 5; update(); break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

QRect KvImageWidget::panelRect() const
{
    return rect().adjusted(0, 0, 0, -BottomStrip);
}

void KvImageWidget::decode()
{
    QImageReader reader(m_imagePath);
    reader.setQuality(100);
    // For a panel of 800x600, scale 2 and pixel ratio 1 the box is 1600x1200, and a 4000x3000 file
    // is decoded at just that size. Pixel ratio 2 doubles the pixels but not the size on screen.
    const double zoom = m_pinchFactor * m_scale * m_pixelRatio;
    const QSize panel = panelRect().size();
    const QSize box(int(panel.width() * zoom), int(panel.height() * zoom));
    const QSize full = reader.size();
    // If the format does not tell its size beforehand, the picture is decoded unscaled.
    if (full.isValid() && !box.isEmpty())
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
    if (reader.canRead()) {
        m_image = reader.read();
        m_image.setDevicePixelRatio(m_pixelRatio);
        if (!m_image.isNull())
            m_lastGoodImage = m_image;
    } else {
        qWarning() << "imagereader   Last Error : " << reader.errorString();
        m_image = QImage();
    }
    // Cleared after a failure too, so an unreadable file is not tried again on each paint.
    m_imageDirty = false;
}

void KvImageWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Limits come before decoding, so no picture is decoded larger than allowed. The pinch factor
    // becomes 1.0, which leaves the product at the limit.
    if (m_scale * m_pinchFactor >= m_maxScale) {
        m_scale = m_maxScale;
        m_pinchFactor = m_minScale;
    } else if (m_scale * m_pinchFactor <= m_minScale) {
        m_scale = m_minScale;
        m_pinchFactor = m_minScale;
    }
    if (m_imageDirty)
        decode();

    const QRect panel = panelRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#EAEAEA"));
    painter.drawRect(panel);

    // If a later decode of the same file fails, its last good image is shown instead.
    const QImage& shown = m_image.isNull() ? m_lastGoodImage : m_image;
    if (shown.isNull())
        return;
    // The picture fits and is centred in the grey panel, not in the strip
    // below it, so it never hangs over the window's bottom edge.
    painter.setClipRect(panel);
    // The origin goes to the panel's centre, then by the offset, then turns, and last steps back
    // half the picture. With the offset ahead of the rotation, a drag follows the pointer at any
    // angle.
    painter.translate(panel.width() / 2.0, panel.height() / 2.0);
    painter.translate(m_offset);
    painter.rotate(m_rotation);
    painter.translate(-(shown.width() / m_pixelRatio) / 2.0, -(shown.height() / m_pixelRatio) / 2.0);
    painter.drawImage(0, 0, shown);
}

void KvImageWidget::resizeEvent(QResizeEvent* event)
{
    // The picture is fitted to the panel, so a new size needs a new decode.
    m_imageDirty = true;
    update();
    QWidget::resizeEvent(event);
}
