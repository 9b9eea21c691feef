#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QPixmap>

class KvCoreGraphicsScene;
class KvGraphicsScene;

// The view of the annotation: it covers what it is laid over, paints a
// back colour (or a picture of the screen where no compositing manager makes
// windows translucent) under the strokes, and hands mouse, tablet and touch
// strokes to its scene's input object in the pen and eraser modes.
class KvGraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    enum Stylus { Pen = 0, Eraser = 1, Select = 3 };

    explicit KvGraphicsView(QWidget* parent = nullptr);
    ~KvGraphicsView() override;

    KvCoreGraphicsScene* kvScene() const;
    KvGraphicsScene* graphicsScene() const { return m_scene; }

    void setStylus(int stylus);
    int stylus() const { return m_stylus; }
    void setBackColor(const QColor& color);
    QColor backColor() const { return m_backColor; }
    void setIsBackColor(bool on);
    // Painted under the back colour; empty for none.
    void setBackPicture(const QPixmap& picture);
    // Kept for the callers; strokes of other sources and redo are always on.
    void setIsCanRemote(bool on) { m_canRemote = on; }
    void setIsCanRedo(bool on) { m_canRedo = on; }

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    bool drawing() const { return m_stylus == Pen || m_stylus == Eraser; }
    void press(const QPoint& viewPos);
    void move(const QPoint& viewPos);
    void release();

    KvGraphicsScene* m_scene;
    int m_stylus = Select;
    QColor m_backColor = QColor(0, 0, 0, 0);
    bool m_isBackColor = false;
    QPixmap m_backPicture;
    bool m_canRemote = false;
    bool m_canRedo = false;
    bool m_pressed = false;
};
