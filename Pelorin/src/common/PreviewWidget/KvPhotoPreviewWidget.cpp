/*
 * Shows a list of pictures in a frameless dialog with paging, zoom, rotation and an optional
 * selection box. m_imagePaths and m_currentIndex decide which file the image widget gets, and
 * refreshCounter derives the page bar's text and arrow states from them. Selection marks are kept
 * by index in m_selection, and the check box mirrors the mark of the current picture. Zoom buttons
 * act on the image widget, whose limit signals in turn switch them off. Window state changes
 * arrive through resizeEvent, which restyles the frame and places the floating buttons again.
 */
#include "KvPhotoPreviewWidget.h"

#include "KvImageWidget.h"
#include "NcFramelessHelper.h"
#include "ui_KvPhotoPreviewWidget.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// The frame around the picture: the image's 10 px edges drawn unstretched
// along the window's sides and bottom (its top part, under the title bar, is
// empty), its dark middle behind the picture and under the page bar, so
// nothing of the window below the title is see-through.
const char* const kFramedBack = "#backWidget{border-image: url(:/PreviewWidget/res/image/preview_back.png) 10 10 10 10 "
                                "stretch stretch; border-width: 10px; margin-top: 44px;}";

// Page arrows take the bar's full height and as much width, a finger's
// size on a classroom touch screen; the padding keeps the drawn arrow at its
// own 20 x 19.
const QSize kArrowButton(44, 44);
// In the 44x44 button this leaves 44 - 12 - 12 = 20 across and 44 - 12 - 13 = 19 down.
const char* const kArrowPadding = " padding: 12px 12px 13px 12px;";

// Builds the style sheet of one button from its image files. The name must equal the button's
// object name, as the rules select by it. An empty file name for pressed or disabled leaves that
// rule out, so the normal image stays; extra goes into the base rule.
QString imageStyle(const QString& name, const QString& normal, const QString& pressed, const QString& disabled,
                   const QString& extra = QString())
{
    const QString base = ":/PreviewWidget/res/image/";
    QString css = QString("#%1{image: url(%2%3); border: 0px;%4}").arg(name, base, normal, extra);
    if (!pressed.isEmpty())
        css += QString("#%1:pressed{image: url(%2%3);}").arg(name, base, pressed);
    if (!disabled.isEmpty())
        css += QString("#%1:disabled{image: url(%2%3);}").arg(name, base, disabled);
    return css;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QSize& size, const QString& css)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(size);
    button->setStyleSheet(css);
    // Clicking a button leaves the keyboard focus with the image widget, which handles the arrow
    // and plus/minus keys.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

