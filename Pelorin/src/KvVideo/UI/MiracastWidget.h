#pragma once

#include <QString>
#include <QWidget>

class FrameView;
class RtspPlayer;
class RtspStreamView;

// One tablet's screen over the primary screen's work area, frameless and
// above every other window.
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

    QString url() const;
    FrameView* view() const;
    RtspPlayer* player() const;

private:
    RtspStreamView* m_stream = nullptr;
};
