#pragma once

#include <QRect>
#include <QSize>

class ToolBar;

// The current lesson's toolbar, for the buttons, the tools and the dispatch.
// main sets it before the toolbar is initialised and clears it before the
// next lesson; nothing reads it outside a lesson.
class ToolBarHolder
{
public:
    static ToolBarHolder *instance();

    // Also tells the tools where the toolbar is (ToolWindowPlacement).
    void setToolBar(ToolBar *toolBar);
    void clear() { m_toolBar = nullptr; }
    ToolBar *toolBar() const { return m_toolBar; }

    // Both assume a toolbar is set.
    QRect popupRect(const int &y, const QSize &size, const int &align) const;
    QRect toolBarGeometry() const;

private:
    ToolBarHolder() = default;
    ToolBar *m_toolBar = nullptr;
};
