/*
 * Draws a ring of dots that a 100 ms timer turns: start() runs the timer and centres the widget,
 * tick() advances the angle and requests a repaint, and paintEvent draws everything anew from that
 * angle.
 */
#include "KvLoadingWidget.h"

#include <QPainter>

KvLoadingWidget::KvLoadingWidget(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint | Qt::NoDropShadowWindowHint);
    setFixedSize(167, 167);
    connect(m_timer, &QTimer::timeout, this, &KvLoadingWidget::tick);
}

KvLoadingWidget::~KvLoadingWidget() = default;

void KvLoadingWidget::start()
{
    m_timer->start(100);
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    else
        move(0, 0);
}

void KvLoadingWidget::tick()
{
    // Nine steps make a turn: 0, 40, up to 320, then 360 wraps to 0, so one turn takes about 0.9
    // s.
    m_angle += 40;
    if (m_angle >= 360)
        m_angle = 0;
    update();
}

void KvLoadingWidget::paintEvent(QPaintEvent *)
{
    const int side = qMin(width(), height());
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    painter.setOpacity(0.7);
    painter.drawRoundedRect(rect(), 15, 15, Qt::AbsoluteSize);

    painter.translate(width() / 2, height() / 2);
    // From here one unit is a hundredth of the shorter side: at 167 pixels, a radius of 30 puts
    // the dots about 50 pixels from the centre.
    painter.scale(side / 100.0, side / 100.0);
    painter.save();
    painter.rotate(m_angle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    // The dots grow along the ring at 45 degree steps from 0 to 270, which leaves the eighth
    // place, at 315, empty as the gap.
    static const int radii[] = {3, 3, 4, 4, 5, 5, 6};
    for (int r : radii) {
        painter.drawEllipse(QPoint(m_radius, 0), r, r);
        painter.rotate(45);
    }
    painter.restore();
}
