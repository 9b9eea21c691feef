#include "KvColorButton.h"

#include <QPainter>

KvColorButton::KvColorButton(QWidget* parent)
    : QPushButton(parent)
{
    setCheckable(true);
    setFixedSize(33, 33);
    setCursor(Qt::PointingHandCursor);
}

void KvColorButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void KvColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    const qreal r = width() / 2.0 - 3;
    const QPointF centre = QRectF(rect()).center();
    p.drawEllipse(centre, r, r);
    // The pop-up is nearly black: a dark swatch gets a light edge, and its
    // ring is drawn light, or neither could be seen.
    const bool dark = m_color.lightness() < 80;
    const QColor edge(255, 255, 255, 170);
    if (dark) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(edge, 1.5));
        p.drawEllipse(centre, r - 0.75, r - 0.75);
    }
    if (isChecked()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(dark ? edge : m_color, 2));
        p.drawEllipse(QRectF(1, 1, width() - 2, height() - 2));
    }
}
