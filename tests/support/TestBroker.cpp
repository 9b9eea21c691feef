#include "TestBroker.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <unistd.h>

TestBroker::TestBroker(QObject *parent)
    : QObject(parent)
{
}

TestBroker::~TestBroker()
{
    stop();
}

bool TestBroker::start(const QString &address, quint16 port)
{
    stop();
    m_address = address;
    m_port = port;
    const QString bin = TestSupport::mosquittoPath();
    if (bin.isEmpty()) {
        qWarning("TestBroker: mosquitto not found");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    const QString conf = m_dir->filePath(QStringLiteral("mosquitto.conf"));
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(QStringLiteral("listener %1 %2\n").arg(port).arg(address).toUtf8());
    f.write("allow_anonymous true\n"
            "persistence false\n"
            "log_dest stderr\n"
            "log_type all\n"
            "connection_messages true\n");
    // As root the broker would change to its own user, which clears the
    // parent-death signal below.
    if (::geteuid() == 0)
        f.write("user root\n");
    if (!m_extraConfig.isEmpty())
        f.write(m_extraConfig + '\n');
    f.close();

    m_proc = new QProcess(this);
    // The log goes to a file, not a pipe: a broker whose pipe is full (the
    // test's thread busy or held up on purpose) would stop serving.
    m_logFile = m_dir->filePath(QStringLiteral("mosquitto.log"));
    m_logRead = 0;
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    m_proc->setStandardOutputFile(m_logFile);
    // A test that is killed (a time-out, a crash) takes its broker with it.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        m_proc->start(bin, {QStringLiteral("-c"), conf});
    else
        m_proc->start(setpriv, {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"), bin,
                                QStringLiteral("-c"), conf});
    if (!m_proc->waitForStarted(5000)) {
        qWarning("TestBroker: could not start %s", qPrintable(bin));
        delete m_proc;
        m_proc = nullptr;
        return false;
    }
    if (!waitAccepting(10000)) {
        qWarning("TestBroker: broker on %s:%u did not come up:\n%s", qPrintable(address), port,
                 log().constData());
        stop();
        return false;
    }
    return true;
}

bool TestBroker::waitAccepting(int timeoutMs)
{
    // Blocking probes: the broker is a separate process, so nothing of this
    // process's event loop is needed for it to come up.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!m_proc || m_proc->state() == QProcess::NotRunning)
            return false;
        QTcpSocket probe;
        probe.connectToHost(m_address, m_port);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        // Refused at once: the listener is not up yet; give the broker a moment.
        QThread::msleep(50);
    }
    return false;
}

void TestBroker::stop()
{
    if (!m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->terminate();
        if (!m_proc->waitForFinished(5000)) {
            m_proc->kill();
            m_proc->waitForFinished(5000);
        }
    }
    log();
    delete m_proc;
    m_proc = nullptr;
}

void TestBroker::kill()
{
    if (!m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_proc->processId()), SIGKILL);
        m_proc->waitForFinished(5000);
    }
    log();
    delete m_proc;
    m_proc = nullptr;
}

bool TestBroker::restart()
{
    const QString addr = m_address;
    const quint16 port = m_port;
    stop();
    return start(addr, port);
}

bool TestBroker::isRunning() const
{
    return m_proc && m_proc->state() == QProcess::Running;
}

QByteArray TestBroker::log() const
{
    QFile file(m_logFile);
    if (!m_logFile.isEmpty() && file.open(QIODevice::ReadOnly) && file.seek(m_logRead)) {
        const QByteArray more = file.readAll();
        m_log += more;
        m_logRead += more.size();
    }
    return m_log;
}
