#pragma once

#include <QString>

namespace Elevation {

// True when the process runs as root.
bool isUserAdmin();

// Starts the program at path with administrator rights through pkexec,
// carrying only DISPLAY and XAUTHORITY along (pkexec drops the environment).
// parameters is one text split into arguments at blanks. True when pkexec
// went on to run the program: the child became it, or it ended with a status
// other than 126 (prompt dismissed) and 127 (not authorised). The program
// "pkexec" is looked up on PATH.
bool runAsAdmin(const QString &path, const QString &parameters);

} // namespace Elevation
