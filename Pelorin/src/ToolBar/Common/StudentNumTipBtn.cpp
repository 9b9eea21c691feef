#include "StudentNumTipBtn.h"

#include <QMouseEvent>
#include <QPainter>

StudentNumTipBtn::StudentNumTipBtn(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void StudentNumTipBtn::setNum(const int &online, const int &total)
{
    m_online = online;
    m_total = total;
    update();
}

void StudentNumTipBtn::mouseReleaseEvent(QMouseEvent *event)
{
    if (rect().contains(event->pos()))
        emit sigBtnClicked();
}

void StudentNumTipBtn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const qreal side = qMin(width(), height()) / 7.0 * 3;
    QRectF square(0, 0, side, side);
    square.moveCenter(QRectF(rect()).center());
    painter.setPen(QPen(QColor(QStringLiteral("#333333")), 1));
    painter.drawLine(square.topRight(), square.bottomLeft());

    const QPointF centre = square.center();
    square.setSize(QSizeF(side * 1.5, side * 1.5));
    square.moveCenter(centre);
    QFont font = painter.font();
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    painter.setFont(font);

    const qreal half = width() / 2.0;
    painter.setPen(QColor(QStringLiteral("#DE6F6F")));
    painter.drawText(QRectF(0, square.top(), half + 5, square.height()), Qt::AlignTop | Qt::AlignHCenter,
                     QString::number(m_online));
    painter.setPen(QColor(QStringLiteral("#333333")));
    painter.drawText(QRectF(half - 5, square.top(), half + 5, square.height()), Qt::AlignBottom | Qt::AlignHCenter,
                     QString::number(m_total));
}
