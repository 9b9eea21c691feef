#pragma once

#include <QString>

// The program's own version; an update notice is shown for the same
// major.minor.patch.
inline const QString CLIENT_VERSION = QStringLiteral("1.0.9.0");
