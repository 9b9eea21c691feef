#include "MoveToolButton.h"

#include <QDebug>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainterPath>

#include "ToolBar.h"
#include "ToolBarHolder.h"
#include "ToolId.h"

MoveToolButton::MoveToolButton(QWidget *parent)
    : QToolButton(parent)
{
}

void MoveToolButton::initUI()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar) {
        qDebug() << "pack-up handle built without a toolbar";
        return;
    }
    connect(this, &QToolButton::clicked, bar, [bar] { bar->postToolClick(ToolId::PackUp, QJsonObject()); });
    bar->registerToolButton(ToolId::PackUp, this);
}

QRect MoveToolButton::keptInside(QRect rect, const QRect &area)
{
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    return rect;
}

void MoveToolButton::placeBeside(const QRect &rect)
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar)
        return;
    bar->setGeometry(keptInside(rect, bar->screenGeometry()));
}

void MoveToolButton::mousePressEvent(QMouseEvent *event)
{
    const int radius = qMin(width(), height());
    QPainterPath round;
    round.addRoundedRect(QRectF(rect()), radius, radius, Qt::AbsoluteSize);
    if (!round.contains(event->pos()))
        return; // a corner of the square handle
    QToolButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressX = event->globalPos().x();
        m_pressY = event->globalPos().y();
    }
}

void MoveToolButton::mouseMoveEvent(QMouseEvent *event)
{
    QToolButton::mouseMoveEvent(event);
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar || !m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint delta(event->globalPos().x() - m_pressX, event->globalPos().y() - m_pressY);
    if (delta.isNull())
        return;
    m_pressX = event->globalPos().x();
    m_pressY = event->globalPos().y();
    bar->setGeometry(keptInside(bar->geometry().translated(delta), bar->screenGeometry()));
    m_moved = true;
}

void MoveToolButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool moved = m_moved;
    m_pressed = false;
    m_moved = false;
    if (!moved) {
        QToolButton::mouseReleaseEvent(event);
        return;
    }
    // A drag neither toggles nor clicks: let the button forget its press.
    setDown(false);
}
