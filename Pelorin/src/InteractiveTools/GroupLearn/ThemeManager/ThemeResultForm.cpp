// The form of the results page: its widgets, lists and style. What they do
// is in ThemeResult.cpp.
#include "ThemeResult.h"

#include "FileListDelegate.h"
#include "FileListModel.h"
#include "GroupSubmitResultDelegate.h"
#include "GroupSubmitResultListModel.h"
#include "StudentListDelegate.h"
#include "StudentListModel.h"
#include "StudentSubmitListModel.h"
#include "ThemeDelegate.h"
#include "ThemeListModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickWidget>
#include <QScrollBar>
#include <QScroller>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Rules that start with # match object names, so each name set in buildForm has to stay equal to
// its selector here; a renamed widget silently loses its look. The plain QListView rule covers all
// four lists of the page at once. For maxBtn the checked state picks the normalUp and normalDown
// pictures in place of maxUp and maxDown.
const char *const kStyle =
    "#ThemeResult{background-color:#FFFFFF;}#widget,#widget_9{background-color:#F3F3F3;}"
    "#widget_2,#widget_5{background-color:#FFFFFF;border-radius:4px;}"
    "QListView{border:none;background-color:#FFFFFF;border-radius:4px;}QTextEdit{border:none;background:#FFFFFF;}"
    "#titleLabel,#conttextTipLabel{font-size:16px;font-weight:400;color:#333333;}"
    "#noResultTipLabel{font-size:16px;font-weight:400;color:#CCCCCC;}"
    "#packUpLabel,#expandLabel{font-size:14px;font-weight:400;color:#DE6F6F;}"
    "#line,#line_2,#line_3{border:none;background-color:#E0E0E0;}"
    "#compareBtn{background-color:#DE6F6F;border-radius:4px;font-size:14px;color:#FFFFFF;border:none;}"
    "#compareBtn:hover,#compareBtn:pressed{background-color:#BA5757;}"
    "#compareBtn:disabled{background-color:#FFFFFF;color:#E0E0E0;border:1px solid #E0E0E0;}"
    "#packUpBtn{border:none;background:transparent;image:url(:/ToolbarImage/res/arrowUpDown.svg);}"
    "#packUpBtn:checked{image:url(:/ToolbarImage/res/arrowDownDown.svg);}"
    "#closeBtn,#minBtn,#maxBtn{border:none;background:transparent;}"
    "#closeBtn{image:url(:/ToolbarImage/res/closeUp.svg);}#closeBtn:pressed{image:url(:/ToolbarImage/res/closeDown.svg);}"
    "#minBtn{image:url(:/ToolbarImage/res/minUp.svg);}#minBtn:pressed{image:url(:/ToolbarImage/res/minDown.svg);}"
    "#maxBtn{image:url(:/ToolbarImage/res/maxUp.svg);}#maxBtn:pressed{image:url(:/ToolbarImage/res/maxDown.svg);}"
    "#maxBtn:checked{image:url(:/ToolbarImage/res/normalUp.svg);}"
    "#maxBtn:checked:pressed{image:url(:/ToolbarImage/res/normalDown.svg);}";

// Makes a separator one pixel high whose width comes from the layout it is put in. The colour
// comes from kStyle by object name, so the name has to be line, line_2 or line_3 to get the grey.
// The parent owns the frame.
QFrame *line(const char *name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFixedHeight(1);
    return frame;
}

} // namespace

