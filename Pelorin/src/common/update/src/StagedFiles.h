#pragma once

#include <QString>
#include <QStringList>

// The file operations of applying a staged update inside the application
// folder, as root: which list paths may be touched, deleting them, and
// replacing a file without a moment in which it is missing. Below the
// folder no link is ever followed: a list path that leads through a linked
// sub-folder is refused, so nothing is written or deleted outside.
namespace StagedFiles {

// root + "/" + relative, cleaned, when relative is a path strictly inside
// root: not empty, not absolute, no ".." element, not the folder itself and
// not the updater's own file ("update", or "update.exe" as a Windows list
// names it). Empty otherwise. A text test only; the operations below also
// refuse links on the way.
QString targetPath(const QString &root, const QString &relative);
bool isUpdaterFile(const QString &relative);
// The elements of a relative list path ("a/b\\c" -> a, b, c).
QStringList elements(const QString &relative);

// The first element on the way to root/relative (its folders, not the
// entry itself) that is a link or no folder; empty when there is none.
QString linkOnTheWay(const QString &root, const QString &relative);

// Deletes root/relative: a file, a link (as a link) or a folder with
// everything in it. A missing path counts as success; a path through a
// link is refused.
bool removePath(const QString &root, const QString &relative, QString *error = nullptr);

// The MD5 of root/relative when it is a file reached without a link; empty
// otherwise.
QString targetMd5(const QString &root, const QString &relative);

// Writes source's bytes beside root/relative under a temporary name and
// renames that over it, keeping the old file's mode (and, as root, its
// owner); a new file takes source's mode. Missing folders on the way are
// made. The source (never read through a link) is deleted afterwards. The
// target is whole at every moment: the old one, or the new one.
bool replaceFile(const QString &source, const QString &root, const QString &relative, QString *error = nullptr);

} // namespace StagedFiles
