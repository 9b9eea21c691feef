/*
 * Takes over the opening of http, https and file addresses from QDesktopServices and passes each
 * one to an external program. Every call gets its own QProcess, which reports through the finished
 * signal and then deletes itself. Log lines carry the masked address, while the signal carries the
 * full one.
 */
#include "UrlOpener.h"

#include <QDebug>
#include <QDesktopServices>
#include <QProcess>

#include <memory>

#include "SecretMask.h"

UrlOpener *UrlOpener::instance()
{
    static UrlOpener *opener = new UrlOpener; // lives as long as the process
    return opener;
}

void UrlOpener::install()
{
    // The handler is looked up by name at run time, so renaming openUrl means changing this string
    // too.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), instance(), "openUrl");
}

void UrlOpener::openUrl(const QUrl &url)
{
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    const QString shown = SecretMask::masked(url.toString());
    // Only the end of what it says is kept: a browser it started may talk on.
    auto tail = std::make_shared<QByteArray>();
    connect(process, &QProcess::readyRead, process, [process, tail] {
        tail->append(process->readAll());
        if (tail->size() > 4096)
            *tail = tail->right(4096);
    });
    // Connected before start(), which may fail straight away. A failed start is not followed by
    // QProcess::finished, so it is reported here; a crash is, and returning early avoids reporting
    // it twice.
    connect(process, &QProcess::errorOccurred, this, [this, process, url, shown](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qWarning().noquote() << "opening" << shown << "failed:" << m_program << "did not start:"
                             << SecretMask::masked(process->errorString());
        emit finished(url, -1);
        process->deleteLater();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process, url, shown, tail](int exitCode, QProcess::ExitStatus status) {
                tail->append(process->readAll());
                const QString output = QString::fromLocal8Bit(*tail).simplified();
                // A crash has no usable exit code and becomes -1, the same value as a failed
                // start.
                const int code = status == QProcess::NormalExit ? exitCode : -1;
                if (code != 0)
                    qWarning().noquote() << "opening" << shown << "failed:" << m_program << "exit code" << code
                                         << "output:" << SecretMask::masked(output);
                emit finished(url, code);
                process->deleteLater();
            });
    // The opener may stay as long as the browser it started; it is never
    // waited for here.
    process->start(m_program, {url.toString(QUrl::FullyEncoded)});
}
