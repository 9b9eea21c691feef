#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class FrameView;
#include "RtspPlayer.h"

// One tablet's stream in a widget: the player, its frame view and the
// hand-over between them, shared by every window that shows a tablet's
// screen. The player has no parent: it ends and deletes itself after its
// thread finished, so deleting the view never waits for a reader blocked on
// the network. The hand-over runs in the decoder thread and reaches the
// frame view only while the view is alive.
class RtspStreamView : public QWidget
{
    Q_OBJECT
public:
    explicit RtspStreamView(QWidget* parent = nullptr);
    ~RtspStreamView() override;

    // Starts the player 100 ms later. A player that failed or was stopped,
    // or one that plays another address, is replaced by a new one.
    void play(const QString& url);
    // Ends the player (it releases itself) and drops pending starts.
    void stopPlay();

    // The newest picture (packed I420), shared with the view, not copied.
    // False before the first picture.
    bool lastPicture(QByteArray* data, int* width, int* height) const;
    // The newest picture as 32-bit ARGB; null before the first picture.
    QImage lastImage() const;

    QString url() const { return m_url; }
    FrameView* view() const { return m_view; }
    RtspPlayer* player() const { return m_player; }

private:
    void makePlayer();
    void startPlayer();
    static void releasePlayer(RtspPlayer* player);

    struct Guard;
    std::shared_ptr<Guard> m_guard;
    FrameView* m_view = nullptr;
    QPointer<RtspPlayer> m_player;
    QString m_playerUrl;  // what m_player was started on
    QString m_url;
    QTimer m_startTimer;
};
