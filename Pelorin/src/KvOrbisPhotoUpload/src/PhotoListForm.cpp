/*
 * Builds the window shell for a tile list of photos and provides small factories for the labels
 * and buttons of its title row. setupUi stacks the title bar, a grey gap, the tile view and the
 * bottom bar in one column on a background widget, then hands the window to the frameless helper.
 * It leaves its results in the struct's pointers, so a caller runs setupUi first and afterwards
 * fills titleRow, feeds the model and connects okBtn. No signal is connected here; behaviour is
 * left to the caller.
 */
#include "PhotoListForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScroller>
#include <QVBoxLayout>

#include "KvPicListDelegate.h"
#include "KvPicListModel.h"
#include "NcFramelessHelper.h"

namespace {

// The object name does double duty: it is set on the button and used as the "#name" selector, so
// it must be usable as a style sheet id. The image "btn_min" resolves to btn_min.svg at rest and
// btn_min_press.svg while pressed, so a new image needs both resources.
QPushButton *imageButton(QWidget *parent, const char *name, const QSize &size, const QString &image)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(size);
    button->setCursor(Qt::PointingHandCursor);
    // The two-argument arg() fills the placeholders in one pass, so both uses of %1 get the name
    // and both uses of %2 the image.
    button->setStyleSheet(QStringLiteral("#%1{image:url(:/KvPhotoUpload/res/image/%2.svg);border:0px;}"
                                         "#%1:pressed{image:url(:/KvPhotoUpload/res/image/%2_press.svg);}")
                              .arg(QLatin1String(name), image));
    return button;
}

} // namespace

QLabel *PhotoListForm::titleLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    return label;
}

QPushButton *PhotoListForm::minButton(QWidget *parent, const char *name)
{
    return imageButton(parent, name, QSize(20, 15), QStringLiteral("btn_min"));
}

QPushButton *PhotoListForm::closeButton(QWidget *parent, const char *name)
{
    return imageButton(parent, name, QSize(15, 15), QStringLiteral("btn_close"));
}

