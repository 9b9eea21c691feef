#pragma once

#include <QString>

// The program's own version. Only its first three numbers take part in
// update checks and comparisons.
inline const QString CLIENT_VERSION = QStringLiteral("1.0.9.0");

// True when version a is newer than version b: both split at "." (empty parts
// kept), the first three parts compared as decimal numbers (a part that is no
// number counts as 0). A version with fewer than three parts is never newer,
// nor does it make the other one newer.
bool isVersionNewer(const QString &a, const QString &b);
