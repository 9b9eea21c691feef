/*
 * Runs KvInstallTask as root against small shell scripts that stand in for installers. Each script
 * writes its arguments, ids, folder and environment to <name>.rec, adds its name to the file order
 * and then exits with a chosen code or hangs. slotPrepareInstall queues a job and makes a first
 * pass; slotInstallTimeOut is called by hand for each further pass, and pending tells how many
 * jobs remain. The test user is made once, while the work folder and the tasks are new for each
 * test.
 */
#include "KvInstallTask.h"
#include "KvUtility.h"
#include "SkipUnlessCi.h"
#include "TestSupport.h"
#include "TestUser.h"

#include <QDir>
#include <QProcess>
#include <QCryptographicHash>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A missing file and an empty one both give an empty array; tests for which that matters ask
// QFile::exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// On failure gives uid_t(-1), which is no user's id, so comparing it with the test user fails as
// it should.
uid_t ownerOf(const QString &path)
{
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

} // namespace

// Installs as root for a test user the session layer would return: a fake
// installer records how it was started and exits as the test tells it.
class TestInstallTask : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void installs();
    void failingInstallerDroppedAfterThree();
    void hangingInstallerKilled();
    void noSessionWaits();
    void waitsWhileProgramRuns();
    void newestFirst();
    void selfUpdateRunsAsRoot_data();
    void selfUpdateRunsAsRoot();
    void contextOutsideHome_data();
    void contextOutsideHome();
    void installTimeoutSetting_data();
    void installTimeoutSetting();

private:
    // An installer that logs its start and exits with code (or hangs).
    KvDownloadTask::TaskInfo installer(const QString &name, const QString &exit, const QString &contextDir = QString());
    KvInstallTask *newTask();
    QMap<QString, QStringList> record(const QString &name) const;

    std::unique_ptr<TestUser> m_user;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_work;
    QList<KvInstallTask *> m_tasks;
};

void TestInstallTask::initTestCase()
{
    if (!TestUser::canCreate())
        SKIP_UNLESS_CI("needs root with useradd to make a test user");
    // One user serves all tests, so what a test leaves in that home is still there for the next.
    m_user = std::make_unique<TestUser>();
    QVERIFY(m_user->isValid());
}

void TestInstallTask::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The script's own idea of its folder is compared with this text, so links in the temporary
    // path have to be resolved first.
    m_work = QFileInfo(m_dir->path()).canonicalFilePath();
    // QTemporaryDir lets only its owner in, here root; the scripts run as the test user and have
    // to write their records into it.
    chmod(QFile::encodeName(m_work).constData(), 0777);
}

void TestInstallTask::cleanup()
{
    // The tasks go before the folder that holds their installers.
    qDeleteAll(m_tasks);
    m_tasks.clear();
    m_dir.reset();
}

// Gives a task whose session user is the test user, copied into the source function. cleanup
// deletes the task, so callers must not.
KvInstallTask *TestInstallTask::newTask()
{
    auto *task = new KvInstallTask;
    const SessionUser user = SessionUser::fromUid(m_user->uid());
    task->setUserSource([user] { return user; });
    // One hour, so the task's own timer does not add a pass while a test counts attempts.
    task->setPassInterval(3600000); // the test runs the passes itself
    m_tasks << task;
    return task;
}

// Writes the script and returns a job for it. The record is overwritten at each start, while order
// grows by a line, so order shows both the sequence and the number of starts. For "hang" the shell
// replaces itself by sleep through exec, so that the process the task started is the one that
// hangs. The paths stand in single quotes and must not contain one.
KvDownloadTask::TaskInfo TestInstallTask::installer(const QString &name, const QString &exit, const QString &contextDir)
{
    const QString path = m_work + "/Silent_" + name + ".exe";
    const QString rec = m_work + "/" + name + ".rec";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("#!/bin/sh\n"
                           "{ for a in \"$@\"; do echo \"arg=$a\"; done; echo \"uid=$(id -u)\"; echo \"gid=$(id -g)\";\n"
                           "  echo \"groups=$(id -G)\"; echo \"cwd=$(pwd)\"; env | sed 's/^/env=/'; } > '%1'\n"
                           "echo %2 >> '%3/order'\n"
                           "%4\n")
                .arg(rec, name, m_work, exit == QLatin1String("hang") ? QStringLiteral("exec sleep 1000")
                                                                     : QStringLiteral("exit ") + exit)
                .toUtf8());
    // Flushes the script to disk; besides, Linux can refuse to execute a file that is still open
    // for writing.
    f.close();
    chmod(QFile::encodeName(path).constData(), 0755);
    KvDownloadTask::TaskInfo t;
    t.installType = 1;
    t.appName = QStringLiteral("Pelorin");
    t.version = QStringLiteral("1.0.9");
    t.context = QStringLiteral("更新至1.0.9");
    t.localPath = path;
    t.contextSaveDir = contextDir;
    return t;
}

