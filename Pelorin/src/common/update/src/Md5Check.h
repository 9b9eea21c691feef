#pragma once

#include <QString>
#include <QThread>

// Computes the MD5 of a file on its own thread, in blocks of 1 MiB with a
// progress report after each, and compares it with the expected digest
// (32 hexadecimal digits, in either case).
class Md5Check : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    // Set before start(); not while a check runs.
    void setFilePath(const QString &path) { m_filePath = path; }
    void setExpectedMd5(const QString &md5) { m_expected = md5; }
    QString filePath() const { return m_filePath; }

signals:
    void checkProgress(qint64 bytesChecked, qint64 bytesTotal);
    void checkedFinished(bool result);

protected:
    void run() override;

private:
    QString m_filePath;
    QString m_expected;
};
