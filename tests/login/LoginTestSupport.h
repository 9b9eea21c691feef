#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What the login tests share: a private data folder and key file, the
// messages the program logged, and the notices on screen.
namespace LoginTestSupport {

// Points the data folder (XDG_DATA_HOME) and the data-protection key at a
// fresh temporary folder; call in main() before the application exists.
QString usePrivateDataFolder();
// Records every message from here on (and passes it to Qt Test's handler).
void captureLog();
QStringList capturedLog();
// Log lines that hold one of the secrets.
QStringList linesHolding(const QStringList &secrets);

// The text of the visible Toast, or an empty text.
QString visibleToast();
void hideToasts();

// Writes KvConfig.ini for a gateway on address (test mode, ports in the
// URLs), with the reachability probe asking for reachabilityHost.
void writeKvConfig(const QString &path, const QString &address, const QString &reachabilityHost);

} // namespace LoginTestSupport
