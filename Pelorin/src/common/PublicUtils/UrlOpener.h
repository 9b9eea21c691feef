#pragma once

#include <QObject>
#include <QUrl>

// Opens pages and files with the desktop's opener (xdg-open) for
// QDesktopServices::openUrl. Qt's own way starts the opener detached with
// this program's output streams: whatever it prints, page addresses with the
// teacher's token among it, would land in this program's output. Here its
// output is read, and a failure is logged in one line with secrets masked.
class UrlOpener : public QObject
{
    Q_OBJECT
public:
    // Takes over http, https and file URLs for QDesktopServices::openUrl.
    static void install();
    static UrlOpener *instance();

    // The opener program; "xdg-open" unless set (tests).
    void setProgram(const QString &program) { m_program = program; }

public slots:
    void openUrl(const QUrl &url);

signals:
    // The opener ended; exitCode -1 when it did not start or crashed.
    void finished(const QUrl &url, int exitCode);

private:
    UrlOpener() = default;
    QString m_program = QStringLiteral("xdg-open");
};
