#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Saves the widget's grab as file in PELORIN_SCREENSHOT_DIR, kept with the
// test log for a look by eye; true (and nothing written) when none is named.
inline bool saveShot(QWidget *w, const QString &file)
{
    const QString dir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    return w->grab().save(QDir(dir).filePath(file));
}
