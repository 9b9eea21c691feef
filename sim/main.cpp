// pelorin-sim: the servers and tablets of a classroom, for running the
// program on one machine.
//
//   pelorin-sim cloud --address 127.0.0.1 [--port-base 0] [--qr-seconds 4] [--tablets-per-class 0]
//     gateway (8081, also the sign-on pages), classroom service (9000),
//     broker (1883), the account-guard watch and optional tablets of the
//     online classes.
//   pelorin-sim classroom --address 10.232.0.2 [--tablets 30] [--http-port 80]
//     the local classroom server of offline mode: discovery answers (UDP
//     65503), broker (1883), classroom service (80), tablets of class "0".
//
// Prints one line per event on stdout ("seen login password", ...) and
// "ready" once everything listens; SIGINT/SIGTERM end it cleanly.
#include "ClassroomServiceSim.h"
#include "DiscoveryResponder.h"
#include "GatewaySim.h"
#include "GuardWatch.h"
#include "SimEvents.h"
#include "SimRoster.h"
#include "TabletAnswers.h"
#include "TabletScreens.h"
#include "TabletSwarm.h"
#include "TeacherPad.h"
#include "TestBroker.h"
#include "UpdateServerSim.h"
#include "WebPages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {
// The read end is at 0 and the write end at 1. The pipe carries a signal from the handler, where
// hardly any call is allowed, into the event loop, where Qt can be used.
int g_signalPipe[2] = {-1, -1};

// Runs in the middle of whatever the program was doing, so it must not allocate, print or call Qt;
// write() is one of the few calls permitted in a signal handler. Both signals send the same byte,
// as both mean quit.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

void quitOnSignals(QCoreApplication &app)
{
    // Without a pipe the handlers are not installed, and the signals keep the behaviour they had,
    // which by default ends the process at once without the cleanup in main().
    if (::pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    // The byte has to be read, or the notifier would fire again as long as it waits in the pipe.
    // quit() then makes exec() return, and main() goes on to its cleanup.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        app.quit();
    });
    // Installed last, when the pipe and its notifier are there to take the byte.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

