/*
 * Answers every pixel metric query with 0, without asking the base style.
 */
#include "ButtonStyle.h"

ButtonStyle::ButtonStyle() = default;

ButtonStyle::~ButtonStyle() = default;

int ButtonStyle::pixelMetric(PixelMetric, const QStyleOption *, const QWidget *) const
{
    return 0;
}
