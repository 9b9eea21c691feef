#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class FakeHttpServer;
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

// Starts server on a fresh loopback address on the gateway's port and points
// the server settings at it (test mode: ports in the URLs).
bool serveGateway(FakeHttpServer &server);

// Writes KvConfig.ini for a gateway on address (test mode, ports in the
// URLs), with the reachability probe asking for reachabilityHost.
void writeKvConfig(const QString &path, const QString &address, const QString &reachabilityHost);

} // namespace LoginTestSupport

// main() of a login test: private data folder, captured log, the application.
#define LOGIN_TEST_MAIN(TestClass)                                                                         \
    int main(int argc, char **argv)                                                                        \
    {                                                                                                      \
        LoginTestSupport::usePrivateDataFolder();                                                          \
        LoginTestSupport::captureLog();                                                                    \
        QApplication app(argc, argv);                                                                      \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return QTest::qExec(&tc, argc, argv);                                                              \
    }
