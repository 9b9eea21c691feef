#pragma once

#include <QString>
#include <QWidget>

class RtspStreamView;
class VideoToolbar;

// One compared screen: the student's stream above a strip with the name and
// a close button.
class VideoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VideoWidget(QWidget* parent = nullptr);

    void setInfo(const QString& studentId, const QString& name);
    // Starts the player 100 ms later.
    void play(const QString& url);
    void stopPlay();

    QString studentId() const { return m_studentId; }
    QString url() const { return m_url; }
    RtspStreamView* stream() const { return m_stream; }
    VideoToolbar* toolbar() const { return m_toolbar; }

signals:
    void closeVideo();

private:
    RtspStreamView* m_stream;
    VideoToolbar* m_toolbar;
    QString m_studentId;
    QString m_url;
};