// Splits each line at its first '=', so "env=HOME=/home/x" becomes the key env with the value
// "HOME=/home/x". Repeated keys collect in a list in file order; a script that never ran gives an
// empty map.
QMap<QString, QStringList> TestInstallTask::record(const QString &name) const
{
    QMap<QString, QStringList> out;
    for (const QByteArray &line : readFile(m_work + "/" + name + ".rec").split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            out[QString::fromUtf8(line.left(eq))] << QString::fromUtf8(line.mid(eq + 1));
    }
    return out;
}

void TestInstallTask::installs()
{
    const QString dataDir = m_user->home() + "/.local/share/sorvano/Pelorin";
    {
        // The notes of the version before, written by the user.
        QDir().mkpath(dataDir);
        QSettings old(dataDir + "/UpdateContext.ini", QSettings::IniFormat);
        old.setValue("Default/1.0.8", "older notes");
    }
    // The folders and the old notes were just made by root; the user has to own them as if written
    // in a session.
    QProcess::execute("chown", {"-R", QString::number(m_user->uid()), m_user->home() + "/.local"});
    KvInstallTask *task = newTask();
    const KvDownloadTask::TaskInfo job = installer("ok", "0", dataDir);
    task->slotPrepareInstall(job);
    // Checked at once, as slotPrepareInstall returns after the installer has ended.
    QCOMPARE(task->pending(), 0);
    const auto r = record("ok");
    QCOMPARE(r.value("arg"), QStringList{"/S"});
    QCOMPARE(r.value("uid"), QStringList{QString::number(m_user->uid())});
    QCOMPARE(r.value("gid"), QStringList{QString::number(m_user->gid())});
    // Just the user's own group: none of root's supplementary groups may be passed on.
    QCOMPARE(r.value("groups"), QStringList{QString::number(m_user->gid())});
    QCOMPARE(r.value("cwd"), QStringList{m_work});
    QStringList env = r.value("env");
    env.removeAll("PWD=" + m_work); // the shell's own
    // The order of the variables carries no meaning, so both lists are sorted; together they must
    // match exactly, which shows that nothing else of root's environment gets through.
    env.sort();
    QStringList expected{"HOME=" + m_user->home(), "USER=" + m_user->name(), "LOGNAME=" + m_user->name(),
                         "SHELL=" + m_user->shell(), "PATH=/usr/local/bin:/usr/bin:/bin",
                         "LANG=" + (qEnvironmentVariableIsSet("LANG") ? qEnvironmentVariable("LANG") : "C.UTF-8")};
    expected.sort();
    QCOMPARE(env, expected);
    QVERIFY(!QFile::exists(job.localPath));
    const QString context = dataDir + "/UpdateContext.ini";
    // The task runs as root, yet the notes must belong to the user.
    QCOMPARE(ownerOf(context), m_user->uid());
    QSettings written(context, QSettings::IniFormat);
    // Must be set before the first value is read, or the Chinese text is decoded wrongly.
    written.setIniCodec("UTF-8");
    written.beginGroup("Default");
    // The entry for 1.0.8 has gone: the file keeps the notes of the installed version alone.
    QCOMPARE(written.childKeys(), QStringList{"1.0.9"});
    QCOMPARE(written.value("1.0.9").toString(), QStringLiteral("更新至1.0.9"));
}

