#pragma once

#include <QCursor>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;
class QEvent;
class NcFramelessHelperPrivate;

// Where a point lies relative to the border of a window's frame.
struct CursorEdgeState
{
    bool onEdges = false;
    bool onLeftEdge = false;
    bool onRightEdge = false;
    bool onTopEdge = false;
    bool onBottomEdge = false;
    bool onTopLeftEdge = false;
    bool onBottomLeftEdge = false;
    bool onTopRightEdge = false;
    bool onBottomRightEdge = false;

    // Width in pixels within which a point counts as on an edge.
    static const int borderWidth;

    void recalculate(const QPoint &globalPos, const QRect &frameRect);
    void reset();
};

// Moving and resizing for windows without a system frame. The helper only
// watches the mouse events of its attached widgets; it never consumes them.
class NcFramelessHelper : public QObject
{
    Q_OBJECT
public:
    explicit NcFramelessHelper(QObject *parent = nullptr);
    ~NcFramelessHelper() override;

    void attachWidget(QWidget *widget);
    void detachWidget(QWidget *widget);

    void setMovable(bool movable);
    void setResizable(bool resizable);
    bool isMovable() const;
    bool isResizable() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NcFramelessHelperPrivate *d;
};
