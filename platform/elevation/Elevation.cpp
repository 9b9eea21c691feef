/*
 * Starts a program through pkexec and reports whether it got to run. The child is watched until it
 * either finishes, where the exit code decides, or is seen to have become the target, which counts
 * as success while the program goes on. The calling thread is blocked until one of the two
 * happens.
 */
#include "Elevation.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Elevation {

bool isUserAdmin()
{
    return geteuid() == 0;
}

namespace {

QString exeOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

} // namespace

bool runAsAdmin(const QString &path, const QString &parameters)
{
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) {
        qWarning() << "run app failed: no pkexec";
        return false;
    }
    const QString target = QFileInfo(path).absoluteFilePath();
    // env sets the variables given as NAME=value and then replaces itself with the target, so the
    // process id watched below stays the same.
    QStringList args{QStringLiteral("env")};
    for (const char *name : {"DISPLAY", "XAUTHORITY"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            args << QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLocal8Bit(value);
    }
    args << target;
    // Runs of blanks count as one, so "-a  -b" gives two arguments.
    args << parameters.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    QProcess *child = new QProcess;
    child->setProgram(pkexec);
    child->setArguments(args);
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    child->start();
    if (!child->waitForStarted()) {
        qWarning() << "run app failed:" << child->errorString();
        delete child;
        return false;
    }
    const qint64 pid = child->processId();
    const QString wanted = QFileInfo(target).canonicalFilePath();
    // pkexec either turns into the program (after the user agreed) or ends.
    // A script runs as its interpreter with its own path as the first
    // argument, so the command line is looked at as well.
    for (;;) {
        // Waiting up to 50 ms for the end also sets the pace of the loop.
        if (child->waitForFinished(50)) {
            // A program that ends before it was seen running lands here too; its own exit code,
            // even 1, counts as started unless it is 126 or 127.
            const bool ok = child->exitStatus() == QProcess::NormalExit
                && child->exitCode() != 126 && child->exitCode() != 127;
            qDebug() << (ok ? "run app successed" : "run app failed:") << child->exitCode();
            delete child;
            return ok;
        }
        const QString exe = exeOf(pid);
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QByteArray cmdline;
        if (cmd.open(QIODevice::ReadOnly))
            cmdline = cmd.readAll();
        // Each argument ends in a zero byte: "/bin/sh\0/opt/run.sh\0" splits into the interpreter,
        // the script and an empty last part. This check also serves where the exe link of a
        // process run by root cannot be read and exeOf() returns an empty text.
        const QList<QByteArray> argv = cmdline.split('\0');
        const QByteArray targetName = QFile::encodeName(target);
        const bool becameProgram = (!wanted.isEmpty() && exe == wanted)
            || (!argv.isEmpty() && argv.at(0) == targetName)
            || (argv.size() > 1 && argv.at(1) == targetName);
        if (becameProgram) {
            qDebug() << "run app successed";
            // The program runs on; the QProcess must not end it.
            child->setParent(nullptr);
            // From here on the QProcess frees itself when the program ends, which takes a running
            // event loop in this thread.
            QObject::connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                             child, &QObject::deleteLater);
            return true;
        }
    }
}

} // namespace Elevation
