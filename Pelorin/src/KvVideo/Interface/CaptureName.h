#pragma once

#include <QString>

// Names of screen pictures: folder + "/" + milliseconds since the epoch. Two
// names asked for in the same millisecond (by any thread) get different
// numbers, so a second picture never replaces the first.
namespace CaptureName {

qint64 uniqueMillis();
QString uniqueBase(const QString& folder);

} // namespace CaptureName