// Meant to run once per window, because it installs a top-level layout and a window takes just
// one. The widgets made here belong to the window through their parents or layouts, so the
// struct's pointers are borrowed: they dangle once the window is gone and must not be deleted
// through the form.
void PhotoListForm::setupUi(QWidget *window, const QString &okText)
{
    window->resize(1310, 750);
    window->setWindowTitle(QStringLiteral("拍照上传"));
    // This replaces the window's flags rather than adding to them, and Qt hides a visible window
    // when its flags change, so it belongs before show().
    window->setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    // Without translucency the transparent parts of the background image would be painted as a
    // solid rectangle around the card.
    window->setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *back = new QWidget(window);
    back->setObjectName(QStringLiteral("backWidget"));
    // Has the style sheet background painted on this bare container; the bars below set it for the
    // same reason.
    back->setAttribute(Qt::WA_StyledBackground);
    // Stretched over the window as the other windows do: tiled it shows its
    // shadow border as a pattern of squares.
    back->setStyleSheet(QStringLiteral("#backWidget{border-image:url(:/KvPhotoUpload/res/image/img_bg.png);}"));
    outer->addWidget(back);
    auto *column = new QVBoxLayout(back);
    // The margin keeps the image's border visible around the content. It leaves 1310 - 30 = 1280
    // px of width for the tiles, which decides how many fit in a row.
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(0);

    auto *title = new QWidget(back);
    title->setObjectName(QStringLiteral("titleWidget"));
    title->setAttribute(Qt::WA_StyledBackground);
    title->setFixedHeight(44);
    title->setStyleSheet(QStringLiteral("#titleWidget{background-color:#FFFFFF;border-top-left-radius:5px;"
                                        "border-top-right-radius:5px;}"));
    // Left empty on purpose: the caller adds its own labels and buttons, in the order they should
    // appear.
    titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(20, 0, 16, 0);
    titleRow->setSpacing(6);
    column->addWidget(title);
    // The gap above the tiles lies outside the view: a padding of the view
    // would narrow its wrapping width by more than the padding, to three tiles a row.
    auto *gap = new QWidget(back);
    gap->setObjectName(QStringLiteral("listGap"));
    gap->setAttribute(Qt::WA_StyledBackground);
    gap->setFixedHeight(20);
    gap->setStyleSheet(QStringLiteral("#listGap{background-color:rgb(243,243,243);}"));
    column->addWidget(gap);

    listView = new QListView(back);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setStyleSheet(QStringLiteral(
        "QListView{background-color:rgb(243,243,243);border:0px;}"
        "QScrollBar:vertical{width:4px;background:transparent;margin:0px;}"
        "QScrollBar::handle:vertical{background:rgba(0,0,0,64);border-radius:2px;min-height:30px;}"
        "QScrollBar::handle:vertical:hover{background:rgba(0,0,0,128);}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
    // Neither setItemDelegate nor setModel takes ownership, so making the view the parent is what
    // frees both together with it.
    delegate = new KvPicListDelegate(listView);
    model = new KvPicListModel(listView);
    listView->setItemDelegate(delegate);
    listView->setModel(model);
    listView->setAttribute(Qt::WA_AcceptTouchEvents);
    listView->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // Scrolling by pixel lets the view follow a finger smoothly; scrolling by item would jump from
    // one tile row to the next.
    listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The gesture is grabbed on the viewport, which is the widget that receives the touches.
    // TouchGesture leaves mouse dragging alone, so a mouse scrolls with the wheel or the bar.
    QScroller::grabGesture(listView->viewport(), QScroller::TouchGesture);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setFlow(QListView::LeftToRight);
    listView->setWrapping(true);
    // Lays the tiles out again when the view changes size, so the wrapping follows the real width.
    listView->setResizeMode(QListView::Adjust);
    listView->setViewMode(QListView::IconMode);
    // Icon mode by default lets items be dragged to new places; Static pins the tiles to their
    // layout.
    listView->setMovement(QListView::Static);
    // Lets the view measure one tile and use that size for the rest, so the delegate has to return
    // the same size for all items.
    listView->setUniformItemSizes(true);
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView->setSelectionMode(QAbstractItemView::NoSelection);
    listView->setFocusPolicy(Qt::NoFocus);
    // The stretch gives the list what the fixed bars leave: 750 - 30 of margins - 44 - 20 - 50 =
    // 606 px of height.
    column->addWidget(listView, 1);

    auto *bottom = new QWidget(back);
    bottom->setObjectName(QStringLiteral("bottomWidget"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setFixedHeight(50);
    bottom->setStyleSheet(QStringLiteral("#bottomWidget{background-color:#FFFFFF;border-bottom-left-radius:5px;"
                                         "border-bottom-right-radius:5px;}"));
    auto *bottomRow = new QHBoxLayout(bottom);
    // A stretch on either side keeps the button centred whatever its text.
    bottomRow->addStretch();
    okBtn = new QPushButton(okText, bottom);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    okBtn->setFixedSize(105, 30);
    okBtn->setCursor(Qt::PointingHandCursor);
    okBtn->setStyleSheet(QStringLiteral(
        "#okBtn{color:#FFFFFF;font-size:14px;background-color:#DE6F6F;border-radius:4px;border:0px;}"
        "#okBtn:disabled{background-color:#cccccc;}#okBtn:pressed{background-color:#BA5757;}"));
    bottomRow->addWidget(okBtn);
    bottomRow->addStretch();
    column->addWidget(bottom);

    // Without a system frame there is no native title bar to drag, so the helper provides the
    // moving. Resizing stays off because the layout is tuned to the one window size.
    auto *frameless = new NcFramelessHelper(window);
    frameless->attachWidget(window);
    frameless->setMovable(true);
    frameless->setResizable(false);
}
