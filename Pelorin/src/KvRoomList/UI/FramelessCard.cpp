/*
 * Shared window set-up for dialogs, plain windows and card lists: translucency, the frameless
 * helper, shadow and scrolling.
 */
#include "FramelessCard.h"

#include "NcFramelessHelper.h"

#include <QDialog>
#include <QListView>
#include <QScrollBar>
#include <QScroller>
#include <QGraphicsDropShadowEffect>

namespace FramelessCard {

void setUp(QDialog *dialog, QWidget *panel)
{
    // Adds to the dialog's existing flags, so it remains a dialog.
    dialog->setWindowFlags(dialog->windowFlags() | Qt::FramelessWindowHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    auto *helper = new NcFramelessHelper(dialog);
    helper->attachWidget(dialog);
    helper->setResizable(false);
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    // With no offset the 10 px blur spreads evenly, so the panel needs some free margin inside the
    // dialog for the shadow to show.
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0xD9, 0xD9, 0xD9));
    shadow->setBlurRadius(10);
    panel->setGraphicsEffect(shadow);
}

void movableWindow(QWidget *window)
{
    window->setAttribute(Qt::WA_TranslucentBackground);
    auto *frameless = new NcFramelessHelper(window);
    frameless->setMovable(true);
    frameless->setResizable(false);
    frameless->attachWidget(window);
}

// The view owns neither model nor delegate; the caller keeps them alive as long as the view.
void touchList(QListView *view, QAbstractItemModel *model, QAbstractItemDelegate *delegate, int spacing)
{
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setMouseTracking(true);
    view->setSpacing(spacing);
    view->verticalScrollBar()->setSingleStep(5);
    // The left-button gesture makes a mouse drag scroll as a finger does.
    QScroller::grabGesture(view->viewport(), QScroller::LeftMouseButtonGesture);
}

} // namespace FramelessCard
