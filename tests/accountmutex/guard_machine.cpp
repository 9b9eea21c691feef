// One machine of the account guard test: guard_machine <broker host> <MAC>
// <account> <application name>. Prints the guard's log lines and its reports
// on stdout, one per line, and ends when stdin closes.
#include "FixedAdapters.h"
#include "KvAccountMutext.h"
#include "NetworkFunctions.h"
#include "UrlConfig.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

namespace {

void printLine(const QString &line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

void forwardLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    printLine(QStringLiteral("log: ") + text);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        printLine(QStringLiteral("usage: guard_machine <host> <mac> <account> <application>"));
        return 2;
    }
    qInstallMessageHandler(forwardLog);
    QCoreApplication::setApplicationName(args.at(4));
    static FixedAdapters adapter;
    adapter.mac = args.at(2);
    NetworkFunctions::setInstance(&adapter);
    MQTT_HOST = args.at(1);
    UserSession::instance()->user.username = args.at(3);

    KvAccountMutext *guard = KvAccountMutext::instance();
    QObject::connect(guard, &KvAccountMutext::sigAccountMutex, [] { printLine(QStringLiteral("sigAccountMutex")); });

    QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinWatch, &QSocketNotifier::activated, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
