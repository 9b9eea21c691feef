/*
 * Connects a player to a frame view and replaces the player when it fails, is stopped or gets
 * another address. play only notes the address and starts a timer, and startPlayer hands the
 * address to the player. Pictures pass in the decoder thread through a shared, locked Guard, which
 * also keeps the newest one for lastPicture and lastImage.
 */
#include "RtspStreamView.h"

#include "FrameView.h"
#include "RtspPlayer.h"

#include <QImage>
#include <QVBoxLayout>

#include <mutex>

// Shared by the widget and each player's picture handler, so it outlives the widget while a player
// is still ending. The lock covers all the other fields.
struct RtspStreamView::Guard
{
    std::mutex lock;
    FrameView* view = nullptr;
    QByteArray last;
    int width = 0;
    int height = 0;
};

RtspStreamView::RtspStreamView(QWidget* parent)
    : QWidget(parent)
    , m_guard(std::make_shared<Guard>())
{
    m_view = new FrameView(this);
    m_guard->view = m_view;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);

    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(100);
    connect(&m_startTimer, &QTimer::timeout, this, &RtspStreamView::startPlayer);
    makePlayer();
}

RtspStreamView::~RtspStreamView()
{
    {
        // Waits for a picture being delivered right now; later ones find a null view and are
        // dropped before the frame view is destroyed.
        std::lock_guard<std::mutex> lock(m_guard->lock);
        m_guard->view = nullptr;
    }
    releasePlayer(m_player);
}

void RtspStreamView::makePlayer()
{
    auto* player = new RtspPlayer;
    m_player = player;
    m_playerUrl.clear();
    connect(player, &RtspPlayer::playResult, this, [this, player](bool ok) {
        // A late failure of a player already replaced must not clear its successor.
        if (!ok && m_player == player)
            m_player = nullptr;  // it deletes itself once its thread ends
    });
    std::shared_ptr<Guard> guard = m_guard;
    connect(player, &RtspPlayer::yuvDataChanged, player, [guard](QByteArray data, int w, int h) {
        std::lock_guard<std::mutex> lock(guard->lock);
        if (!guard->view)
            return;
        // Only a picture the view accepted is kept, together with its size.
        if (guard->view->receive(data, w, h)) {
            guard->last = data;
            guard->width = w;
            guard->height = h;
        }
    }, Qt::DirectConnection);
}

void RtspStreamView::releasePlayer(RtspPlayer* player)
{
    if (!player)
        return;
    if (player->isRunning() || player->isFinished())
        player->stop();  // deletes itself after its thread finished
    else
        delete player;   // never started
}

void RtspStreamView::play(const QString& url)
{
    m_url = url;
    // An empty m_playerUrl means the player was never started and can take any address.
    if (m_player && !m_playerUrl.isEmpty() && m_playerUrl != url) {
        // Another tablet's screen: the old reader must not keep showing its own.
        releasePlayer(m_player);
        m_player = nullptr;
    }
    if (!m_player)
        makePlayer();
    // Starting again restarts the 100 ms: play(A) at 0 ms and play(B) at 60 ms start only B, at
    // 160 ms.
    m_startTimer.start();
}

void RtspStreamView::startPlayer()
{
    // The player may have failed and been cleared while the timer ran.
    if (!m_player)
        return;
    m_playerUrl = m_url;
    m_player->start(m_url, false);
}

void RtspStreamView::stopPlay()
{
    m_startTimer.stop();
    releasePlayer(m_player);
    m_player = nullptr;
}

bool RtspStreamView::lastPicture(QByteArray* data, int* width, int* height) const
{
    std::lock_guard<std::mutex> lock(m_guard->lock);
    if (m_guard->last.isEmpty())
        return false;
    *data = m_guard->last;
    *width = m_guard->width;
    *height = m_guard->height;
    return true;
}

QImage RtspStreamView::lastImage() const
{
    QByteArray data;
    int w = 0, h = 0;
    if (!lastPicture(&data, &w, &h))
        return QImage();
    return FrameView::toImage(data, w, h);
}
