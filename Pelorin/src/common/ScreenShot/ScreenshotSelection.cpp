/*
 * Keeps the selection as two free points, start and end, and derives the ordered edges from them.
 * Callers set the start point first and the end point second, since only the latter updates the
 * edges. The hit tests share one margin, so the widget can ask isInside, then isNearBorder, then
 * hitTest.
 */
#include "ScreenshotSelection.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int Margin = 8;

bool inCorner(int x, int y, int cx, int cy)
{
    // The square is 16 pixels wide: for a corner at 100 it covers 92 to 107.
    return x >= cx - Margin && x <= cx + Margin - 1 && y >= cy - Margin && y <= cy + Margin - 1;
}
} // namespace

void ScreenshotSelection::setStartPoint(int x, int y)
{
    m_start = QPoint(x, y);
}

void ScreenshotSelection::setEndPoint(int x, int y)
{
    m_end = QPoint(x, y);
    normalise();
}

void ScreenshotSelection::normalise()
{
    // Dragging up or left puts the end before the start: 300 and 100 still give left 100 and right
    // 300.
    m_left = std::min(m_start.x(), m_end.x());
    m_right = std::max(m_start.x(), m_end.x());
    m_top = std::min(m_start.y(), m_end.y());
    m_bottom = std::max(m_start.y(), m_end.y());
    m_rect = QRect(QPoint(m_left, m_top), QPoint(m_right, m_bottom));
}

void ScreenshotSelection::moveBy(int dx, int dy)
{
    int left = m_left + dx;
    int right = m_right;
    if (left < 0)
        left = 0;
    else
        right = m_right + dx;

    int top = m_top + dy;
    int bottom = m_bottom;
    if (top < 0)
        top = 0;
    else
        bottom = m_bottom + dy;

    if (right > m_maxX) {
        left -= dx;
        right = m_maxX;
    }
    if (bottom > m_maxY) {
        top -= dy;
        bottom = m_maxY;
    }
    // Start and end become the top-left and bottom-right corners, whichever way the rectangle was
    // drawn.
    m_start = QPoint(left, top);
    setEndPoint(right, bottom);
}

bool ScreenshotSelection::isInside(int x, int y) const
{
    // Strict comparisons leave the band itself to isNearBorder: with left at 100, x = 108 is
    // border and 109 may be inside. A selection less than 18 wide or high has no inside.
    return m_left + Margin < x && x < m_right - Margin && m_top + Margin < y && y < m_bottom - Margin;
}

bool ScreenshotSelection::isNearBorder(int x, int y) const
{
    const bool inOuter = m_left - Margin <= x && x <= m_right + Margin && m_top - Margin <= y && y <= m_bottom + Margin;
    const bool onBand = x <= m_left + Margin || x >= m_right - Margin || y <= m_top + Margin || y >= m_bottom - Margin;
    return inOuter && onBand;
}

int ScreenshotSelection::hitTest(int x, int y) const
{
    // Corners come first, because their points lie within the margin of an edge as well. The last
    // return is a fallback, so the answer means something only after isNearBorder said yes.
    if (inCorner(x, y, m_right, m_top))
        return TopRight;
    if (inCorner(x, y, m_right, m_bottom))
        return BottomRight;
    if (inCorner(x, y, m_left, m_top))
        return TopLeft;
    if (inCorner(x, y, m_left, m_bottom))
        return BottomLeft;
    if (std::abs(x - m_left) <= Margin)
        return LeftEdge;
    if (std::abs(y - m_top) <= Margin)
        return TopEdge;
    if (std::abs(x - m_right) <= Margin)
        return RightEdge;
    return BottomEdge;
}

int ScreenshotSelection::toolBarPlacement() const
{
    // With m_maxY at 1079 a bottom of 1039 still leaves the 40 pixels needed below, 1040 does not.
    // Then a top of 29 gives Inside and 30 gives Above.
    if (m_maxY >= m_bottom + 40)
        return Below;
    if (m_top < 30)
        return Inside;
    return Above;
}
