/*
 * Overrides the drawing of item text alone; the rest goes to the base style, which the proxy owns
 * once given.
 */
#pragma once

#include <QProxyStyle>

// Draws a combo box's shown text centred.
class AlignComboBoxProxy : public QProxyStyle
{
    Q_OBJECT
public:
    explicit AlignComboBoxProxy(QStyle *base = nullptr);

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
};
