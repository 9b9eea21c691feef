/*
 * Lets attached windows be dragged and resized by the mouse after their system frame is removed.
 * attachWidget creates one FramelessWidgetData per widget, which changes the window flags, and
 * installs the helper as event filter; eventFilter then passes mouse and hover events to that
 * object. A press records the edges and the grab point, later moves resize or move the window from
 * them, and a release clears the edges. The movable and resizable switches live in the shared
 * private object, so they apply to all attached widgets at once.
 */
#include "NcFramelessHelper.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QWidget>

const int CursorEdgeState::borderWidth = 10;

// Both bounds of each edge strip are inclusive. For a frame at (0, 0) of 200x100, x from 0 to 10
// is left and x from 190 to 200 is right, so the point (5, 95) is on the left and bottom edges and
// therefore on the bottom-left corner. A corner leaves its two single-edge flags set, so callers
// must test corners first.
void CursorEdgeState::recalculate(const QPoint &p, const QRect &frame)
{
    const int x = p.x();
    const int y = p.y();
    const int x0 = frame.x();
    const int y0 = frame.y();
    const int w = frame.width();
    const int h = frame.height();
    const int b = borderWidth;

    onLeftEdge = x >= x0 && x <= x0 + b;
    onRightEdge = x >= x0 + w - b && x <= x0 + w;
    onTopEdge = y >= y0 && y <= y0 + b;
    onBottomEdge = y >= y0 + h - b && y <= y0 + h;

    onTopLeftEdge = onTopEdge && onLeftEdge;
    onBottomLeftEdge = onBottomEdge && onLeftEdge;
    onTopRightEdge = onTopEdge && onRightEdge;
    onBottomRightEdge = onBottomEdge && onRightEdge;

    onEdges = onLeftEdge || onRightEdge || onTopEdge || onBottomEdge;
}

void CursorEdgeState::reset()
{
    *this = CursorEdgeState();
}

class NcFramelessHelperPrivate;

// The state of one attached widget: what to put back on detaching, and the drag in progress.
class FramelessWidgetData
{
public:
    FramelessWidgetData(NcFramelessHelperPrivate *d, QWidget *widget);

    void handleEvent(QEvent *event);
    void restore();

    // Not owned; read on each event so that changed switches take effect at once.
    NcFramelessHelperPrivate *d;
    bool leftButtonPressed = false;
    QWidget *widget;
    // Distance from the frame's top-left corner to the point where the button went down.
    QPoint dragPos;
    // Fixed at the press, so a resize keeps hold of the same edge however the pointer moves.
    // moveEdges serves the cursor shape alone.
    CursorEdgeState pressedEdges;
    CursorEdgeState moveEdges;
    // True while a resize cursor set here is in place and has to be undone.
    bool cursorChanged = false;
    Qt::WindowFlags oldFlags;
    QCursor cursor;

private:
    void moveWidget(const QPoint &globalPos);
    void resizeWidget(const QPoint &globalPos);
    void updateCursorShape(const QPoint &globalPos);
};

class NcFramelessHelperPrivate
{
public:
    QHash<QWidget *, FramelessWidgetData *> widgets;
    bool movable = true;
    bool resizable = true;
    QCursor cursor;
};

FramelessWidgetData::FramelessWidgetData(NcFramelessHelperPrivate *priv, QWidget *w)
    : d(priv), widget(w), oldFlags(w->windowFlags()), cursor(priv->cursor)
{
    // setWindowFlags hides the widget, so its visibility is remembered here and applied again at
    // the end.
    const bool visible = widget->isVisible();
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // change over an edge.
    widget->setAttribute(Qt::WA_MouseTracking, true);
    widget->setWindowFlags(oldFlags | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint);
    widget->setAttribute(Qt::WA_Hover, true);
    widget->setVisible(visible);
}

// Puts back the window flags saved on attaching; these too hide the widget, hence the same
// visibility handling as in the constructor.
void FramelessWidgetData::restore()
{
    const bool visible = widget->isVisible();
    widget->setAttribute(Qt::WA_MouseTracking, false);
    widget->setWindowFlags(oldFlags);
    widget->setAttribute(Qt::WA_Hover, false);
    widget->setVisible(visible);
}

void FramelessWidgetData::handleEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return;
        leftButtonPressed = true;
        const QRect frame = widget->frameGeometry();
        pressedEdges.recalculate(e->globalPos(), frame);
        // With the frame at (100, 100) and a press at (130, 120) this is (30, 20); moving the
        // pointer to (230, 170) then puts the window at (200, 150).
        dragPos = e->globalPos() - frame.topLeft();
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return;
        leftButtonPressed = false;
        pressedEdges.reset();
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (leftButtonPressed) {
            // A press on an edge resizes. With resizing switched off, the same press moves the
            // window instead.
            if (d->resizable && pressedEdges.onEdges)
                resizeWidget(e->globalPos());
            else if (d->movable)
                moveWidget(e->globalPos());
        } else if (d->resizable) {
            updateCursorShape(e->globalPos());
        }
        break;
    }
    case QEvent::Leave:
        // During a drag the pointer may run ahead of the window, so the cursor is kept until the
        // button is up.
        if (!leftButtonPressed)
            widget->unsetCursor();
        break;
    case QEvent::HoverMove:
        if (d->resizable) {
            auto *e = static_cast<QHoverEvent *>(event);
            // Hover positions are relative to the widget, while the edge test works in global
            // coordinates.
            updateCursorShape(widget->mapToGlobal(e->pos()));
        }
        break;
    default:
        break;
    }
}

