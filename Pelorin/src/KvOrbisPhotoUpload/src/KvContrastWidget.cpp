/*
 * Shows two to six photos next to each other in a frameless window. Captions have to be set before
 * the photos, because setPhotos looks them up by path while it creates the tiles. relayout places
 * the tiles from tables chosen by their number and the window state, and runs again after each
 * added set, removed tile or resize. A click on a tile opens one shared viewer on the whole set,
 * and closing the window deletes the tiles.
 */
#include "KvContrastWidget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "KvContrastItem.h"
#include "KvPhotoPreviewWidget.h"
#include "NcFramelessHelper.h"

namespace {

// Also taken off the screen height in relayout to get the area left for the tiles.
const int kTitleHeight = 44;
const char *const maximisedMaxBtn =
    "#maxBtn{image: url(:/KvPhotoUpload/res/image/btn_redu.svg);border:0px;}"
    "#maxBtn:pressed{image: url(:/KvPhotoUpload/res/image/btn_redu_press.svg);}";
const char *const normalMaxBtn =
    "#maxBtn{image: url(:/KvPhotoUpload/res/image/btn_max.svg);border:0px;}"
    "#maxBtn:pressed{image: url(:/KvPhotoUpload/res/image/btn_max_press.svg);}";
const char *const plainBack = "#backWidget{background-color: rgb(234,234,234);}";
const char *const framedBack = "#backWidget{background-image: url(:/KvPhotoUpload/res/image/img_bg.png);}";

// The object name serves both the style rule and the connection to the on_..._clicked slot. With
// an empty image the button stays unstyled, as for maxBtn, whose picture depends on the window
// state.
QPushButton *titleButton(QWidget *parent, const char *name, const QSize &size, const QString &image)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(size);
    button->setCursor(Qt::PointingHandCursor);
    if (!image.isEmpty()) {
        button->setStyleSheet(QStringLiteral("#%1{image:url(:/KvPhotoUpload/res/image/%2.svg);border:0px;}"
                                             "#%1:pressed{image:url(:/KvPhotoUpload/res/image/%2_press.svg);}")
                                  .arg(QLatin1String(name), image));
    }
    return button;
}

} // namespace

KvContrastWidget::KvContrastWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KvContrastWidget"));
    setWindowTitle(QStringLiteral("拍照上传-对比"));
    resize(1310, 750);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_back = new QWidget(this);
    m_back->setObjectName(QStringLiteral("backWidget"));
    m_back->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_back);
    auto *column = new QVBoxLayout(m_back);
    column->setSpacing(0);

    auto *title = new QWidget(m_back);
    title->setObjectName(QStringLiteral("titleWidget"));
    title->setAttribute(Qt::WA_StyledBackground);
    title->setFixedHeight(kTitleHeight);
    title->setStyleSheet(QStringLiteral("#titleWidget{background-color:#FFFFFF;border-top-left-radius:5px;"
                                        "border-top-right-radius:5px;}"));
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(10, 0, 16, 0);
    titleRow->setSpacing(18);
    auto *label = new QLabel(QStringLiteral("对比"), title);
    label->setFixedWidth(46);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    titleRow->addWidget(label);
    titleRow->addStretch();
    titleRow->addWidget(titleButton(title, "minBtn", QSize(20, 15), QStringLiteral("btn_min")));
    m_maxBtn = titleButton(title, "maxBtn", QSize(20, 15), QString());
    titleRow->addWidget(m_maxBtn);
    titleRow->addWidget(titleButton(title, "closeBtn", QSize(15, 15), QStringLiteral("btn_close")));
    column->addWidget(title);

    m_area = new QWidget(m_back);
    m_area->setObjectName(QStringLiteral("widget"));
    column->addWidget(m_area, 1);

    // Qt::Window keeps this a window of its own even when it has a parent.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setAttribute(Qt::WA_TranslucentBackground);
    m_frameless = new NcFramelessHelper(this);
    m_frameless->attachWidget(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);

    // Created without a parent, so the viewer is a separate window that Qt will not delete along
    // with this one; the destructor does it.
    m_viewer = new KvPhotoPreviewWidget;
    m_viewer->hide();
    connect(m_viewer, &KvPhotoPreviewWidget::closeView, this, [this] { m_viewer->setTitle(QString()); });

    // Starting look; resizeEvent replaces it with the one for the actual window state.
    m_back->setStyleSheet(QLatin1String(plainBack));
    column->setContentsMargins(0, 0, 0, 0);
    m_maxBtn->setStyleSheet(QLatin1String(normalMaxBtn));
    // Runs while no tile exists. Each tile has a button named "closeBtn" too, and searching later
    // could connect this window's close slot to a tile's button.
    QMetaObject::connectSlotsByName(this);
}

