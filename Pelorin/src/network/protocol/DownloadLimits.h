#pragma once

#include <QString>

// Size bounds of the downloads a peer can cause: a tablet or a page names the
// address, so nothing it names may fill the disk. Read from the [Download]
// group of KvConfig.ini (in MiB); the defaults are generous for classroom
// files.
namespace DownloadLimits {

enum Kind {
    Photo,     // a tablet's photo ("photoMaxMB", 64)
    Picture,   // answer pictures and previews ("pictureMaxMB", 32)
    ThemeFile, // group-learning theme attachments ("themeFileMaxMB", 512)
    Resource,  // teaching resources for distribution ("resourceMaxMB", 4096)
    Avatar,    // students' avatars ("avatarMaxMB", 4)
};

// The bound in bytes, read once from KvConfig.ini.
qint64 maxBytes(Kind kind);

// Reads the bounds again from a file (tests; empty: KvConfig.ini).
void load(const QString &configFile = QString());

} // namespace DownloadLimits
