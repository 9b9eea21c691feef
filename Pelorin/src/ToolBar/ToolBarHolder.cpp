/*
 * Keeps the one shared pointer to the current toolbar, without owning it, and passes geometry
 * questions on to that toolbar.
 */
#include "ToolBarHolder.h"

#include "ToolBar.h"
#include "ToolWindowPlacement.h"

ToolBarHolder *ToolBarHolder::instance()
{
    static ToolBarHolder holder;
    return &holder;
}

void ToolBarHolder::setToolBar(ToolBar *toolBar)
{
    m_toolBar = toolBar;
    // The callback reads the holder when called, so after clear() it yields an empty rectangle,
    // not a stale toolbar's.
    ToolWindowPlacement::setToolBarGeometry([] {
        const ToolBar *bar = ToolBarHolder::instance()->toolBar();
        return bar ? bar->frameGeometry() : QRect();
    });
}

QRect ToolBarHolder::popupRect(const int &y, const QSize &size, const int &align) const
{
    return m_toolBar->popupRect(y, size, align);
}

QRect ToolBarHolder::toolBarGeometry() const
{
    return m_toolBar->geometry();
}
