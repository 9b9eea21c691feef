/*
 * Paints a backdrop and turns mouse, tablet and touch events into strokes. All three kinds of
 * event end in press(), move() and release(), which map viewport points to scene points and pass
 * them to the scene's input object. m_pressed ties the three together: press() sets it once a
 * stroke may start, and without it move() and release() reach no input object.
 */
#include "KvGraphicsView.h"

#include "KvGraphicsScene.h"
#include "KvObjectCore.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QTouchEvent>

KvGraphicsView::KvGraphicsView(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new KvGraphicsScene(this))
{
    setScene(m_scene);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setCacheMode(QGraphicsView::CacheNone);
    // The scene rectangle starts at (0, 0) and follows the viewport's size, so with this alignment
    // and no transform a scene point and its viewport point have the same coordinates.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TabletTracking);
}

KvGraphicsView::~KvGraphicsView()
{
    // The scene is also a child of the view. Deleting it here ends it while the view is still
    // whole and takes it off the child list, so QObject does not delete it again.
    setScene(nullptr);
    delete m_scene;
}

KvCoreGraphicsScene* KvGraphicsView::kvScene() const
{
    return m_scene;
}

void KvGraphicsView::setStylus(int stylus)
{
    // An open stroke ends before the mode changes: once the mode is Select, viewportEvent() no
    // longer passes a touch end on to release().
    if (m_pressed)
        release();
    m_stylus = stylus;
    viewport()->setCursor(stylus == Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

void KvGraphicsView::setBackColor(const QColor& color)
{
    m_backColor = color;
    resetCachedContent();
    viewport()->update();
}

void KvGraphicsView::setIsBackColor(bool on)
{
    m_isBackColor = on;
    viewport()->update();
}

void KvGraphicsView::setBackPicture(const QPixmap& picture)
{
    m_backPicture = picture;
    viewport()->update();
}

void KvGraphicsView::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->save();
    // Source mode writes the transparent pixels themselves; drawing them with SourceOver would
    // leave the old contents in place.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(rect, Qt::transparent);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The source rectangle counts the picture's own pixels: at a ratio of 2, a rect at (10, 10) of
    // 100x50 reads 200x100 pixels from (20, 20).
    if (!m_backPicture.isNull())
        painter->drawPixmap(rect, m_backPicture, QRectF(rect.topLeft() * m_backPicture.devicePixelRatioF(),
                                                       rect.size() * m_backPicture.devicePixelRatioF()));
    if (m_isBackColor)
        painter->fillRect(rect, m_backColor);
    painter->restore();
}

void KvGraphicsView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    m_scene->setSceneRect(QRectF(QPointF(0, 0), viewport()->size()));
}

void KvGraphicsView::press(const QPoint& viewPos)
{
    KvObjectCore* input = m_scene->inputObject();
    if (!drawing() || !input)
        return;
    m_pressed = true;
    input->beginStroke(m_stylus, mapToScene(viewPos));
}

void KvGraphicsView::move(const QPoint& viewPos)
{
    if (m_pressed && m_scene->inputObject())
        m_scene->inputObject()->extendStroke(mapToScene(viewPos));
}

void KvGraphicsView::release()
{
    if (m_pressed && m_scene->inputObject())
        m_scene->inputObject()->endStroke();
    // Reset even when the input object has gone, so that later moves are not taken for part of a
    // stroke.
    m_pressed = false;
}

void KvGraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && drawing()) {
        press(event->pos());
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void KvGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed) {
        move(event->pos());
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void KvGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && event->button() == Qt::LeftButton) {
        release();
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void KvGraphicsView::tabletEvent(QTabletEvent* event)
{
    const QPoint at = event->pos();  // viewport coordinates, as the mouse events
    switch (event->type()) {
    case QEvent::TabletPress:
        press(at);
        break;
    case QEvent::TabletMove:
        move(at);
        break;
    case QEvent::TabletRelease:
        release();
        break;
    default:
        break;
    }
    event->accept();  // no synthesized mouse events on top
}

bool KvGraphicsView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // Outside the drawing modes the event goes on to the base class. In them it is accepted,
        // and accepting TouchBegin is what makes Qt send the updates and the end that follow.
        if (!drawing() || touch->touchPoints().isEmpty())
            break;
        const QPoint at = touch->touchPoints().first().pos().toPoint();  // one finger draws
        if (event->type() == QEvent::TouchBegin)
            press(at);
        else if (event->type() == QEvent::TouchUpdate)
            move(at);
        else
            release();
        event->accept();
        return true;
    }
    default:
        break;
    }
    return QGraphicsView::viewportEvent(event);
}
