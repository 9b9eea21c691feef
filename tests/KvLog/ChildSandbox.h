#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

// Runs a copy of the helper program from a folder of its own, so the log
// library's base folder (the program's folder) is private to one test, with a
// home folder of its own for the device id file.
class ChildSandbox
{
public:
    struct Result
    {
        bool finished = false;
        bool crashed = false;
        int code = -1; // exit code, or the signal when crashed
        QByteArray out;
        QByteArray err;
    };

    ChildSandbox()
    {
        m_program = m_appDir.path() + QStringLiteral("/kvlog_child");
        m_ok = m_appDir.isValid() && m_home.isValid()
               && QFile::copy(QStringLiteral(KVLOG_CHILD_PATH), m_program);
    }

    bool isValid() const { return m_ok; }
    QString appDir() const { return m_appDir.path(); }
    QString homeDir() const { return m_home.path(); }
    QString program() const { return m_program; }

    Result run(const QStringList &args, const QMap<QString, QString> &env = {},
               int timeoutMs = 240000) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_home.path());
        process.start(m_program, args);
        Result result;
        result.finished = process.waitForFinished(timeoutMs);
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.code = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Log files under a folder: names are <yyyy-MM-dd-hh-mm-ss>.log.
    static QStringList logFiles(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The one log file of a folder, or empty when there is not exactly one.
    static QByteArray onlyLog(const QString &folder)
    {
        const QStringList files = logFiles(folder);
        return files.size() == 1 ? readAll(folder + QLatin1Char('/') + files.first()) : QByteArray();
    }

private:
    QTemporaryDir m_appDir;
    QTemporaryDir m_home;
    QString m_program;
    bool m_ok = false;
};
