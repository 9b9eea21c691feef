#pragma once

#include "QCefConfig.h"

#include <QObject>

class QApplication;
class QWebEngineProfile;

// The embedded browser of the process. Created once, after the application
// object and before the first view: it hands the configuration's switches to
// Chromium (QtWebEngine reads them when it starts, with the first view) and
// sets the user agent and cache folder of the default profile that every view
// uses.
class QCefContext : public QObject
{
    Q_OBJECT
public:
    QCefContext(QApplication *app, int argc, char **argv, const QCefConfig *config);
    ~QCefContext() override;

    // The context of the process, null before one is created.
    static QCefContext *instance();

    const QCefConfig *cefConfig() const { return &m_config; }
    QWebEngineProfile *profile() const;

    // Ends the browser's helper processes started by this process. For exits
    // that skip the application's destruction (_exit): without it they would
    // outlive the program. Returns how many were ended.
    static int endHelperProcesses(int graceMs = 1000);

private:
    QCefConfig m_config;
};
