#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

class QGestureEvent;

// A view of one picture file that can be zoomed, rotated and dragged with the
// mouse, the keyboard and touch gestures. The picture is decoded at the size
// it is shown at, again whenever the zoom or the widget size changes.
class KvImageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvImageWidget(QWidget* parent = nullptr);
    ~KvImageWidget() override;

    void setImagepath(const QString& path);
    void reset();

    double scale() const { return m_scale; }
    double pinchFactor() const { return m_pinchFactor; }
    int rotation() const { return m_rotation; }
    QPointF offset() const { return m_offset; }
    double zoomStep() const { return m_zoomStep; }
    double maximumScale() const { return m_maxScale; }
    double minimumScale() const { return m_minScale; }
    QString imagePath() const { return m_imagePath; }
    // The picture decoded for the current zoom and size (null before a paint).
    QImage image() const { return m_image; }
    QImage lastGoodImage() const { return m_lastGoodImage; }

signals:
    void zoomMax();
    void zoomMin();
    void zoomNormal();

public slots:
    void zoomIn();
    void zoomOut();
    void zoom(float scale);
    void translate(QPointF delta);
    void rotate();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scaleBy(double factor);
    void emitZoomBounds();
    bool gestureEvent(QGestureEvent* event);
    void decode();
    // The grey panel the picture is shown in: the widget less a strip at the bottom.
    QRect panelRect() const;
    static constexpr int BottomStrip = 20;

    QPointF m_offset;
    double m_scale = 1.0;
    double m_pinchFactor = 1.0;
    Qt::MouseButton m_dragButton = Qt::LeftButton;
    bool m_dragging = false;
    double m_zoomStep = 0.2;
    QPoint m_lastMousePos;
    double m_maxScale = 5.0;
    double m_minScale = 1.0;
    int m_rotation = 0;
    bool m_imageDirty = false;
    QImage m_image;
    QString m_imagePath;
    QImage m_lastGoodImage;
    int m_pixelRatio = 1;
};