void TestInstallTask::failingInstallerDroppedAfterThree()
{
    KvInstallTask *task = newTask();
    const KvDownloadTask::TaskInfo job = installer("fails", "3");
    // Counts as the first of three attempts; the two calls below make the second and third, after
    // which the job leaves the queue.
    task->slotPrepareInstall(job);
    QCOMPARE(task->pending(), 1);
    task->slotInstallTimeOut();
    QCOMPARE(task->pending(), 1);
    task->slotInstallTimeOut();
    QCOMPARE(task->pending(), 0);
    QCOMPARE(readFile(m_work + "/order"), QByteArray("fails\nfails\nfails\n"));
    QVERIFY(QFile::exists(job.localPath)); // never installed
}

void TestInstallTask::hangingInstallerKilled()
{
    KvInstallTask *task = newTask();
    // Milliseconds, so the test takes no longer than a few short waits.
    task->setInstallTimeout(300);
    task->slotPrepareInstall(installer("hangs", "hang"));
    QCOMPARE(task->pending(), 1);
    // The next job runs after the hanging one was ended.
    task->slotPrepareInstall(installer("next", "0"));
    task->slotInstallTimeOut();
    QVERIFY(readFile(m_work + "/order").contains("next"));
    QProcess pgrep;
    // The hanging script has turned into sleep under the test user's id; finding none left shows
    // that the process was really ended and not just given up.
    pgrep.start("pgrep", {"-u", QString::number(m_user->uid()), "sleep"});
    pgrep.waitForFinished();
    QVERIFY(pgrep.readAllStandardOutput().trimmed().isEmpty());
}

void TestInstallTask::noSessionWaits()
{
    KvInstallTask *task = newTask();
    // A default SessionUser stands for nobody being logged in.
    task->setUserSource([] { return SessionUser(); });
    task->slotPrepareInstall(installer("waits", "0"));
    task->slotInstallTimeOut();
    QCOMPARE(task->pending(), 1);
    // Every start adds to order, so its absence shows that the waiting job was not tried even
    // once.
    QVERIFY(!QFile::exists(m_work + "/order"));
}

void TestInstallTask::waitsWhileProgramRuns()
{
    // A name of this test's own: other programs of the machine may be called
    // Pelorin.
    const QString appName = QStringLiteral("Pelorin%1").arg(getpid());
    const QString program = m_work + "/" + appName + "_x";
    QVERIFY(QFile::copy("/bin/sleep", program));
    chmod(QFile::encodeName(program).constData(), 0755);
    QProcess running;
    running.start("setpriv", m_user->setprivArguments() + QStringList{program, "1000"});
    QVERIFY(running.waitForStarted());
    // waitForStarted only tells that setpriv runs; it still has to replace itself by the program.
    // The process is named <appName>_x and has to be found by appName alone.
    QVERIFY(TestSupport::waitUntil([&] { return KvUtility::isProcessRunning(appName); }));
    KvInstallTask *task = newTask();
    KvDownloadTask::TaskInfo job = installer("later", "0");
    // installer sets 1; type 0 is the kind tried here against a running program.
    job.installType = 0;
    job.appName = appName;
    task->slotPrepareInstall(job);
    QCOMPARE(task->pending(), 1);
    running.kill();
    QVERIFY(running.waitForFinished());
    task->slotInstallTimeOut();
    QCOMPARE(task->pending(), 0);
    QCOMPARE(readFile(m_work + "/order"), QByteArray("later\n"));
}

void TestInstallTask::newestFirst()
{
    KvInstallTask *task = newTask();
    task->setUserSource([] { return SessionUser(); }); // both wait for a session
    task->slotPrepareInstall(installer("first", "0"));
    task->slotPrepareInstall(installer("second", "0"));
    const SessionUser user = SessionUser::fromUid(m_user->uid());
    task->setUserSource([user] { return user; });
    // A single pass works through both jobs, the later one first.
    task->slotInstallTimeOut();
    QCOMPARE(readFile(m_work + "/order"), QByteArray("second\nfirst\n"));
}

void TestInstallTask::selfUpdateRunsAsRoot_data()
{
    QTest::addColumn<bool>("digestMatches");
    QTest::newRow("verified: run as root, no session needed") << true;
    QTest::newRow("changed since its download: not run") << false;
}