KvContrastWidget::~KvContrastWidget()
{
    delete m_viewer;
}

// Deletes the tiles at once, so it must not be called from a tile's own signal. The captions go as
// well, so new ones have to be set after this call.
void KvContrastWidget::clear()
{
    qDeleteAll(m_items);
    m_items.clear();
    m_captions.clear();
}

void KvContrastWidget::setCaptions(const QMap<QString, QString> &captions)
{
    m_captions = captions;
}

// Adds to the tiles already present; call clear first to show a new set. A path without a caption
// gets an empty name.
void KvContrastWidget::setPhotos(const QVector<PhotoInfo> &photos)
{
    for (const PhotoInfo &photo : photos) {
        auto *item = new KvContrastItem(m_area);
        item->setImagePath(photo.path);
        item->setName(m_captions.value(photo.path));
        connect(item, &KvContrastItem::previewImage, this, [this](const QString &path) { openViewer(path); });
        connect(item, &KvContrastItem::closeItem, this, [this, item] { removeItem(item); });
        m_items.append(item);
    }
    relayout();
}

// Two photos get larger tiles; every other count uses the smaller size.
QSize KvContrastWidget::itemSize(int count, bool maximised)
{
    if (count == 2)
        return maximised ? QSize(915, 640) : QSize(608, 450);
    return maximised ? QSize(600, 445) : QSize(387, 311);
}

// Gives the top left corner of each tile inside m_area. The maximised points are fixed for an area
// of 1920 x 996 and ignore ww; the others are worked out from the window width ww. A count outside
// two to six yields an empty list.
QVector<QPoint> KvContrastWidget::itemPositions(int count, bool maximised, int ww)
{
    if (maximised) {
        switch (count) {
        // The tiles are 915 wide, so they span 29 to 944 and 975 to 1890.
        case 2: return {{29, 169}, {975, 169}};
        case 3: return {{657, 48}, {345, 523}, {975, 523}};
        case 4: return {{345, 48}, {975, 48}, {345, 523}, {975, 523}};
        case 5: return {{345, 48}, {975, 48}, {30, 523}, {660, 523}, {1290, 523}};
        case 6: return {{30, 48}, {660, 48}, {1290, 48}, {30, 523}, {660, 523}, {1290, 523}};
        default: return {};
        }
    }
    // Rows start at 12 and leave 30 pixels between tiles, so with a height of 311 the second row
    // starts at 12 + 311 + 30 = 353.
    const QSize s = itemSize(count, false);
    const int W = s.width(), H = s.height();
    QVector<QPoint> p;
    switch (count) {
    case 2:
        p << QPoint(15, 115) << QPoint(W + 45, 115);
        break;
    // One tile above two. At ww = 1310 the first is at x = (1310 - 387) / 2 = 461, and the lower
    // pair at (1310 - 804) / 2 - 10 = 243 and 243 + 387 + 30 = 660.
    case 3: {
        p << QPoint((ww - W) / 2, 12);
        const QPoint second((ww - (2 * W + 30)) / 2 - 10, p[0].y() + H + 30);
        p << second << QPoint(second.x() + W + 30, second.y());
        break;
    }
    case 4: {
        p << QPoint((ww - (2 * W + 30)) / 2 - 10, 12);
        p << QPoint(p[0].x() + W + 30, 12);
        p << QPoint(p[0].x(), p[1].y() + H + 30);
        p << QPoint(p[1].x(), p[2].y());
        break;
    }
    // Two tiles above three. At ww = 1310 the upper row has x = 253 and 670, the lower one 27, 444
    // and 861.
    case 5: {
        p << QPoint((ww - (2 * W + 30)) / 2, 12);
        p << QPoint(p[0].x() + W + 30, 12);
        p << QPoint((ww - (3 * W + 60)) / 2 - 17, p[1].y() + H + 30);
        p << QPoint(p[2].x() + W + 30, p[2].y());
        p << QPoint(p[3].x() + W + 30, p[3].y());
        break;
    }
    case 6: {
        // Three widths plus 3 * 20 equal three widths plus the two gaps of 30, so at ww = 1310
        // this gives (1310 - 1221) / 2 - 17 = 27.
        const int x1 = (ww - 3 * (W + 20)) / 2 - 17;
        p << QPoint(x1, 12);
        p << QPoint(p[0].x() + W + 30, 12);
        p << QPoint(p[1].x() + W + 30, 12);
        p << QPoint(x1, p[2].y() + H + 30);
        p << QPoint(p[0].x() + W + 30, p[3].y());
        p << QPoint(p[1].x() + W + 30, p[4].y());
        break;
    }
    default:
        break;
    }
    return p;
}

