/*
 * Writes and removes a service's systemd unit file and lets systemctl pick up the change.
 * install() checks the account name, replaces the file as a whole, then reloads and enables the
 * unit. uninstall() goes the other way: disable, remove, reload. Both leave systemctl alone when
 * systemd is not the running init.
 */
#include "ServiceUnitFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <systemd/sd-daemon.h>

QString ServiceUnitFile::unitDirectory()
{
    const QString dir = qEnvironmentVariable("SERVICE_UNIT_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/systemd/system") : dir;
}

ServiceUnitFile::ServiceUnitFile(const QString &serviceName, const QString &program)
    : m_name(serviceName)
    , m_program(program)
{
}

QString ServiceUnitFile::path() const
{
    return unitDirectory() + QLatin1Char('/') + m_name + QStringLiteral(".service");
}

QString ServiceUnitFile::text(const QString &account) const
{
    // ExecStart takes the path quoted, so a folder with blanks still works.
    QString quoted = m_program;
    // Backslashes are doubled first, or those added before the quotes would be doubled as well. A
    // path /opt/a"b becomes /opt/a\"b.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // Both values go in through one arg() call, so a "%2" inside the service name is not replaced
    // by the path.
    QString t = QStringLiteral("[Unit]\nDescription=%1\n\n[Service]\nType=simple\nExecStart=\"%2\" -e\nRestart=on-failure\n")
                    .arg(m_name, quoted);
    if (!account.isEmpty())
        t += QStringLiteral("User=%1\n").arg(account);
    t += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");
    return t;
}

bool ServiceUnitFile::systemctl(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("systemctl"), args);
    // waitForFinished() also gives false when systemctl cannot be started or needs more than 60
    // seconds. After a timeout, QProcess's destructor kills it.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("systemctl %1: %2").arg(args.join(QLatin1Char(' ')),
                                                            QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

bool ServiceUnitFile::install(const QString &account, QString *error) const
{
    // A user name goes into the unit as one line; anything else is refused.
    for (const QChar c : account) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.'))) {
            if (error)
                *error = QStringLiteral("invalid account name");
            return false;
        }
    }
    QDir().mkpath(unitDirectory());
    QSaveFile file(path());
    // QSaveFile writes to a temporary file that takes the unit's name only in commit(), so a
    // failure leaves an existing unit as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text(account).toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path());
        return false;
    }
    // A failure from here on returns false with the new unit file already in place.
    if (sd_booted() > 0) {
        if (!systemctl({QStringLiteral("daemon-reload")}, error))
            return false;
        if (!systemctl({QStringLiteral("enable"), m_name + QStringLiteral(".service")}, error))
            return false;
    }
    return true;
}

bool ServiceUnitFile::uninstall(QString *error) const
{
    if (!QFile::exists(path())) {
        if (error)
            *error = QStringLiteral("%1 is not installed").arg(m_name);
        return false;
    }
    // Disabling comes while the unit file still exists. Its result is ignored so that the file is
    // removed in any case, and a running instance is not stopped by it.
    if (sd_booted() > 0)
        systemctl({QStringLiteral("disable"), m_name + QStringLiteral(".service")}, nullptr);
    if (!QFile::remove(path())) {
        if (error)
            *error = QStringLiteral("cannot remove %1").arg(path());
        return false;
    }
    if (sd_booted() > 0)
        systemctl({QStringLiteral("daemon-reload")}, nullptr);
    return true;
}
