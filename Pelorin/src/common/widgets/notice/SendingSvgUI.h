#pragma once

#include <QSvgRenderer>
#include <QWidget>

class QTimer;

// Turning "loading" picture shown while files or questions are sent. The
// owner shows and hides it.
class SendingSvgUI : public QWidget
{
    Q_OBJECT

public:
    explicit SendingSvgUI(QWidget *parent = nullptr);
    ~SendingSvgUI() override;

    void start();
    void stop();

    int angle() const { return m_angle; }
    bool isRunning() const;
    const QSvgRenderer &renderer() const { return m_renderer; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tick();

    QSvgRenderer m_renderer;
    QTimer *m_timer = nullptr;
    int m_angle = 0;
};
