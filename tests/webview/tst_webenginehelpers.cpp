// The program ends some passes with _exit (a restart after a login elsewhere,
// the class list's exit): the browser's helper processes must end with it.
#include "KvRoomListMain.h"
#include "PassEnd.h"
#include "ProcessFunctions.h"
#include "ShellStatus.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

// In the child: a page, then the helpers' pids on stdout, then the exit.
int runChild(int argc, char **argv, const QByteArray &how, const QString &restartPath)
{
    // Qt reads this attribute while the application object is built, so it has to be set before
    // the next line.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    // The pids are listed while the page is up, because after the exit the helpers could no longer
    // be found as descendants of this process. The slot then leaves by one of the two exits under
    // test, chosen by how.
    QObject::connect(&view, &QWebEngineView::loadFinished, &app, [&how, restartPath](bool ok) {
        ProcessFunctions &p = ProcessFunctions::instance();
        const QList<qint64> helpers = p.descendants(p.currentPid(), QStringLiteral("QtWebEngineProc"));
        for (qint64 pid : helpers)
            std::printf("helper %lld\n", static_cast<long long>(pid));
        std::printf("loaded %d\n", ok ? 1 : 0);
        // Stdout is a pipe here and so fully buffered, and _exit does not flush it. Without this
        // flush the parent would read no pids.
        std::fflush(stdout);
        if (how == "restart")
            PassEnd::hardExit(ShellStatus::Restart, restartPath, false);
        else
            KvRoomListMain::processExit(ShellStatus::Restart);
    });
    view.resize(320, 200);
    view.show();
    // The load finishes later, from the event loop, so the handler above is already connected when
    // the signal comes.
    view.setHtml(QStringLiteral("<html><body><p>helpers</p></body></html>"));
    return app.exec();
}

// A pid still running the browser's helper program.
bool isHelper(qint64 pid)
{
    const QString dir = QStringLiteral("/proc/%1").arg(pid);
    QFile stat(dir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The line reads "pid (name) state ...", and the name may itself hold parentheses, so the last
    // one marks its end. In "123 (QtWebEngineProc) S 1" it is at index 20 and the state letter at
    // 22.
    const QByteArray line = stat.read(1024);
    const int end = line.lastIndexOf(')');
    // A zombie or dead process has already ended and merely waits to be reaped, so it does not
    // count as running.
    if (end > 0 && end + 2 < line.size() && (line.at(end + 2) == 'Z' || line.at(end + 2) == 'X'))
        return false;
    // Checking the program as well as the pid keeps a number reused by another process from
    // counting. The kernel cuts the name in stat to 15 characters, hence the short form.
    return QFileInfo(QFile::symLinkTarget(dir + QStringLiteral("/exe"))).fileName().startsWith(QStringLiteral("QtWebEngine"))
           || line.contains("(QtWebEngineProc");
}

} // namespace

class TestWebEngineHelpers : public QObject
{
    Q_OBJECT
private slots:
    void endedWithTheProgram_data()
    {
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("restart after a login elsewhere") << QByteArray("restart");
        // Only the restart starts the program again; the exit starts nothing.
        QTest::newRow("the class list's exit") << QByteArray("classlist");
    }

    void endedWithTheProgram()
    {
        QFETCH(QByteArray, how);
        // The program started again lives on: whatever it inherited of the
        // old one stays open while it runs.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString restart = dir.filePath(QStringLiteral("restarted"));
        const QString pidFile = dir.filePath(QStringLiteral("restarted.pid"));
        {
            QFile script(restart);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // exec keeps the shell's pid, so the number written to the file is that of the long
            // sleep.
            script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 300\n").arg(pidFile).toUtf8());
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Runs on every return, including a failed QVERIFY, and before dir removes the pid file,
        // since it is declared later. In the row that restarts nothing the file is missing and
        // nothing is killed.
        auto endRestarted = qScopeGuard([pidFile] {
            QFile f(pidFile);
            if (f.open(QIODevice::ReadOnly))
                ::kill(pid_t(f.readAll().trimmed().toLongLong()), SIGKILL);
        });
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), QString::fromLatin1(how), restart});
        QVERIFY(child.waitForStarted(30000));
        // A generous bound against a hang: the browser's start on a loaded machine.
        QVERIFY2(child.waitForFinished(120000), "the child did not end within 120 s");
        // The prefix is 7 characters long, so "helper 4321" gives 4321.
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        QList<qint64> helpers;
        bool loaded = false;
        for (const QByteArray &l : lines) {
            if (l.startsWith("helper "))
                helpers << l.mid(7).toLongLong();
            if (l == "loaded 1")
                loaded = true;
        }
        QVERIFY2(loaded, "the page did not load in the child");
        QVERIFY2(!helpers.isEmpty(), "no browser helper was running: nothing is checked");
        // Helpers may take a moment to notice that the browser process is gone, so each is polled
        // for up to 30 s.
        for (qint64 pid : helpers)
            QVERIFY2(TestSupport::waitUntil([pid] { return !isHelper(pid); }, 30000),
                     qPrintable(QStringLiteral("helper %1 still runs 30 s after the program's exit").arg(pid)));
    }
};

int main(int argc, char **argv)
{
    // This branch comes before the QCoreApplication below because runChild builds its own
    // QApplication, and a process may hold one application object at a time.
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv, QByteArray(argv[2]), QString::fromLocal8Bit(argc > 3 ? argv[3] : "/bin/true"));
    QCoreApplication app(argc, argv);
    TestWebEngineHelpers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webenginehelpers.moc"
