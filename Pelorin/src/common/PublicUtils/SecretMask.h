#pragma once

#include <QString>

// Keeps secrets out of the log: the access token in page addresses
// ("key=...", "token=...", "access_token=..."), in headers and JSON
// ("access_token": "..."), and passwords in form bodies are replaced by a
// fixed mark before a line is written, whoever wrote it.
namespace SecretMask {

// The mark that stands in for a secret.
QString mark();

// text with every secret value replaced by mark().
QString masked(const QString &text);

// Puts a message handler in front of the current one that masks every
// message before passing it on (to the log file's handler, or to Qt's own,
// which writes to standard error). Call after the log file is installed;
// calling it again changes nothing.
void installMessageFilter();

} // namespace SecretMask
