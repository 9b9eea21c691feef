// Helper program for the tests: copies of it are the "other instances" that
// PublicUtils::killOtherProcess must end, and it reports where login.ini goes
// when started from a folder of the test's choosing.
//
//   pu_helper sleep [ignore-term]   prints "ready", waits until stdin closes
//   pu_helper kill                  ends the other copies, prints the result
//   pu_helper login <account> <flag>  writes login.ini, prints path and fields
//   pu_helper adapters              prints the adapter list, broadcasts, local IP and MAC
#include "NetworkFunctions.h"
#include "PublicUtils.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "sleep") == 0) {
        if (argc >= 3 && std::strcmp(argv[2], "ignore-term") == 0)
            std::signal(SIGTERM, SIG_IGN);
        std::printf("ready\n");
        std::fflush(stdout);
        char buf[64];
        while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        return 0;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("sorvano"));
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("kill")) {
        out << PublicUtils::killOtherProcess() << "\n";
        return 0;
    }
    if (args.value(1) == QLatin1String("login") && args.size() >= 4) {
        PublicUtils::writeLoginInfo(args.at(2), args.at(3));
        out << PublicUtils::loginIniPath() << "\n" << PublicUtils::readLoginInfo().join(QLatin1Char('|')) << "\n";
        return 0;
    }
    if (args.value(1) == QLatin1String("adapters")) {
        const QList<NetworkAdapter> all = NetworkFunctions::instance().adapters();
        for (const NetworkAdapter &a : all) {
            out << "adapter=" << a.name << "|" << a.physical << "|" << a.linkUp << "|" << a.loopback << "|"
                << a.ipv4() << "|" << a.netmask() << "|" << a.broadcast() << "|" << a.mac << "\n";
        }
        out << "broadcasts=" << NetworkFunctions::instance().broadcastAddresses().join(QLatin1Char(',')) << "\n"
            << "localIp=" << PublicUtils::localIp() << "\n"
            << "mac=" << PublicUtils::macAddress() << "\n";
        return 0;
    }
    return 2;
}
