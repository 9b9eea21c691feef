#include "ToolBarHolder.h"

#include "ToolBar.h"

ToolBarHolder *ToolBarHolder::instance()
{
    static ToolBarHolder holder;
    return &holder;
}

QRect ToolBarHolder::popupRect(const int &y, const QSize &size, const int &align) const
{
    return m_toolBar->popupRect(y, size, align);
}

QRect ToolBarHolder::toolBarGeometry() const
{
    return m_toolBar->geometry();
}
