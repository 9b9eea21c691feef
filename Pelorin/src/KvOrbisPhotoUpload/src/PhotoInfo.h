#pragma once

#include <QString>
#include <QStringList>

// One photo tile: a student with the first of their photos in the class
// list, or one photo in a student's own list. Passed by value.
struct PhotoInfo {
    bool checked = false;
    QString path;
    QString name;
    int count = 1;
    bool selectable = false;
    QString uuid;
    QStringList selectedPaths;

    // The thumbnail the session writes beside a photo: "<dir>/<base>_p.<suffix>",
    // base up to the first dot, suffix after the last one.
    static QString thumbnailPath(const QString &photoPath);
    QString thumbnailPath() const { return thumbnailPath(path); }
};