// Stacks title row, separator, body, separator and bottom bar in one vertical layout without gaps,
// and fills the widget pointers on the way. Run it once, before anything uses those pointers: Qt
// refuses a second layout on the same widget. No model, delegate or signal is attached here, so
// the lists are empty when it returns.
void ThemeResult::buildForm()
{
    setObjectName(QStringLiteral("ThemeResult"));
    resize(967, 688);
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the white of #ThemeResult would not be drawn.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kStyle));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QHBoxLayout;
    title->setSpacing(12);
    title->setContentsMargins(15, 8, 10, 9);
    auto *titleLabel = new QLabel(tr("Group learning"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    title->addWidget(titleLabel);
    // The stretch takes the spare width and so pushes the window buttons to the right edge.
    title->addStretch();
    minBtn = new QPushButton(this);
    minBtn->setObjectName(QStringLiteral("minBtn"));
    maxBtn = new QPushButton(this);
    maxBtn->setObjectName(QStringLiteral("maxBtn"));
    // Checkable, so every click flips the state that selects the icon pair in kStyle.
    maxBtn->setCheckable(true);
    closeBtn = new QPushButton(this);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    // The order in this list is also the order on screen, from left to right.
    for (QPushButton *button : {minBtn, maxBtn, closeBtn}) {
        button->setFixedSize(20, 20);
        button->setCursor(Qt::PointingHandCursor);
        title->addWidget(button);
    }
    layout->addLayout(title);
    layout->addWidget(line("line", this));

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setAttribute(Qt::WA_StyledBackground);
    auto *bodyLayout = new QVBoxLayout(body);
    auto *splitter = new QSplitter(Qt::Horizontal, body);
    // Dragging the handle stops at a pane's minimum size instead of hiding the pane, so the group
    // list keeps at least its 141 pixels.
    splitter->setChildrenCollapsible(false);
    groupListView = new QListView(splitter);
    groupListView->setObjectName(QStringLiteral("groupListView"));
    groupListView->setMinimumWidth(141);
    groupListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    groupListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by pixel lets the list move smoothly; the default would jump by whole items.
    // Hiding the scroll bars does not turn scrolling off.
    groupListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    groupListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    groupListView->setResizeMode(QListView::Adjust);
    auto *right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("widget_4"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setSpacing(0);
    rightLayout->setContentsMargins(0, 0, 0, 0);

    // The card holds the theme row, a separator and themeWgt. It is added to the right column
    // without stretch, so height it gives up goes to the answers below.
    auto *card = new QWidget(right);
    card->setObjectName(QStringLiteral("widget_2"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setSpacing(0);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    auto *themeRow = new QWidget(card);
    themeRow->setObjectName(QStringLiteral("widget_3"));
    themeRow->setFixedHeight(50);
    auto *rowLayout = new QHBoxLayout(themeRow);
    rowLayout->setSpacing(9);
    rowLayout->setContentsMargins(9, 0, 16, 0);
    themeListView = new QListView(themeRow);
    themeListView->setObjectName(QStringLiteral("themeListView"));
    themeListView->setFlow(QListView::LeftToRight);
    themeListView->setViewMode(QListView::ListMode);
    themeListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    themeListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    themeListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both wordings are laid out side by side and this method hides neither, so which of them
    // shows has to be settled after it returns.
    packUpLabel = new QLabel(tr("Fold the theme"), themeRow);
    packUpLabel->setObjectName(QStringLiteral("packUpLabel"));
    expandLabel = new QLabel(tr("Unfold the theme"), themeRow);
    expandLabel->setObjectName(QStringLiteral("expandLabel"));
    packUpBtn = new QPushButton(themeRow);
    packUpBtn->setObjectName(QStringLiteral("packUpBtn"));
    packUpBtn->setFixedSize(18, 10);
    packUpBtn->setCursor(Qt::PointingHandCursor);
    packUpBtn->setCheckable(true);
    // Only the theme list has a stretch factor, so it gets the width that the labels and the
    // button leave over.
    rowLayout->addWidget(themeListView, 1);
    rowLayout->addWidget(packUpLabel);
    rowLayout->addWidget(expandLabel);
    rowLayout->addWidget(packUpBtn);
    cardLayout->addWidget(themeRow);
    cardLayout->addWidget(line("line_3", card));
    // Text and attachments share this one container, so a single show or hide call covers both
    // while the theme row above stays in place.
    themeWgt = new QWidget(card);
    themeWgt->setObjectName(QStringLiteral("themeWgt"));
    auto *themeLayout = new QVBoxLayout(themeWgt);
    themeLayout->setSpacing(2);
    textEdit = new QTextEdit(themeWgt);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    // The height is fixed, so a longer theme text scrolls inside the box and does not push the
    // answers down.
    textEdit->setFixedHeight(90);
    // With this policy the text box has no menu of its own, and Qt hands the context menu event on
    // to the parent widget.
    textEdit->setContextMenuPolicy(Qt::NoContextMenu);
    filePreviewListView = new QListView(themeWgt);
    filePreviewListView->setObjectName(QStringLiteral("filePreviewListView"));
    filePreviewListView->setFixedHeight(101);
    filePreviewListView->setFlow(QListView::LeftToRight);
    filePreviewListView->setResizeMode(QListView::Adjust);
    filePreviewListView->setViewMode(QListView::ListMode);
    themeLayout->addWidget(textEdit);
    themeLayout->addWidget(filePreviewListView);
    cardLayout->addWidget(themeWgt);
    rightLayout->addWidget(card);
    // The right column has zero spacing, so this strip makes the gap between the two white cards;
    // its grey comes from the #widget_9 rule.
    auto *gap = new QWidget(right);
    gap->setObjectName(QStringLiteral("widget_9"));
    gap->setFixedHeight(6);
    gap->setAttribute(Qt::WA_StyledBackground);
    rightLayout->addWidget(gap);

    auto *answers = new QWidget(right);
    answers->setObjectName(QStringLiteral("widget_5"));
    answers->setAttribute(Qt::WA_StyledBackground);
    answers->setMinimumHeight(38);
    auto *answersLayout = new QVBoxLayout(answers);
    answersLayout->setContentsMargins(19, 9, 9, 9);
    auto *heading = new QLabel(tr("Submissions"), answers);
    heading->setObjectName(QStringLiteral("conttextTipLabel"));
    answersLayout->addWidget(heading);
    stackedWidget = new QStackedWidget(answers);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    auto *page = new QWidget(stackedWidget);
    page->setObjectName(QStringLiteral("page"));
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    quickWidget = new QQuickWidget(page);
    quickWidget->setObjectName(QStringLiteral("quickWidget"));
    // The QML root item follows the size of the widget, and not the other way round, so it fills
    // the page when the splitter or window is resized. No QML source is loaded in this method.
    quickWidget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    pageLayout->addWidget(quickWidget);
    stackedWidget->addWidget(page);
    auto *page2 = new QWidget(stackedWidget);
    page2->setObjectName(QStringLiteral("page_2"));
    auto *page2Layout = new QVBoxLayout(page2);
    page2Layout->setContentsMargins(0, 0, 0, 0);
    auto *noResult = new QLabel(tr("Nothing submitted"), page2);
    noResult->setObjectName(QStringLiteral("noResultTipLabel"));
    page2Layout->addWidget(noResult);
    page2Layout->addStretch();
    stackedWidget->addWidget(page2);
    // Pages are numbered in the order they were added: 0 is the QML view with the answers, 1 the
    // "Nothing submitted" text. The form starts on 1 because there are no answers yet; swapping
    // the addWidget calls would swap the meaning of the index.
    stackedWidget->setCurrentIndex(1);
    answersLayout->addWidget(stackedWidget, 1);
    // The card and the gap have stretch 0, so any factor above zero gives all spare height to the
    // answers.
    rightLayout->addWidget(answers, 2);
    // The splitter already took both panes in when they were created as its children. Adding a
    // widget again moves it to the end, so these two calls leave the group list at index 0 and the
    // right column at index 1.
    splitter->addWidget(groupListView);
    splitter->addWidget(right);
    // Index 1 is the right column, so extra width goes there while the group list keeps its own.
    // This relies on the order set just above.
    splitter->setStretchFactor(1, 1);
    bodyLayout->addWidget(splitter);
    layout->addWidget(body, 1);

    layout->addWidget(line("line_2", this));
    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("widget_8"));
    bottom->setFixedHeight(50);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setSpacing(6);
    bottomLayout->setContentsMargins(20, 0, 20, 0);
    selectStuentListView = new QListView(bottom);
    selectStuentListView->setObjectName(QStringLiteral("selectStuentListView"));
    // With tracking on, the list gets mouse moves even while no button is pressed, which hover
    // effects on its items need.
    selectStuentListView->setMouseTracking(true);
    selectStuentListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    selectStuentListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    selectStuentListView->setFlow(QListView::LeftToRight);
    selectStuentListView->setResizeMode(QListView::Adjust);
    compareBtn = new QPushButton(tr("Compare"), bottom);
    compareBtn->setObjectName(QStringLiteral("compareBtn"));
    compareBtn->setFixedSize(105, 33);
    compareBtn->setCursor(Qt::PointingHandCursor);
    // An empty counterweight to the list: both have stretch 1, which keeps the button in the
    // middle. At the starting width of 967, margins of 40, the button's 105 and two gaps of 6
    // leave 810, so each side gets 405 and the button is centred.
    auto *filler = new QWidget(bottom);
    filler->setObjectName(QStringLiteral("widget_7"));
    bottomLayout->addWidget(selectStuentListView, 1);
    bottomLayout->addWidget(compareBtn);
    bottomLayout->addWidget(filler, 1);
    layout->addWidget(bottom);
}
