/*
 * Builds the widgets that the member and ungrouped pages have in common. The functions keep no
 * state: each creates its piece under the given parent, which owns it through Qt's object tree,
 * and returns it for the caller to place in a layout. Models, delegates and signal connections are
 * left to the caller.
 */
#include "GroupPageParts.h"

#include "GroupLearnStyle.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>

namespace GroupPageParts {

// Both output pointers are written without a check, so they must not be null. The caller sets the
// title text and connects the button.
QWidget *topBar(QWidget *parent, QPushButton **backButton, QLabel **title)
{
    auto *bar = new QWidget(parent);
    auto *outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QWidget(bar);
    row->setFixedHeight(41);
    auto *layout = new QHBoxLayout(row);
    // The right margin of 38 balances the left margin of 8 plus the 30 wide button, which keeps
    // the title near the middle of the bar.
    layout->setContentsMargins(8, 0, 38, 0);
    auto *back = new QPushButton(row);
    back->setObjectName(QStringLiteral("goBackBtn"));
    back->setFixedSize(30, 30);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(GroupLearnStyle::backButton());
    auto *label = new QLabel(row);
    label->setObjectName(QStringLiteral("groupNameLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    layout->addWidget(back);
    layout->addWidget(label, 1);
    outer->addWidget(row);
    auto *line = new QFrame(bar);
    line->setFixedHeight(1);
    line->setStyleSheet(GroupLearnStyle::separator());
    outer->addWidget(line);
    *backButton = back;
    *title = label;
    return bar;
}

QListView *studentView(QWidget *parent)
{
    auto *view = new QListView(parent);
    view->setViewMode(QListView::IconMode);
    view->setResizeMode(QListView::Adjust);
    // Icon mode would let the user drag tiles about; static items leave the drag to the scroller.
    view->setMovement(QListView::Static);
    view->setSpacing(10);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalScrollBar()->setSingleStep(5);
    // Grabs the left mouse button as well, since both scroll bars are switched off.
    QScroller::grabGesture(view->viewport(), QScroller::LeftMouseButtonGesture);
    return view;
}

QWidget *emptyPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("emptyGroupPage"));
    auto *layout = new QVBoxLayout(page);
    // This stretch and the one at the end keep picture and text vertically centred.
    layout->addStretch();
    auto *picture = new QWidget(page);
    picture->setObjectName(QStringLiteral("widget_3"));
    picture->setFixedSize(146, 147);
    picture->setStyleSheet(QStringLiteral("#widget_3{border-image:url(:/ToolbarImage/res/emptyGroupTip.svg);}"));
    // A free function has no tr(), so the translation context is named here.
    auto *tip = new QLabel(QCoreApplication::translate("GroupLearn", "Nobody has joined this group yet"), page);
    tip->setObjectName(QStringLiteral("emptyGroupTipLabel"));
    tip->setAlignment(Qt::AlignCenter);
    tip->setStyleSheet(QStringLiteral("font-size:14px;color:#999999;"));
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(tip, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace GroupPageParts