KvPhotoPreviewWidget::KvPhotoPreviewWidget(QWidget* parent) : QWidget(parent), ui(new Ui::KvPhotoPreviewWidget)
{
    ui->setupUi(this);
    // Set before attaching, so the dialog flag is among the flags the helper saves and later
    // restores.
    setWindowFlags(windowFlags() | Qt::Dialog);
    m_frameless = new NcFramelessHelper(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);
    m_frameless->attachWidget(this);
    // Lets the rounded corners of the title bar and the areas without a background show what is
    // behind the window.
    setAttribute(Qt::WA_TranslucentBackground);

    zoomInBtn = makeButton(this, "zoomInBtn", QSize(30, 30), imageStyle("zoomInBtn", "zoomIn.svg", "zoomIn_press.svg", "zoomIn_dis.svg"));
    zoomOutBtn = makeButton(this, "zoomOutBtn", QSize(30, 30), imageStyle("zoomOutBtn", "zoomOut.svg", "zoomOut_press.svg", "zoomOut_dis.svg"));
    rotateBtn = makeButton(this, "rotateBtn", QSize(30, 30), imageStyle("rotateBtn", "rotates.svg", "rotates_press.svg", QString()));
    zoomOutBtn->setEnabled(false); // the view starts at its smallest zoom
    ui->minBtn->hide();
    // Uses m_frameless, so the helper must exist by now.
    styleForState();
    placeOverlays();

    operatorWidget = new QWidget(this);
    operatorWidget->setObjectName("operatorWidget");
    operatorWidget->setFixedSize(200, 44);
    // Makes the plain QWidget draw the background given in its style sheet; the radius of 22 is
    // half its height and rounds the ends fully.
    operatorWidget->setAttribute(Qt::WA_StyledBackground);
    operatorWidget->setStyleSheet("#operatorWidget{background: rgba(0, 0, 0, 180); border-radius: 22px;}");
    auto* bar = new QHBoxLayout(operatorWidget);
    bar->setContentsMargins(0, 0, 0, 0);
    preBtn = makeButton(operatorWidget, "preBtn", kArrowButton, imageStyle("preBtn", "pre_white.svg", "pre_red.svg", "pre_dis.svg", kArrowPadding));
    counterLabel = new QLabel("0/0", operatorWidget);
    counterLabel->setAlignment(Qt::AlignCenter);
    counterLabel->setStyleSheet("font-size: 16px; color: white;");
    nextBtn = makeButton(operatorWidget, "nextBtn", kArrowButton, imageStyle("nextBtn", "next_white.svg", "next_red.svg", "next_dis.svg", kArrowPadding));
    bar->addWidget(preBtn);
    bar->addWidget(counterLabel);
    bar->addWidget(nextBtn);
    placePageBar();

    checkBox = new QCheckBox(this);
    checkBox->setObjectName("checkBox");
    checkBox->setStyleSheet("#checkBox::indicator{width: 13px; height: 13px;}"
                            "#checkBox::indicator:unchecked{image: url(:/PreviewWidget/res/image/uncheck.svg);}"
                            "#checkBox::indicator:checked{image: url(:/PreviewWidget/res/image/checked.svg);}");
    checkBox->move(width() - 53, height() - 62);
    checkBox->raise();
    // Stays hidden until setSelectVisible(true) turns selecting on.
    checkBox->hide();
    m_selecting = false;

    connect(preBtn, &QPushButton::clicked, this, &KvPhotoPreviewWidget::preBtnClicked);
    connect(nextBtn, &QPushButton::clicked, this, &KvPhotoPreviewWidget::nextBtnClicked);
    connect(zoomInBtn, &QPushButton::clicked, this, &KvPhotoPreviewWidget::zoomIn);
    connect(zoomOutBtn, &QPushButton::clicked, this, &KvPhotoPreviewWidget::zoomOut);
    connect(rotateBtn, &QPushButton::clicked, this, &KvPhotoPreviewWidget::rotate);
    connect(checkBox, &QCheckBox::stateChanged, this, &KvPhotoPreviewWidget::onCheckStateChanged);
    connect(ui->imageWidget, &KvImageWidget::zoomMax, this, [this] { zoomInBtn->setEnabled(false); });
    connect(ui->imageWidget, &KvImageWidget::zoomMin, this, [this] { zoomOutBtn->setEnabled(false); });
    // The view sends this ahead of a limit signal during pinches and double clicks, so both
    // buttons are enabled first and the one at its limit is then disabled again.
    connect(ui->imageWidget, &KvImageWidget::zoomNormal, this, [this] {
        zoomInBtn->setEnabled(true);
        zoomOutBtn->setEnabled(true);
    });
}

KvPhotoPreviewWidget::~KvPhotoPreviewWidget()
{
    // Must come before ui is deleted: restoring the window flags and visibility can bring a resize
    // event, whose handler uses ui. The helper itself is a child and is deleted later by the base
    // class.
    m_frameless->detachWidget(this);
    delete ui;
}

KvImageWidget* KvPhotoPreviewWidget::imageWidget() const
{
    return ui->imageWidget;
}

QString KvPhotoPreviewWidget::counterText() const
{
    return counterLabel->text();
}

QString KvPhotoPreviewWidget::titleText() const
{
    return ui->titlelabel->text();
}