void FramelessWidgetData::moveWidget(const QPoint &globalPos)
{
    widget->move(globalPos - dragPos);
}

void FramelessWidgetData::resizeWidget(const QPoint &p)
{
    const QRect old = widget->frameGeometry();
    int left = old.left();
    int top = old.top();
    int right = old.right();
    int bottom = old.bottom();
    const int minWidth = widget->minimumWidth();
    const int minHeight = widget->minimumHeight();

    // Corners come first because a corner also has its single-edge flags set, and the plain left
    // or right branch would then ignore the vertical movement.
    if (pressedEdges.onTopLeftEdge) {
        left = p.x();
        top = p.y();
    } else if (pressedEdges.onBottomLeftEdge) {
        left = p.x();
        bottom = p.y();
    } else if (pressedEdges.onTopRightEdge) {
        right = p.x();
        top = p.y();
    } else if (pressedEdges.onBottomRightEdge) {
        right = p.x();
        bottom = p.y();
    } else if (pressedEdges.onLeftEdge) {
        left = p.x();
    } else if (pressedEdges.onRightEdge) {
        right = p.x();
    } else if (pressedEdges.onTopEdge) {
        top = p.y();
    } else if (pressedEdges.onBottomEdge) {
        bottom = p.y();
    }

    QRect rect(QPoint(left, top), QPoint(right, bottom));
    // Dragging an edge past the opposite one gives an invalid rectangle; the window keeps its
    // size.
    if (!rect.isValid())
        return;

    // Going below the minimum cancels this step in that direction instead of stopping at the
    // minimum. With the window at x 0 to 199 and a minimum of 100, pulling the left edge to 150
    // would leave 50, so the left edge returns to 0. An unchanged left side means the right edge
    // was being dragged. Height is handled separately, so it can still change.
    if (rect.width() < minWidth) {
        if (left == old.left())
            rect.setRight(old.right());
        else
            rect.setLeft(old.left());
    }
    if (rect.height() < minHeight) {
        if (top == old.top())
            rect.setBottom(old.bottom());
        else
            rect.setTop(old.top());
    }
    widget->setGeometry(rect);
}

void FramelessWidgetData::updateCursorShape(const QPoint &p)
{
    // A maximised or full-screen window shows no resize cursors.
    if (widget->isFullScreen() || widget->isMaximized()) {
        if (cursorChanged)
            widget->unsetCursor();
        return;
    }

    moveEdges.recalculate(p, widget->frameGeometry());
    if (moveEdges.onTopLeftEdge || moveEdges.onBottomRightEdge) {
        widget->setCursor(Qt::SizeFDiagCursor);
        cursorChanged = true;
    } else if (moveEdges.onTopRightEdge || moveEdges.onBottomLeftEdge) {
        widget->setCursor(Qt::SizeBDiagCursor);
        cursorChanged = true;
    } else if (moveEdges.onLeftEdge || moveEdges.onRightEdge) {
        widget->setCursor(Qt::SizeHorCursor);
        cursorChanged = true;
    } else if (moveEdges.onTopEdge || moveEdges.onBottomEdge) {
        widget->setCursor(Qt::SizeVerCursor);
        cursorChanged = true;
    } else {
        if (cursorChanged) {
            widget->unsetCursor();
            cursorChanged = false;
        }
        // Away from the edges the widget shows the cursor copied from the helper when it was
        // attached.
        widget->setCursor(cursor);
    }
}

NcFramelessHelper::NcFramelessHelper(QObject *parent)
    : QObject(parent), d(new NcFramelessHelperPrivate)
{
}

NcFramelessHelper::~NcFramelessHelper()
{
    // Widgets still attached outlive the helper here, so they get their flags back first.
    for (FramelessWidgetData *data : qAsConst(d->widgets)) {
        data->restore();
        delete data;
    }
    delete d;
}

void NcFramelessHelper::attachWidget(QWidget *widget)
{
    if (!widget)
        return;
    // Attaching twice only refreshes the stored cursor; a second data object would save the
    // already frameless flags as the original ones.
    if (FramelessWidgetData *data = d->widgets.value(widget)) {
        data->cursor = d->cursor;
        return;
    }
    auto *data = new FramelessWidgetData(d, widget);
    d->widgets.insert(widget, data);
    widget->installEventFilter(this);
    // A window deleted without detaching must not leave a dangling entry that
    // the destructor would restore.
    connect(widget, &QObject::destroyed, this, [this](QObject *obj) {
        // By now the widget part of the object is destroyed, so the pointer serves purely as a key
        // and restore() is not called.
        delete d->widgets.take(static_cast<QWidget *>(obj));
    });
}

void NcFramelessHelper::detachWidget(QWidget *widget)
{
    // A null or unattached widget finds no entry and returns before the pointer is used.
    FramelessWidgetData *data = d->widgets.take(widget);
    if (!data)
        return;
    widget->removeEventFilter(this);
    disconnect(widget, &QObject::destroyed, this, nullptr);
    data->restore();
    delete data;
}

void NcFramelessHelper::setMovable(bool movable)
{
    d->movable = movable;
}

void NcFramelessHelper::setResizable(bool resizable)
{
    d->resizable = resizable;
}

bool NcFramelessHelper::isMovable() const
{
    return d->movable;
}

bool NcFramelessHelper::isResizable() const
{
    return d->resizable;
}

bool NcFramelessHelper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove:
        // Passes the event on, and the false below lets the widget handle it as usual.
        if (FramelessWidgetData *data = d->widgets.value(static_cast<QWidget *>(watched)))
            data->handleEvent(event);
        break;
    default:
        break;
    }
    return false;
}
