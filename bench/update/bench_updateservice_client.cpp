// The update service's side of the download benchmark: KvDownloadTask fetches
// the package in 1 MiB ranges into its cache; each cut ends the job, and a new
// job for the same package goes on from what the cache holds, as the next
// datagram would. Exit 0 once the task hands on the verified installer.
#include "KvDownloadTask.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    KvDownloadTask::JobRules rules;
    rules.apps = QStringList{QStringLiteral("Pelorin")};
    // The bench server's origin, plain http as the bench serves it.
    rules.downloadHosts = QStringList{KvDownloadTask::JobRules::origin(args.at(1), false)};
    KvDownloadTask task;
    task.setJobRules(rules);
    KvDownloadTask::TaskInfo job;
    job.installType = 1;
    job.appName = QStringLiteral("Pelorin");
    job.url = args.at(1);
    job.md5 = args.at(2);
    job.version = QStringLiteral("1.0.9");
    job.totalSize = args.at(3).toLongLong();
    int result = 1;
    int jobs = 0;
    QObject::connect(&task, &KvDownloadTask::sigDownloadFinished, [&](const KvDownloadTask::TaskInfo &) {
        result = 0;
        app.quit();
    });
    QTimer resend;
    QObject::connect(&resend, &QTimer::timeout, [&] {
        if (task.isBusy())
            return;
        if (++jobs > 10) {
            app.quit();
            return;
        }
        task.addTask(job);
    });
    resend.start(10);
    app.exec();
    return result;
}