// Prints the reason and gives the exit code, so that main() can stop with a single return. That
// return still destroys what was started so far.
int fail(const QString &what)
{
    SimEvents::say(QStringLiteral("error: ") + what);
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    // Made before the servers and sockets, which need it, and so destroyed after all the other
    // locals of main().
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("role"), QStringLiteral("cloud | classroom"));
    parser.addOption({QStringLiteral("address"), QStringLiteral("address to serve on"), QStringLiteral("ip"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("qr-seconds"), QStringLiteral("seconds until a QR code is confirmed"),
                      QStringLiteral("s"), QStringLiteral("4")});
    parser.addOption({QStringLiteral("tablets"), QStringLiteral("tablets of the offline class"), QStringLiteral("n"),
                      QStringLiteral("30")});
    parser.addOption({QStringLiteral("tablets-per-class"), QStringLiteral("tablets of each online class"),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("http-port"), QStringLiteral("port of the local classroom service"),
                      QStringLiteral("port"), QStringLiteral("80")});
    parser.addOption({QStringLiteral("churn"), QStringLiteral("mean seconds between tablets leaving"),
                      QStringLiteral("s"), QStringLiteral("25")});
    // Two numbers in one value, split below: "90,300" is a first round after 90 seconds and a
    // repeat every 300.
    parser.addOption({QStringLiteral("tablet-tools"),
                      QStringLiteral("seconds after a lesson's start for the tablets' tools (broadcast, screens, "
                                     "projection, tablet pick), then every so many seconds again; 0 for none, "
                                     "FIRST,0 for one round"),
                      QStringLiteral("first,repeat"), QStringLiteral("90,300")});
    parser.addOption({QStringLiteral("new-version"),
                      QStringLiteral("the update server offers this newer version (e.g. 1.0.10) with a package"),
                      QStringLiteral("version")});
    parser.addOption({QStringLiteral("update-log"), QStringLiteral("where the update package notes that it ran"),
                      QStringLiteral("file"), QStringLiteral("/tmp/pelorin-sim-update.log")});
    parser.addOption({QStringLiteral("local-server"),
                      QStringLiteral("the local classroom server's address, whose statistics the analysis page reads too"),
                      QStringLiteral("ip")});
    parser.addHelpOption();
    // Ends the process itself for --help and for an unknown option, so the code below sees only
    // options that were declared.
    parser.process(app);
    const QStringList roles = parser.positionalArguments();
    // value(0) gives an empty string when no role was named, which leads to the help text in the
    // last branch.
    const QString role = roles.value(0);
    const QString address = parser.value(QStringLiteral("address"));
    // Set up before anything is started: a signal that comes during the setup leaves its byte in
    // the pipe, and the program quits once the event loop runs.
    quitOnSignals(app);

    // Both roles need the broker, and the guard watch, the teacher's tablet and the swarms connect
    // to it, so it starts first. Being declared before them, it is also destroyed after the
    // objects held by the pointers below.
    TestBroker broker;
    if (!broker.start(address, 1883))
        return fail(QStringLiteral("no broker on %1:1883").arg(address));

    // Declared outside the branches because the objects must live until exec() has returned. Those
    // that the chosen role does not use stay null.
    std::unique_ptr<GatewaySim> gateway;
    std::unique_ptr<ClassroomServiceSim> classroom;
    std::unique_ptr<GuardWatch> guard;
    std::unique_ptr<DiscoveryResponder> discovery;
    std::unique_ptr<UpdateServerSim> updates;
    std::unique_ptr<FakeHttpServer> site; // the server's root on port 80
    // Plain pointers: the application is the parent of each swarm, but they are deleted by hand at
    // the end to get the order right.
    QList<TabletSwarm *> swarms;
    std::unique_ptr<TabletScreens> screens;
    std::unique_ptr<TeacherPad> teacherPad;
    const QStringList rounds = parser.value(QStringLiteral("tablet-tools")).split(QLatin1Char(','));
    // Shared by both roles. It uses classroom for the upload store, so the classroom service has
    // to exist before this is called. The teacher's tablet is given a plain pointer to screens,
    // which therefore has to stay alive as long as the tablet does.
    const auto makeTeacherPad = [&]() -> bool {
        screens = std::make_unique<TabletScreens>(address);
        teacherPad = std::make_unique<TeacherPad>(screens.get());
        // A missing or unreadable number becomes 0: "60" gives a first round at 60 and no repeat,
        // the same as "60,0".
        teacherPad->setRounds(rounds.value(0).toInt(), rounds.value(1).toInt());
        teacherPad->setUploads(classroom->uploads());
        return teacherPad->start(address, 1883);
    };
    const int churn = parser.value(QStringLiteral("churn")).toInt();

    if (role == QLatin1String("cloud")) {
        gateway = std::make_unique<GatewaySim>();
        gateway->setQrConfirmSeconds(parser.value(QStringLiteral("qr-seconds")).toInt());
        // The analysis page asks each address in this list. The local server's is added without a
        // port, which means port 80 unless the option's value names one itself.
        QStringList services{QStringLiteral("http://%1:9000").arg(address)};
        if (parser.isSet(QStringLiteral("local-server")))
            services << QStringLiteral("http://") + parser.value(QStringLiteral("local-server"));
        // The pages on both web addresses: the question bank's on the gateway's
        // port, the teaching resources' on the server's root.
        WebPages pages(services);
        // The routes go in before listen(), so the first request already finds them. The full
        // addresses in config.json are made later, at each request.
        if (!pages.addRoutes(gateway->http()))
            return fail(QStringLiteral("the web pages cannot be served (no qwebchannel.js)"));
        if (!gateway->listen(address, 8081))
            return fail(QStringLiteral("gateway cannot listen on %1:8081").arg(address));
        classroom = std::make_unique<ClassroomServiceSim>(QStringLiteral("classroom-service"));
        classroom->setLiveServer(address);
        if (!classroom->listen(address, 9000))
            return fail(QStringLiteral("classroom service cannot listen on %1:9000").arg(address));
        // The update server: the manual check goes to the classroom service,
        // the silent one to the server's root.
        updates = std::make_unique<UpdateServerSim>();
        // offer() is called only when the option is given. Without it the routes below are still
        // added and answer that there is no newer version.
        if (parser.isSet(QStringLiteral("new-version")) && !updates->offer(parser.value(QStringLiteral("new-version")),
                                                                           parser.value(QStringLiteral("update-log"))))
            return fail(QStringLiteral("cannot make the update package"));
        // The same object serves both servers, so a manual and a silent check get the same version
        // and MD5, each with a download address on the server it asked.
        updates->addRoutes(classroom->http());
        site = std::make_unique<FakeHttpServer>();
        updates->addRoutes(*site);
        // The server's log is emptied after each request so that it does not grow through a long
        // run. The call is queued, so it runs after the signal has been delivered and not while
        // req is still being used.
        QObject::connect(site.get(), &FakeHttpServer::requestReceived, site.get(), [&site](const FakeHttpServer::Request &req) {
            SimEvents::say(QStringLiteral("site %1 %2").arg(QString::fromLatin1(req.method), req.path));
            QMetaObject::invokeMethod(site.get(), &FakeHttpServer::clearLog, Qt::QueuedConnection);
        });
        // The result is not needed here: the script that this call depends on was already found
        // when the same pages were added to the gateway.
        pages.addRoutes(*site);
        // On Linux, ports below 1024 are normally open only to a privileged process.
        if (!site->listen(address, 80))
            return fail(QStringLiteral("the server's root cannot listen on %1:80").arg(address));
        guard = std::make_unique<GuardWatch>();
        if (!guard->start(address, 1883))
            return fail(QStringLiteral("guard watch cannot reach the broker"));
        // With 0, the default, or with text that is not a number, no teacher's tablet is made
        // either, and teacherPad stays null.
        const int perClass = parser.value(QStringLiteral("tablets-per-class")).toInt();
        if (perClass > 0) {
            if (!makeTeacherPad())
                return fail(QStringLiteral("the teacher's tablet cannot reach the broker"));
            // Each online class gets its own swarm, but all of them share the one teacher's tablet
            // and the one classroom service.
            for (const QString &id : SimRoster::onlineClassIds()) {
                // The parent takes care of a swarm that fails to start: it is not yet in the list,
                // and the application deletes it when main() returns.
                auto *swarm = new TabletSwarm(id, &app);
                swarm->setChurnSeconds(churn);
                swarm->setTeacherPad(teacherPad.get());
                swarm->setClassroom(classroom->questions(), classroom->uploads());
                swarm->setBank(classroom->bank());
                // Connected before start(), so that no photo planned by the running tablets is
                // missed by the teacher's tablet.
                QObject::connect(swarm->answers(), &TabletAnswers::photoPlanned, teacherPad.get(),
                                 &TeacherPad::expectPhoto);
                if (!swarm->start(address, 1883, perClass))
                    return fail(QStringLiteral("tablets of class %1 cannot start").arg(id));
                swarms.append(swarm);
            }
        }
        SimEvents::say(QStringLiteral("demo account: %1  password: %2  (password reset code %3)")
                           .arg(SimRoster::demoPhone(), SimRoster::defaultPassword(), SimRoster::resetCode()));
    } else if (role == QLatin1String("classroom")) {
        discovery = std::make_unique<DiscoveryResponder>();
        if (!discovery->start(address))
            return fail(QStringLiteral("discovery port 65503 is taken"));
        // Only this role lets the port be chosen; the cloud role's ports are fixed.
        const quint16 httpPort = quint16(parser.value(QStringLiteral("http-port")).toUInt());
        classroom = std::make_unique<ClassroomServiceSim>(QStringLiteral("local-server"));
        classroom->setLiveServer(address);
        if (!classroom->listen(address, httpPort))
            return fail(QStringLiteral("local classroom service cannot listen on %1:%2").arg(address).arg(httpPort));
        // The offline class has the fixed id "0" and a single swarm. Unlike in the cloud role, the
        // teacher's tablet is made whatever the number of tablets.
        auto *swarm = new TabletSwarm(QStringLiteral("0"), &app);
        swarm->setChurnSeconds(churn);
        if (!makeTeacherPad())
            return fail(QStringLiteral("the teacher's tablet cannot reach the broker"));
        swarm->setTeacherPad(teacherPad.get());
        swarm->setClassroom(classroom->questions(), classroom->uploads());
        swarm->setBank(classroom->bank());
        QObject::connect(swarm->answers(), &TabletAnswers::photoPlanned, teacherPad.get(), &TeacherPad::expectPhoto);
        // Started last, once the classroom service listens and the swarm has everything it was to
        // be given.
        if (!swarm->start(address, 1883, parser.value(QStringLiteral("tablets")).toInt()))
            return fail(QStringLiteral("the offline tablets cannot start"));
        swarms.append(swarm);
    } else {
        // Prints the help and ends the process with code 2, so the lines below run only for a
        // known role.
        parser.showHelp(2);
    }

    // Printed before exec(), but the sockets are already listening: a client that connects right
    // away waits until the event loop takes it.
    SimEvents::say(QStringLiteral("ready %1 on %2").arg(role, address));
    const int rc = app.exec();
    // Left to the application, their parent, they would be deleted only after the broker, which is
    // destroyed earlier as main() returns.
    qDeleteAll(swarms); // the tablets leave before their broker goes
    // After the swarms, which were given a pointer to the teacher's tablet, and before the
    // screens, to which the tablet itself holds one.
    teacherPad.reset();
    screens.reset();
    SimEvents::say(QStringLiteral("stopped %1").arg(role));
    return rc;
}
