/*
 * Draws a soft border around a widget from inside an event filter, as a stack of rounded outlines
 * that fade towards the edge. The install method ties one such filter to a widget through a
 * dynamic property and replaces an earlier one.
 */
#include "KvBorderShadow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace {
const char kProperty[] = "CustomBorderShadow";

// A rounded rectangle whose roundness (0..99) is relative to its shorter side,
// as the older QPainterPath::addRoundRect drew it.
void addRounded(QPainterPath &path, int x, int y, int w, int h, int roundness)
{
    // Qt takes relative radii as percentages of half the width and height. For 200 by 100 and
    // roundness 10, xr becomes 5 and yr stays 10, which is 5 pixels both ways, so the corners stay
    // circular.
    qreal xr = roundness;
    qreal yr = roundness;
    if (w > h && w > 0)
        xr = xr * h / w;
    else if (h > w && h > 0)
        yr = yr * w / h;
    path.addRoundedRect(QRectF(x, y, w, h), xr, yr, Qt::RelativeSize);
}
} // namespace

KvBorderShadow::KvBorderShadow(QObject *parent)
    : QObject(parent)
{
}

KvBorderShadow::~KvBorderShadow() = default;

void KvBorderShadow::setRoundness(int roundness)
{
    m_roundness = roundness;
}

int KvBorderShadow::ringAlpha(int i)
{
    // Gives 150, 100 and 79 for rings 0, 1 and 2, and 0 from ring 9 on, where the formula would
    // turn negative.
    return qMax(0, int(150 - 50 * std::sqrt(double(i))));
}

void KvBorderShadow::install(QWidget *widget)
{
    auto *old = qobject_cast<KvBorderShadow *>(widget->property(kProperty).value<QObject *>());
    // Without this the old filter would go on drawing its border under the new one.
    if (old && old != this) {
        widget->removeEventFilter(old);
        old->deleteLater();
    }
    widget->setProperty(kProperty, QVariant::fromValue<QObject *>(this));
    widget->installEventFilter(this);
    // Made without parent by its users; the widget takes it along.
    if (!parent())
        setParent(widget);
}

bool KvBorderShadow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const int w = widget->width();
        const int h = widget->height();
        const int s = m_width;
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        addRounded(path, s, s, w - 2 * s, h - 2 * s, m_roundness);
        painter.fillPath(path, QBrush(Qt::transparent));
        QColor color = m_color;
        for (int i = 0; i < s; ++i) {
            QPainterPath ring;
            ring.setFillRule(Qt::WindingFill);
            // Ring 0 is the innermost: with s = 10 the insets run from 10 down to 1 while the
            // alpha falls.
            addRounded(ring, s - i, s - i, w - 2 * (s - i), h - 2 * (s - i), m_roundness);
            color.setAlpha(ringAlpha(i));
            painter.setPen(color);
            painter.drawPath(ring);
        }
    }
    // The base returns false, so the widget's own painting follows on top; the painter has already
    // ended with the block above.
    return QObject::eventFilter(watched, event);
}
