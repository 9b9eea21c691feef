#pragma once

#include <QString>

// The file operations of applying a staged update inside the application
// folder: which list paths may be touched, deleting them, and replacing a
// file without a moment in which it is missing.
namespace StagedFiles {

// root + "/" + relative, cleaned, when relative is a path strictly inside
// root: not empty, not absolute, no ".." element, not the folder itself and
// not the updater's own file ("update", or "update.exe" as a Windows list
// names it). Empty otherwise.
QString targetPath(const QString &root, const QString &relative);
bool isUpdaterFile(const QString &relative);

// Deletes a file, a link (as a link, never what it points to) or a folder
// with everything in it. A missing path counts as success.
bool removePath(const QString &path);

// Writes source's bytes beside target under a temporary name and renames
// that over target, keeping the old file's mode (and, as root, its owner);
// a new file takes source's mode. The source is deleted afterwards. The
// target is whole at every moment: the old one, or the new one.
bool replaceFile(const QString &source, const QString &target, QString *error = nullptr);

} // namespace StagedFiles
