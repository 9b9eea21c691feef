#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class FrameView;
#include "RtspPlayer.h"

// One tablet's screen over the primary screen's work area, frameless and
// above every other window. The player has no parent: it ends and deletes
// itself after its thread finished, so deleting the window never waits for a
// reader blocked on the network.
class MiracastWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MiracastWidget(QWidget* parent = nullptr);
    ~MiracastWidget() override;

    // Shows the window and starts playing 100 ms later. After a player that
    // failed or was stopped, a new one is made.
    void play(const QString& url);
    void stopPlay();

    QString url() const { return m_url; }
    FrameView* view() const { return m_view; }
    RtspPlayer* player() const { return m_player; }

private:
    void makePlayer();
    void startPlayer();
    static void releasePlayer(RtspPlayer* player);

    // Shared with the player's decoder thread: cleared first in the
    // destructor, so a picture never reaches a dying view.
    struct Guard;
    std::shared_ptr<Guard> m_guard;
    FrameView* m_view = nullptr;
    QPointer<RtspPlayer> m_player;
    QString m_url;
    QTimer m_startTimer;
};
