/*
 * Turns an SVG picture about its centre: while the timer runs, tick() advances the angle every 100
 * ms and paintEvent renders the picture at that angle.
 */
#include "SendingSvgUI.h"

#include <QPainter>
#include <QTimer>

SendingSvgUI::SendingSvgUI(QWidget *parent)
    : QWidget(parent), m_renderer(QStringLiteral(":/ToolbarImage/res/loading.svg"))
{
}

SendingSvgUI::~SendingSvgUI() = default;

void SendingSvgUI::start()
{
    // Made at the first start only, so stop() and isRunning() must allow for a null timer.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &SendingSvgUI::tick);
    }
    m_timer->start(100);
}

void SendingSvgUI::stop()
{
    if (m_timer)
        m_timer->stop();
}

bool SendingSvgUI::isRunning() const
{
    return m_timer && m_timer->isActive();
}

void SendingSvgUI::tick()
{
    m_angle += 30;
    // 360 itself is kept and draws like 0; the next step, 390, becomes 30.
    if (m_angle > 360)
        m_angle %= 360;
    update();
}

void SendingSvgUI::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    const qreal side = qMin(width(), height()) - 1;
    const QRectF square(-side / 2, -side / 2, side, side);
    painter.rotate(m_angle);
    m_renderer.render(&painter, square);
}
