#pragma once

#include <QProxyStyle>

// The style of the dialog's tool buttons: every pixel metric 0, so the style
// sheet alone decides their margins and frames.
class ButtonStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ButtonStyle();
    ~ButtonStyle() override;

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};
