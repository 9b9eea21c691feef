#pragma once

#include <QString>

class QIODevice;

// The one MD5 rule of the main program, the updater and the update
// service: a digest is 32 hexadecimal digits, and two digests are the same
// whatever the case of their letters.
namespace Md5Digest {

bool isDigest(const QString &text);
// True when expected is a digest and equals actual, ignoring case.
bool matches(const QString &actual, const QString &expected);
// The lower-case digest of everything the device still holds; empty when it
// cannot be read.
QString ofDevice(QIODevice *device);
// The same for a file; empty when it cannot be opened or read.
QString ofFile(const QString &path);
// ofFile(path) matches expected.
bool fileMatches(const QString &path, const QString &expected);

} // namespace Md5Digest