// The smaller ratio is used so that the layout fits both ways and keeps its proportions. An area
// of 1366 x 684 gives min(0.711, 0.687) = 0.687, which turns a 915 x 640 tile into 628 x 440. An
// empty area gives 1.0, so tiles never shrink to nothing.
double KvContrastWidget::maximisedScale(const QSize &itemArea)
{
    if (itemArea.isEmpty())
        return 1.0;
    return qMin(itemArea.width() / 1920.0, itemArea.height() / 996.0);
}

void KvContrastWidget::relayout()
{
    const int n = m_items.size();
    const bool maximised = isMaximized();
    QSize size = itemSize(n, maximised);
    QVector<QPoint> positions = itemPositions(n, maximised, width());
    if (maximised) {
        // Maximised, the window is the screen's available area; the layout
        // of a 1920-px screen is fitted to it, so no item lies off the edge.
        const QScreen *shown = screen();
        // The fallback height of 1040 less the title's 44 is 996, which makes the factor exactly
        // 1.
        const QRect available = shown ? shown->availableGeometry() : QRect(0, 0, 1920, 1040);
        const double f = maximisedScale(QSize(available.width(), available.height() - kTitleHeight));
        size = QSize(qRound(size.width() * f), qRound(size.height() * f));
        for (QPoint &p : positions)
            p = QPoint(qRound(p.x() * f), qRound(p.y() * f));
    }
    for (int i = 0; i < n; ++i) {
        KvContrastItem *item = m_items.at(i);
        item->setFixedSize(size);
        // Closing is allowed only above two photos, so that a pair always remains to compare.
        item->setCloseEnabled(n > 2);
        // For a count without positions the tiles are neither moved nor shown. Tiles added to a
        // visible window stay hidden until show is called.
        if (i < positions.size()) {
            item->move(positions.at(i));
            item->show();
        }
    }
}

// Hands the viewer all photos in tile order and starts at the clicked one. Titles are keyed by
// path, so if two tiles share a path, the later one supplies both the title and the start index.
void KvContrastWidget::openViewer(const QString &path)
{
    QVector<QString> paths;
    QMap<QString, QString> titles;
    int index = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        paths << m_items.at(i)->imagePath();
        titles.insert(m_items.at(i)->imagePath(), m_items.at(i)->name());
        if (m_items.at(i)->imagePath() == path)
            index = i;
    }
    m_viewer->setImagePaths(paths);
    m_viewer->setImageTitles(titles);
    m_viewer->setCurrentIndex(index);
    m_viewer->setSelectVisible(false);
    m_viewer->show();
    m_viewer->activateWindow();
}

void KvContrastWidget::removeItem(KvContrastItem *item)
{
    // Already closed by its button; deleted once its click has returned.
    if (m_items.removeOne(item))
        item->deleteLater();
    relayout();
}

// The photos are gone before closeWidget goes out, so the window has to be filled again before it
// is next shown.
void KvContrastWidget::closeEvent(QCloseEvent *event)
{
    clear();
    QWidget::closeEvent(event);
    emit closeWidget();
}

// Maximising and restoring both arrive here as a size change, so this is where the button picture,
// background, margins and dragging are switched.
void KvContrastWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The constructor gave m_back a QVBoxLayout, which the cast relies on.
    auto *column = static_cast<QVBoxLayout *>(m_back->layout());
    if (isMaximized()) {
        m_maxBtn->setFixedHeight(20);
        m_maxBtn->setStyleSheet(QLatin1String(maximisedMaxBtn));
        m_back->setStyleSheet(QLatin1String(plainBack));
        column->setContentsMargins(0, 0, 0, 0);
        // A maximised window must not be dragged away from its place.
        m_frameless->setMovable(false);
    } else {
        m_maxBtn->setFixedHeight(15);
        m_maxBtn->setStyleSheet(QLatin1String(normalMaxBtn));
        m_back->setStyleSheet(QLatin1String(framedBack));
        column->setContentsMargins(15, 15, 15, 15);
        m_frameless->setMovable(true);
    }
    // Comes last because the tile positions depend on the new width and window state.
    relayout();
}

void KvContrastWidget::on_minBtn_clicked() { showMinimized(); }

void KvContrastWidget::on_maxBtn_clicked()
{
    // Only the state changes here; the matching look follows in resizeEvent.
    if (isMaximized())
        showNormal();
    else
        showMaximized();
    update();
}

void KvContrastWidget::on_closeBtn_clicked() { close(); }
