#include "MiracastWidget.h"

#include "FrameView.h"
#include "RtspPlayer.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <mutex>

struct MiracastWidget::Guard
{
    std::mutex lock;
    FrameView* view = nullptr;
};

MiracastWidget::MiracastWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_guard(std::make_shared<Guard>())
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_view = new FrameView(this);
    m_guard->view = m_view;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);

    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(100);
    connect(&m_startTimer, &QTimer::timeout, this, &MiracastWidget::startPlayer);
    makePlayer();
}

MiracastWidget::~MiracastWidget()
{
    {
        std::lock_guard<std::mutex> lock(m_guard->lock);
        m_guard->view = nullptr;
    }
    releasePlayer(m_player);
}

void MiracastWidget::makePlayer()
{
    auto* player = new RtspPlayer;
    m_player = player;
    connect(player, &RtspPlayer::playResult, this, [this, player](bool ok) {
        if (!ok && m_player == player)
            m_player = nullptr;  // it deletes itself once its thread ends
    });
    std::shared_ptr<Guard> guard = m_guard;
    connect(player, &RtspPlayer::yuvDataChanged, player, [guard](QByteArray data, int w, int h) {
        std::lock_guard<std::mutex> lock(guard->lock);
        if (guard->view)
            guard->view->receive(data, w, h);
    }, Qt::DirectConnection);
}

void MiracastWidget::releasePlayer(RtspPlayer* player)
{
    if (!player)
        return;
    if (player->isRunning() || player->isFinished())
        player->stop();  // deletes itself after its thread finished
    else
        delete player;   // never started
}

void MiracastWidget::play(const QString& url)
{
    m_url = url;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    show();
    raise();
    if (!m_player)
        makePlayer();
    m_startTimer.start();
}

void MiracastWidget::startPlayer()
{
    if (m_player)
        m_player->start(m_url, false);
}

void MiracastWidget::stopPlay()
{
    m_startTimer.stop();
    releasePlayer(m_player);
    m_player = nullptr;
}
