#pragma once

#include <QPoint>
#include <QRect>

// Geometry of the rectangle being selected on the screen: the two corners the
// user defines, kept normalised, with the eight handle points and the bounds
// of the screen.
class ScreenshotSelection
{
public:
    // Parts of the border under a point.
    enum HitCode {
        RightEdge = 0,
        LeftEdge = 1,
        BottomEdge = 2,
        TopEdge = 3,
        BottomRight = 4,
        TopRight = 5,
        BottomLeft = 6,
        TopLeft = 7,
    };
    // Where the tool bar goes.
    enum Placement { Above = 3, Below = 2, Inside = 8 };

    void setStartPoint(int x, int y);
    void setEndPoint(int x, int y);
    void moveBy(int dx, int dy);

    bool isInside(int x, int y) const;
    bool isNearBorder(int x, int y) const;
    int hitTest(int x, int y) const;
    int toolBarPlacement() const;

    void setMaxX(int x) { m_maxX = x; }
    void setMaxY(int y) { m_maxY = y; }
    int maxX() const { return m_maxX; }
    int maxY() const { return m_maxY; }

    QPoint startPoint() const { return m_start; }
    QPoint endPoint() const { return m_end; }
    QRect rect() const { return m_rect; }
    int left() const { return m_left; }
    int top() const { return m_top; }
    int right() const { return m_right; }
    int bottom() const { return m_bottom; }
    int width() const { return m_right - m_left; }
    int height() const { return m_bottom - m_top; }

    QPoint topLeft() const { return { m_left, m_top }; }
    QPoint topMiddle() const { return { (m_left + m_right) / 2, m_top }; }
    QPoint topRight() const { return { m_right, m_top }; }
    QPoint leftMiddle() const { return { m_left, (m_top + m_bottom) / 2 }; }
    QPoint rightMiddle() const { return { m_right, (m_top + m_bottom) / 2 }; }
    QPoint bottomLeft() const { return { m_left, m_bottom }; }
    QPoint bottomMiddle() const { return { (m_left + m_right) / 2, m_bottom }; }
    QPoint bottomRight() const { return { m_right, m_bottom }; }

private:
    void normalise();

    QPoint m_start;
    QPoint m_end;
    int m_left = 0;
    int m_top = 0;
    int m_right = 0;
    int m_bottom = 0;
    QRect m_rect;
    int m_maxX = 0;
    int m_maxY = 0;
};