// Only root can replace the service: its own update runs as root, and only
// while the installer is still the one that was verified.
void TestInstallTask::selfUpdateRunsAsRoot()
{
    QFETCH(bool, digestMatches);
    KvInstallTask *task = newTask();
    // No session, so a job that runs all the same does not depend on a user.
    task->setUserSource([] { return SessionUser(); });
    QSignalSpy installed(task, &KvInstallTask::installed);
    KvDownloadTask::TaskInfo job = installer("self", "0");
    job.appName = QStringLiteral("KvUpdateService");
    job.selfUpdate = true;
    // Taken from the finished script, as the task compares it with the file again before starting
    // it.
    job.md5 = QString::fromLatin1(QCryptographicHash::hash(readFile(job.localPath), QCryptographicHash::Md5).toHex());
    if (!digestMatches)
        job.md5 = QString(32, QLatin1Char('0'));
    task->slotPrepareInstall(job);
    if (digestMatches) {
        QCOMPARE(task->pending(), 0);
        QCOMPARE(installed.size(), 1);
        QCOMPARE(record("self").value("uid"), QStringList{"0"});
        QCOMPARE(record("self").value("arg"), QStringList{"/S"});
    } else {
        // The job stays queued but leaves no record: the mismatch is noticed before the script is
        // started.
        QCOMPARE(task->pending(), 1);
        QCOMPARE(installed.size(), 0);
        QVERIFY(!QFile::exists(m_work + "/self.rec"));
    }
}

void TestInstallTask::contextOutsideHome_data()
{
    QTest::addColumn<bool>("viaLink");
    QTest::newRow("outside the home") << false;
    QTest::newRow("a link out of the home") << true;
}

void TestInstallTask::contextOutsideHome()
{
    QFETCH(bool, viaLink);
    const QString outside = m_work + "/elsewhere";
    QDir().mkpath(outside);
    // Open to everyone, so that missing notes cannot be explained by a lack of permission.
    chmod(QFile::encodeName(outside).constData(), 0777);
    QString dir = outside;
    if (viaLink) {
        // The path looks as if it were inside the home and leads out only once the link is
        // resolved, so comparing the text of the path is not enough.
        dir = m_user->home() + "/notes";
        QFile::remove(dir);
        QVERIFY(QFile::link(outside, dir));
    }
    KvInstallTask *task = newTask();
    task->slotPrepareInstall(installer("ctx", "0", dir));
    // Refusing the place for the notes does not fail the installation itself.
    QCOMPARE(task->pending(), 0);
    QVERIFY(!QFile::exists(outside + "/UpdateContext.ini"));
}

void TestInstallTask::installTimeoutSetting_data()
{
    QTest::addColumn<QVariant>("value"); // invalid: no key
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("stored");
    QTest::newRow("missing") << QVariant() << 30 << "30";
    QTest::newRow("5") << QVariant("5") << 5 << "5";
    QTest::newRow("not a number") << QVariant("abc") << 30 << "30";
    QTest::newRow("zero") << QVariant("0") << 30 << "30";
    QTest::newRow("negative") << QVariant("-3") << 30 << "30";
    // Capped at 1440 minutes, or 86400000 ms; 100000 minutes would be 6000000000 ms, more than an
    // int holds. The stored text stays as it was, unlike that of unusable values, which is
    // replaced by 30.
    QTest::newRow("beyond a day") << QVariant("100000") << 24 * 60 << "100000";
}

void TestInstallTask::installTimeoutSetting()
{
    QFETCH(QVariant, value);
    QFETCH(int, minutes);
    QFETCH(QString, stored);
    const QString path = m_work + QStringLiteral("/timeout/Config.ini");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // An invalid value leaves the key and the file out altogether. Otherwise the scope makes
    // QSettings write the file before it is read below.
    if (value.isValid()) {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Default/installTimeout"), value);
    }
    QCOMPARE(KvInstallTask::installTimeoutFromConfig(path), minutes * 60 * 1000);
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Default/installTimeout")).toString(), stored);
}

QTEST_GUILESS_MAIN(TestInstallTask)
#include "tst_installtask.moc"
