#pragma once

#include <QString>

#include <sys/types.h>

// What a program running as root may take as its configuration: a file that
// only root or the installation's owner can change. Anybody else who could
// write it (or the folder holding it, or swap in a link) could steer root.
namespace TrustedPath {

// The owner of path (lstat); uid_t(-1) when it cannot be examined.
uid_t ownerOf(const QString &path);

// Empty when path may be read: it is no link, it is owned by root or by
// installOwner, and neither its group nor others may write it; the folder
// that holds it must pass the same test. Otherwise why not, for the log. A
// missing path is judged by its folder alone, and *missing is set.
QString refusal(const QString &path, uid_t installOwner, bool *missing = nullptr);

// The same test for a folder itself.
QString folderRefusal(const QString &folder, uid_t installOwner);

} // namespace TrustedPath
