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
    p.drawEllipse(QRectF(rect()).center(), r, r);
    if (isChecked()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_color, 2));
        p.drawEllipse(QRectF(1, 1, width() - 2, height() - 2));
    }
}
