#pragma once

class QAbstractItemDelegate;
class QAbstractItemModel;
class QDialog;
class QListView;
class QWidget;

// The small dialogs of the class list float as a white card with a soft
// shadow on a frameless, translucent window that can be moved but not resized.
namespace FramelessCard {
void setUp(QDialog *dialog, QWidget *panel);
// The class list's and roster's windows: translucent behind their shadow
// border, moved by dragging, never resized.
void movableWindow(QWidget *window);
// A list of cards for a touch screen: hover tracking, kinetic scrolling by
// drag, small scroll steps.
void touchList(QListView *view, QAbstractItemModel *model, QAbstractItemDelegate *delegate, int spacing);
}
