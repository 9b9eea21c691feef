#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

// Process-wide settings of the embedded browser, handed to QCefContext before
// the first view exists. A plain value: set what you need, the rest keeps its
// default. The log level has no QtWebEngine counterpart and is only kept.
class QCefConfig
{
public:
    QString userAgent() const { return m_userAgent; }
    void setUserAgent(const QString &agent) { m_userAgent = agent; }

    int logLevel() const { return m_logLevel; }
    void setLogLevel(int level) { m_logLevel = level; }

    // The name under which QCefView::exposeObject(QObject*) shows its object.
    QString bridgeObjectName() const { return m_bridgeObjectName; }
    void setBridgeObjectName(const QString &name) { m_bridgeObjectName = name; }

    // Page background before the page paints; invalid: the view's default.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }

    // Where the browser keeps its cache and storage; empty: QtWebEngine's default.
    QString cachePath() const { return m_cachePath; }
    void setCachePath(const QString &path) { m_cachePath = path; }

    // Chromium switches without the leading "--", e.g. "disable-spell-checking".
    void addCommandLineSwitch(const QString &name);
    // Chromium switches with a value, e.g. "renderer-process-limit" = "1".
    void addCommandLineSwitchWithValue(const QString &name, const QString &value);
    QList<QPair<QString, QString>> commandLineSwitches() const { return m_switches; }

    // The switches as Chromium flags: "--name" or "--name=value".
    QStringList chromiumFlags() const;

private:
    QString m_userAgent;
    int m_logLevel = 0;
    QString m_bridgeObjectName = QStringLiteral("CallBridge");
    QColor m_backgroundColor;
    QString m_cachePath;
    QList<QPair<QString, QString>> m_switches; // value empty: a switch without value
};
