/*
 * Works out where tool windows and dialogs open. The toolbar's geometry comes from a stored
 * function that is asked anew for each placement, so a moved toolbar is taken into account.
 * centredAwayFrom only computes a rectangle; the two centreOn functions move the widgets.
 */
#include "ToolWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

std::function<QRect()> &provider()
{
    static std::function<QRect()> geometry;
    return geometry;
}

} // namespace

namespace ToolWindowPlacement {

void setToolBarGeometry(std::function<QRect()> geometry)
{
    provider() = std::move(geometry);
}

QRect toolBarGeometry()
{
    return provider() ? provider()() : QRect();
}

QRect centredAwayFrom(const QSize &size, const QRect &area, const QRect &toolBar)
{
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(area.center());
    if (toolBar.isValid() && rect.intersects(toolBar)) {
        // Left is tried first. With area.left() 0, toolBar.left() 1000 and a width of 900, 980 is
        // enough and the right edge goes to 980. If neither side has room, the rectangle stays
        // centred and overlaps the toolbar.
        if (toolBar.left() - 20 - area.left() >= size.width())
            rect.moveRight(toolBar.left() - 20);
        else if (area.right() - toolBar.right() - 20 >= size.width())
            rect.moveLeft(toolBar.right() + 20);
    }
    // Never above or left of the screen: the title bar stays reachable.
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect;
}

void centreOnToolBarScreen(QWidget *window)
{
    if (!window)
        return;
    const QRect bar = toolBarGeometry();
    QScreen *screen = bar.isValid() ? QGuiApplication::screenAt(bar.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Takes the larger of frame and widget size, so a window frame is counted once it is known.
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    window->move(centredAwayFrom(size, screen->availableGeometry(), bar).topLeft());
}

void centreOnParent(QWidget *dialog, const QWidget *parent)
{
    if (!dialog || !parent)
        return;
    const QWidget *top = parent->window();
    const QPoint centre = top->mapToGlobal(top->rect().center());
    QRect rect(QPoint(0, 0), dialog->size());
    rect.moveCenter(centre);
    // A dialog with a parent is still a window of its own: global coordinates.
    dialog->move(dialog->isWindow() ? rect.topLeft() : dialog->parentWidget()->mapFromGlobal(rect.topLeft()));
}

} // namespace ToolWindowPlacement
