#pragma once

#include <QString>

// Where teaching resources are downloaded: "Temp/TeachResource" in the
// application's local data folder, each resource in a sub-folder named by a
// hash of its full URL, under its own name reduced to a safe file name.
namespace ResourceFiles {

QString folder();
// The resource's name as a file name: no folders, no "." or "..", never
// empty; a missing or different suffix is taken from the file name of the
// URL's path.
QString fileName(const QString &name, const QString &url);
// The download target of a resource, or an empty text when it would lie
// outside folder.
QString targetPath(const QString &folder, const QString &name, const QString &url);
// A resource address: absolute http(s) as it is, anything else below the
// resource folder of the gateway.
QString resourceUrl(const QString &filepath, const QString &resDirUrl);

} // namespace ResourceFiles
