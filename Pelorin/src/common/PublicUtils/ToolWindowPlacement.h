#pragma once

#include <QRect>

#include <functional>

class QWidget;

// Where a lesson's tool windows open: on the screen of the floating toolbar,
// never under it (the toolbar stays on top and would hide part of them).
// The toolbar tells its geometry; the tools below it in the layers only ask.
namespace ToolWindowPlacement {

// Set by the toolbar of the lesson; an empty function when there is none.
void setToolBarGeometry(std::function<QRect()> geometry);
// The toolbar's geometry, or an empty rectangle without a toolbar.
QRect toolBarGeometry();

// A rectangle of size centred on area, moved to the left of toolBar (20 px
// apart) when it would lie under it, and kept inside area.
QRect centredAwayFrom(const QSize &size, const QRect &area, const QRect &toolBar);

// Moves window to the centre of the toolbar's screen (the primary screen
// without a toolbar), off the toolbar.
void centreOnToolBarScreen(QWidget *window);

// Moves a top-level dialog so that its centre is the centre of parent's
// window on the screen (global coordinates).
void centreOnParent(QWidget *dialog, const QWidget *parent);

} // namespace ToolWindowPlacement