QString KvPhotoPreviewWidget::titleOf(const QString& path) const
{
    const auto it = m_imageTitles.constFind(path);
    // An entry with an empty title is returned as it is, and the callers then leave the label
    // unchanged; a path without an entry gets the default title.
    if (it != m_imageTitles.constEnd())
        return it.value();
    return tr("preview");
}

// Shows a single picture without the page bar. The title and the selection marks are left as they
// are.
void KvPhotoPreviewWidget::setImagePath(const QString& path)
{
    ui->imageWidget->reset();
    // After the reset the view is at its smallest zoom, so only zooming in makes sense.
    zoomInBtn->setEnabled(true);
    zoomOutBtn->setEnabled(false);
    m_currentIndex = 0;
    m_imagePaths = { path };
    ui->imageWidget->setImagepath(path);
    operatorWidget->hide();
    m_pageBarShown = false;
}

void KvPhotoPreviewWidget::setImagePaths(QVector<QString> paths)
{
    ui->imageWidget->reset();
    zoomInBtn->setEnabled(true);
    zoomOutBtn->setEnabled(false);
    m_currentIndex = 0;
    m_imagePaths = paths;
    ui->imageWidget->setImagepath(paths.isEmpty() ? QString() : paths.first());
    // One picture needs no paging; the flag also tells on_maxBtn_clicked whether to place the bar
    // again.
    m_pageBarShown = paths.size() >= 2;
    operatorWidget->setVisible(m_pageBarShown);
    refreshCounter();
}

// Adds to the end, so the current index and its marks stay valid. The picture on view is not
// loaded again; just the counter and the arrows change.
void KvPhotoPreviewWidget::appendImagePaths(QVector<QString> paths)
{
    m_imagePaths += paths;
    if (m_imagePaths.size() > 1) {
        m_pageBarShown = true;
        operatorWidget->show();
        operatorWidget->raise();
    }
    refreshCounter();
}

void KvPhotoPreviewWidget::setCurrentIndex(int index)
{
    // An index outside the list is ignored. Unlike paging, a valid one keeps the current zoom,
    // offset and rotation.
    if (index < 0 || index >= m_imagePaths.size())
        return;
    m_currentIndex = index;
    const QString path = m_imagePaths.at(index);
    ui->imageWidget->setImagepath(path);
    // Comes after m_currentIndex is set, because a changed tick runs onCheckStateChanged, which
    // writes to the mark of the current index.
    checkBox->setChecked(m_selection.contains(index));
    const QString title = titleOf(path);
    if (!title.isEmpty())
        ui->titlelabel->setText(title);
    refreshCounter();
}

void KvPhotoPreviewWidget::setImageTitles(QMap<QString, QString> titles)
{
    // Takes effect the next time a picture is loaded; the label is not touched here.
    m_imageTitles = titles;
}

void KvPhotoPreviewWidget::setTitle(const QString& title)
{
    ui->titlelabel->setText(title);
}

void KvPhotoPreviewWidget::setSelectVisible(bool visible)
{
    checkBox->setVisible(visible);
    m_selecting = visible;
    if (visible) {
        // placeOverlays skips the box while selecting is off, so it may still be at the place for
        // an earlier window size.
        checkBox->move(width() - 53, height() - 62);
        checkBox->raise();
    }
}

void KvPhotoPreviewWidget::setOperatorVisible(bool visible)
{
    operatorWidget->setVisible(visible);
    m_pageBarShown = visible;
}

// Replaces the marks. Paths are looked up in the current list, so the list has to be set first;
// unknown paths are skipped and a repeated path takes its first position. With the list a, b, c,
// the paths c, a give the marks 0 and 2, and selectedImagePaths returns a, c. The check box is not
// updated here.
void KvPhotoPreviewWidget::setSelectImagePaths(const QStringList& paths)
{
    m_selection.clear();
    for (const QString& path : paths) {
        const int index = m_imagePaths.indexOf(path);
        if (index < 0)
            continue;
        qDebug() << "index ==============" << index;
        m_selection.insert(index, path);
    }
}

