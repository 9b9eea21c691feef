#pragma once

#include <QTimer>
#include <QWidget>

// Spinner of seven white dots on a dark rounded square (167 x 167). The owner
// calls start(), then raise() and show(), and hides it when the work ends.
class KvLoadingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KvLoadingWidget(QWidget *parent = nullptr);
    ~KvLoadingWidget() override;

    // Starts turning and centres the widget on its parent ((0, 0) without one).
    void start();

    int angle() const { return m_angle; }
    QTimer *tickTimer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tick();

    QTimer *m_timer;
    int m_angle = 0;
    int m_radius = 30; // distance of the dots, in hundredths of the shorter side
};
