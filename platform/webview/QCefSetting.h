#pragma once

#include <QColor>

// Settings of one browser view. The windowless frame rate has no QtWebEngine
// counterpart (the view always renders in its own window) and is only kept.
class QCefSetting
{
public:
    bool plugins() const { return m_plugins; }
    void setPlugins(bool enabled) { m_plugins = enabled; }

    int windowlessFrameRate() const { return m_windowlessFrameRate; }
    void setWindowlessFrameRate(int fps) { m_windowlessFrameRate = fps; }

    // Invalid: the context's background colour.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }

private:
    bool m_plugins = false;
    int m_windowlessFrameRate = 30;
    QColor m_backgroundColor;
};
