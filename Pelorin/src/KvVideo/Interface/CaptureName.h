#pragma once

#include <QString>

// Names of screen pictures: folder + "/" + milliseconds since the epoch. Two
// names asked for in the same millisecond (by any thread) get different
// numbers, so a second picture never replaces the first.
namespace CaptureName {

qint64 uniqueMillis();
QString uniqueBase(const QString& folder);

// The folder of a lesson's captures: imageCache/<lesson id>, the id reduced
// to a safe file name (other characters become "_", and a name that had to
// change gets a hash of the id, so two ids never share a folder). Created
// when missing.
QString lessonFolder(const QString& lessonId);

} // namespace CaptureName