QStringList KvPhotoPreviewWidget::selectedImagePaths() const
{
    return m_selection.values(); // QMap iterates in ascending index order
}

void KvPhotoPreviewWidget::updateCheckState()
{
    // Takes the current picture out of the selection, so the lookup below gives false. Clearing a
    // ticked box also reports the new count through onCheckStateChanged.
    m_selection.remove(m_currentIndex);
    if (m_selecting)
        checkBox->setChecked(m_selection.contains(m_currentIndex));
}

// Needs m_currentIndex to be inside the list; both callers check that. The view goes back to its
// smallest zoom without offset or rotation.
void KvPhotoPreviewWidget::loadCurrent()
{
    ui->imageWidget->reset();
    zoomInBtn->setEnabled(true);
    zoomOutBtn->setEnabled(false);
    const QString path = m_imagePaths.at(m_currentIndex);
    ui->imageWidget->setImagepath(path);
    const QString title = titleOf(path);
    if (!title.isEmpty())
        ui->titlelabel->setText(title);
}

void KvPhotoPreviewWidget::nextBtnClicked()
{
    preBtn->setEnabled(true);
    // May go one past the end. With three pictures, 1 becomes 2 and is loaded; 2 becomes 3, is not
    // loaded and goes back to 2 below. An empty list ends at 0.
    ++m_currentIndex;
    if (m_currentIndex < m_imagePaths.size())
        loadCurrent();
    if (m_currentIndex >= m_imagePaths.size() - 1)
        m_currentIndex = qMax(0, m_imagePaths.size() - 1);
    refreshCounter();
    syncCheckBox();
}

void KvPhotoPreviewWidget::preBtnClicked()
{
    nextBtn->setEnabled(true);
    --m_currentIndex;
    // From the first picture the index becomes -1, nothing is loaded, and it is put back to 0
    // below.
    if (m_currentIndex >= 0 && m_currentIndex < m_imagePaths.size())
        loadCurrent();
    if (m_currentIndex <= 0)
        m_currentIndex = 0;
    refreshCounter();
    syncCheckBox();
}

// Call it once the index is final, as the tick is stored under the current index.
void KvPhotoPreviewWidget::syncCheckBox()
{
    if (m_selecting)
        checkBox->setChecked(m_selection.contains(m_currentIndex));
}

void KvPhotoPreviewWidget::refreshCounter()
{
    // Counts from 1 for the user: index 0 of 3 shows "1/3" with the back arrow off, index 2 shows
    // "3/3" with the forward arrow off.
    counterLabel->setText(QString("%1/%2").arg(m_currentIndex + 1).arg(m_imagePaths.size()));
    preBtn->setEnabled(m_currentIndex != 0);
    nextBtn->setEnabled(m_currentIndex + 1 != m_imagePaths.size());
}

// Runs for ticks by the user and for those set while paging. In the second case the mark already
// matches, so the map does not change, but the count is still emitted.
void KvPhotoPreviewWidget::onCheckStateChanged(int state)
{
    if (!m_selecting || m_currentIndex < 0 || m_currentIndex >= m_imagePaths.size())
        return;
    if (state == Qt::Checked)
        m_selection.insert(m_currentIndex, m_imagePaths.at(m_currentIndex));
    else if (state == Qt::Unchecked)
        m_selection.remove(m_currentIndex);
    else
        return;
    emit selectFilesChanged(m_selection.size());
}

void KvPhotoPreviewWidget::zoomIn()
{
    // Enabled before the zoom, so that a limit signal sent by the view during the call comes last.
    zoomOutBtn->setEnabled(true);
    ui->imageWidget->zoomIn();
}

void KvPhotoPreviewWidget::zoomOut()
{
    zoomInBtn->setEnabled(true);
    ui->imageWidget->zoomOut();
}

void KvPhotoPreviewWidget::rotate()
{
    ui->imageWidget->rotate();
}

