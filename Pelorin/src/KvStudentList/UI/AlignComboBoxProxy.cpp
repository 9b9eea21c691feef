/*
 * Ignores the alignment flags it is given and passes centred ones to the base style, which does
 * the actual drawing.
 */
#include "AlignComboBoxProxy.h"

AlignComboBoxProxy::AlignComboBoxProxy(QStyle *base) : QProxyStyle(base) {}

void AlignComboBoxProxy::drawItemText(QPainter *painter, const QRect &rect, int, const QPalette &pal,
                                      bool enabled, const QString &text, QPalette::ColorRole textRole) const
{
    QProxyStyle::drawItemText(painter, rect, Qt::AlignHCenter | Qt::AlignVCenter, pal, enabled, text, textRole);
}
