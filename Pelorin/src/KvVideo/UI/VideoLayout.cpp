/*
 * Keeps an ordered list of tiles and computes their rectangles itself instead of using a Qt
 * layout. Adding or removing a tile goes through changed, which places the tiles and then emits
 * countChanged; a resize only places them again. The static arrangement holds all the geometry and
 * depends on nothing but the count and the size.
 */
#include "VideoLayout.h"

#include "VideoWidget.h"

#include <QVBoxLayout>

VideoLayout::VideoLayout(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bg = new QWidget(this);
    bg->setObjectName(QStringLiteral("VideoLayoutBg"));
    bg->setAttribute(Qt::WA_StyledBackground);
    bg->setStyleSheet(QStringLiteral("#VideoLayoutBg{background: #FFFFFF;}"));
    layout->addWidget(bg);
}

QList<QRect> VideoLayout::arrangement(int n, const QSize& size)
{
    QList<QRect> places;
    if (n <= 0 || n > 6)
        return places;
    const int W = size.width(), H = size.height();
    int c = 0, d = 0;
    if (n == 1) {
        // Tests whether height or width limits the 8:5 picture, with 20 pixels of margin and the
        // 40-pixel strip taken off. At 1000 x 600, 8 * 540 = 4320 is below 5 * 980 = 4900, so
        // height decides: d = 580, c = 864, and the picture is 864 x 540.
        if (8 * (H - 60) < 5 * (W - 20)) {
            d = H - 20;
            c = (8 * H - 480) / 5;
        } else {
            c = W - 20;
            d = (5 * W - 100) / 8 + 40;
        }
    } else if (n == 2) {
        if (8 * (H - 60) < 5 * ((W - 20) / 2)) {
            d = H - 20;
            c = (8 * H - 480) / 5;
        } else {
            c = W / 2 - 15;
            d = (5 * (W / 2) - 75) / 8 + 40;
        }
    } else {
        const int columns = n <= 4 ? 2 : 3;
        // The same test per cell of a two-row grid. Six tiles at 1000 x 600 give 2160 < 1630,
        // which is false, so width decides: c = 320, d = 240.
        if (8 * ((H - 60) / 2) < 5 * ((W - 20) / columns)) {
            d = (H - 30) / 2;
            c = (8 * d - 320) / 5;
        } else {
            c = columns == 2 ? (W - 30) / 2 : (W - 40) / 3;
            d = 5 * c / 8 + 40;
        }
    }
    // Top left corner of a centred grid of three columns and two rows with 10-pixel gaps, used for
    // five and six tiles.
    const int x0 = (W - 3 * c - 20) / 2;
    const int y0 = (H - 2 * d - 10) / 2;
    QList<QPoint> at;
    switch (n) {
    case 1:
        at << QPoint((W - c) / 2, (H - d) / 2);
        break;
    case 2:
        at << QPoint(W / 2 - c - 5, (H - d) / 2) << QPoint(W / 2 + 5, (H - d) / 2);
        break;
    case 3:
        at << QPoint((W - c) / 2, H / 2 - d - 5) << QPoint(W / 2 - c - 5, H / 2 + 5) << QPoint(W / 2 + 5, H / 2 + 5);
        break;
    case 4:
        at << QPoint(W / 2 - c - 5, H / 2 - d - 5) << QPoint(W / 2 + 5, H / 2 - d - 5)
           << QPoint(W / 2 - c - 5, H / 2 + 5) << QPoint(W / 2 + 5, H / 2 + 5);
        break;
    case 5:
        at << QPoint(W / 2 - c - 5, y0) << QPoint(W / 2 + 5, y0) << QPoint(x0, y0 + d + 10)
           << QPoint(x0 + c + 10, y0 + d + 10) << QPoint(x0 + 2 * c + 20, y0 + d + 10);
        break;
    default:
        at << QPoint(x0, y0) << QPoint(x0 + c + 10, y0) << QPoint(x0 + 2 * c + 20, y0) << QPoint(x0, y0 + d + 10)
           << QPoint(x0 + c + 10, y0 + d + 10) << QPoint(x0 + 2 * c + 20, y0 + d + 10);
        break;
    }
    for (const QPoint& p : at)
        places << QRect(p, QSize(c, d));
    return places;
}

void VideoLayout::arrange()
{
    // With more than six tiles there are no places, so nothing is moved and a newly added tile
    // stays hidden.
    const QList<QRect> places = arrangement(m_videos.size(), size());
    for (int i = 0; i < places.size(); ++i) {
        VideoWidget* tile = m_videos.at(i);
        tile->move(places.at(i).topLeft());
        // A very small layout yields negative sizes: one tile at height 40 gets c = (320 - 480) /
        // 5 = -32, which is raised to 0.
        tile->setFixedSize(places.at(i).size().expandedTo(QSize(0, 0)));
        tile->raise();
        tile->show();
    }
}

void VideoLayout::changed()
{
    if (!m_videos.isEmpty())
        arrange();
    emit countChanged(m_videos.size());
}

void VideoLayout::addVideo(VideoWidget* tile)
{
    if (!tile)
        return;
    // The layout owns it from here on, arranged or not.
    tile->setParent(this);
    tile->hide();
    m_videos.append(tile);
    changed();
}

// Leaves m_videos alone; the callers take the tile off the list.
void VideoLayout::takeOut(VideoWidget* tile)
{
    tile->hide();
    tile->stopPlay();
}

void VideoLayout::removeVideo(VideoWidget* tile)
{
    if (!m_videos.removeOne(tile))
        return;
    takeOut(tile);
    changed();
}

void VideoLayout::removeById(const QString& studentId)
{
    for (VideoWidget* tile : m_videos) {
        if (tile->studentId() == studentId) {
            // This changes the list being walked, so the loop has to end here.
            removeVideo(tile);
            return;
        }
    }
}

void VideoLayout::keepOnly(const QStringList& ids)
{
    // Runs backwards so that takeAt does not shift the indexes still to be visited. countChanged
    // follows once, even when nothing was removed.
    for (int i = m_videos.size() - 1; i >= 0; --i) {
        if (!ids.contains(m_videos.at(i)->studentId(), Qt::CaseSensitive))
            takeOut(m_videos.takeAt(i));
    }
    changed();
}

bool VideoLayout::contains(const QString& studentId) const
{
    for (VideoWidget* tile : m_videos) {
        if (tile->studentId() == studentId)
            return true;
    }
    return false;
}

void VideoLayout::clear()
{
    for (VideoWidget* tile : qAsConst(m_videos))
        takeOut(tile);
    m_videos.clear();
    emit countChanged(0);
}

void VideoLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_videos.isEmpty())
        arrange();
}