// Keeps the buttons at fixed distances from the lower right corner. At a width of 800 they sit at
// x 613, 653 and 693, which leaves 10 px between the 30 px buttons, and the check box at 747.
// raise() keeps them above the picture.
void KvPhotoPreviewWidget::placeOverlays()
{
    const int w = width();
    const int h = height();
    for (auto [button, x] : { std::pair<QPushButton*, int>{ zoomOutBtn, w - 187 }, { zoomInBtn, w - 147 }, { rotateBtn, w - 107 } }) {
        button->move(x, h - 62);
        button->raise();
        button->show();
    }
    // The constructor calls this before the check box is created, so the pointer has to be null
    // until then.
    if (m_selecting && checkBox) {
        checkBox->move(w - 53, h - 62);
        checkBox->raise();
        checkBox->show();
    }
}

// Centres the bar 22 px above the bottom: in an 800x600 window it goes to (300, 534). It also
// shows the bar, so a caller that wants it hidden must not call this.
void KvPhotoPreviewWidget::placePageBar()
{
    operatorWidget->move((width() - operatorWidget->width()) / 2, height() - operatorWidget->height() - 22);
    operatorWidget->raise();
    operatorWidget->show();
}

void KvPhotoPreviewWidget::styleForState()
{
    // Maximised, the window has neither frame image nor margins and cannot be dragged. Otherwise
    // margins of 10 px at the left, top and right leave room for the frame's border, and dragging
    // is on again. The 44 px top margin under the title bar is the same in both states.
    if (isMaximized()) {
        ui->maxBtn->setFixedHeight(20);
        ui->maxBtn->setStyleSheet(imageStyle("maxBtn", "btn_redu.svg", "btn_redu_press.svg", QString()));
        ui->backWidget->setStyleSheet("#backWidget{background: rgb(234,234,234); margin-top: 44px;}");
        ui->verticalLayout_2->setContentsMargins(0, 0, 0, 0);
        ui->titleWidget->setStyleSheet("#titleWidget{background: rgba(0, 0, 0, 180);}");
        m_frameless->setMovable(false);
    } else {
        ui->maxBtn->setFixedHeight(15);
        ui->maxBtn->setStyleSheet(imageStyle("maxBtn", "btn_max_white.svg", "btn_max_press.svg", QString()));
        ui->backWidget->setStyleSheet(kFramedBack);
        ui->verticalLayout_2->setContentsMargins(10, 10, 10, 0);
        ui->titleWidget->setStyleSheet("#titleWidget{background: rgba(0, 0, 0, 180); border-top-left-radius: 5px; border-top-right-radius: 5px;}");
        m_frameless->setMovable(true);
    }
}

void KvPhotoPreviewWidget::resizeEvent(QResizeEvent* event)
{
    // Maximising and restoring change the size, so this is where the style follows the window
    // state.
    styleForState();
    placeOverlays();
    QWidget::resizeEvent(event);
}

// This and the next two slots follow the naming pattern by which setupUi connects slots, so a
// renamed button or slot would lose its connection.
void KvPhotoPreviewWidget::on_minBtn_clicked()
{
    showMinimized();
}

void KvPhotoPreviewWidget::on_maxBtn_clicked()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
    // placePageBar would also show a bar that is meant to be hidden, hence the flag.
    if (m_pageBarShown)
        placePageBar();
}

void KvPhotoPreviewWidget::on_closeBtn_clicked()
{
    // Listeners hear of the closing before the window begins to close.
    emit closeView();
    close();
}

void KvPhotoPreviewWidget::closeEvent(QCloseEvent* event)
{
    ui->imageWidget->setImagepath(QString());
    // Paints at once instead of waiting for the event loop, so the emptied view is drawn before
    // the window goes. The path list and index stay, but a picture has to be set again before the
    // window is next shown.
    ui->imageWidget->repaint();
    ui->imageWidget->reset();
    QWidget::closeEvent(event);
}
