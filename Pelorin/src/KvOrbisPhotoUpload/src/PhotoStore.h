#pragma once

#include <QString>

// Where the photos of a collection lie: "photograph" in the application's
// local data folder, one sub-folder per student. Names come from the
// tablets, so each is reduced to a safe name and every target is checked to
// lie inside the folder before anything is written or deleted.
namespace PhotoStore {

QString photoFolder();
// The student's folder name: the uuid when it is letters, digits, "-" and
// "_" only, else a hash of it.
QString studentFolderName(const QString &uuid);
// A hash of the whole URL plus the suffix of its file name when that suffix
// is letters and digits: two URLs with one file name keep both photos.
QString photoFileName(const QString &url);
// The target of a photo, or an empty text when it would lie outside folder.
QString photoPath(const QString &folder, const QString &uuid, const QString &url);
bool isInside(const QString &path, const QString &folder);
// Only http and https photos are fetched.
bool isFetchable(const QString &url);

} // namespace PhotoStore
