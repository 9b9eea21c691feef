/*
 * Starts a helper program once per row and judges the hand-over from outside, by its exit code,
 * its output and two files left behind by shell scripts. Both scripts, the package and the pkexec,
 * are written anew into a temporary folder for each row. The package's record tells that it ran
 * and as which user; the record of pkexec tells that elevation was asked for and with which
 * arguments. Starting the child as another user takes root, so a row stops early without it.
 */
#include "SkipUnlessCi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// The hand-over in a child program (it ends its own process): as root the
// verified package runs directly; as nobody a stand-in pkexec first on PATH
// records its arguments and runs the program or refuses (126).
class TestUpdateHandover : public QObject
{
    Q_OBJECT
private slots:
    void handover_data();
    void handover();
};

void TestUpdateHandover::handover_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<int>("pkexecStatus"); // -1: runs the program
    QTest::newRow("root runs the package") << "package" << true << -1;
    QTest::newRow("nobody, pkexec runs it") << "package" << false << -1;
    QTest::newRow("nobody, pkexec refused") << "package" << false << 126;
    QTest::newRow("nobody, list refused") << "list" << false << 126;
    // In the "changed" rows nothing else would prevent the start: pkexec would run the program,
    // and root needs no pkexec. If the package does not run, the child's own check stopped it.
    QTest::newRow("nobody, package changed after its check") << "changed" << false << -1;
    QTest::newRow("root, package changed after its check") << "changed" << true << -1;
}

void TestUpdateHandover::handover()
{
    QFETCH(QString, mode);
    QFETCH(bool, asRoot);
    QFETCH(int, pkexecStatus);
    if (geteuid() != 0)
        SKIP_UNLESS_CI("runs as root to start the child as nobody");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Qt's permission flags are hex digits for owner, user, group and other, not octal. A
    // QTemporaryDir is open to its owner only, so nobody could not even enter it without this.
    QFile::setPermissions(dir.path(), QFile::Permissions(0x7777));
    const QString work = dir.filePath("work");
    QDir().mkpath(work);
    QFile::setPermissions(work, QFile::Permissions(0x7777));
    const QString record = work + "/record";
    const QString pkexecRecord = work + "/pkexec";

    // The package: records its arguments and the user it runs as.
    const QString package = dir.filePath("setup.sh");
    {
        QFile f(package);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written under another name and then renamed, so the record appears in one step and the
        // test never reads a half-written one.
        f.write(QStringLiteral("#!/bin/sh\n{ id -u; printf '%s\\n' \"$@\"; } > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                    .arg(record).toUtf8());
    }
    QFile::setPermissions(package, QFile::Permissions(0x7755));
    const QString bin = dir.filePath("bin");
    QDir().mkpath(bin);
    {
        // The block closes the file before the child starts; a script still open for writing can't
        // be executed.
        QFile f(bin + "/pkexec");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The arguments are recorded before the script runs or refuses anything, so the record
        // exists in both cases. No rights are raised: the program keeps running as the caller.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n%2\n")
                    .arg(pkexecRecord, pkexecStatus < 0 ? QStringLiteral("exec \"$@\"")
                                                        : QStringLiteral("exit %1").arg(pkexecStatus))
                    .toUtf8());
    }
    QFile::setPermissions(bin + "/pkexec", QFile::Permissions(0x7755));
    QFile::setPermissions(bin, QFile::Permissions(0x7755));

    const QString child = QCoreApplication::applicationDirPath() + "/handover_child";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin + ":" + env.value("PATH"));
    // These folders decide where the child puts its files; the package is expected in work/cache.
    // They keep each row apart from the real user's data and are writable for nobody.
    env.insert("XDG_CACHE_HOME", work + "/cache");
    env.insert("XDG_DATA_HOME", work + "/data");
    env.insert("XDG_CONFIG_HOME", work + "/config");
    env.insert("XDG_RUNTIME_DIR", work + "/run");
    env.insert("HOME", work);
    // Message boxes off screen: nobody cannot read the X server's cookie.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args{mode, package, work};
    // setpriv also drops the supplementary groups, so the child keeps none of root's group rights.
    if (asRoot)
        p.start(child, args);
    else
        p.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", child} + args);
    // Longer than the child's own limits of 10 and 20 seconds together, so a stalled step ends
    // with its own exit code.
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 0);

    const bool changed = mode == QLatin1String("changed");
    const bool ran = mode == QLatin1String("package") && pkexecStatus < 0;
    // runUpdate ends the process only when root starts an unchanged package. It returns for
    // nobody, whether pkexec ran the program or refused, and after a failed check.
    QCOMPARE(out.contains("still running"), !asRoot || changed);
    if (changed) {
        // Checked again right before the elevation: nothing is started.
        QVERIFY2(out.contains("verified " + work + "/cache/setup.sh"), qPrintable(out));
        QVERIFY(!QFile::exists(pkexecRecord));
        QVERIFY(!QFile::exists(record));
        return;
    }
    if (mode == QLatin1String("package")) {
        QVERIFY2(out.contains("verified " + work + "/cache/setup.sh"), qPrintable(out));
        // Owner, group and other bits (the "user" bits mirror the reader).
        QCOMPARE(QFile(work + "/cache/setup.sh").permissions() & QFile::Permissions(0x7077),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Root must not go through pkexec; anyone else must.
    QCOMPARE(QFile::exists(pkexecRecord), !asRoot);
    if (!asRoot) {
        QFile f(pkexecRecord);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One argument per line; without trimmed() the final newline would add an empty last
        // element. Only the two ends are compared: env comes first, the program to start last.
        const QList<QByteArray> argv = f.readAll().trimmed().split('\n');
        QCOMPARE(argv.first(), QByteArray("env"));
        const QString target = mode == QLatin1String("package") ? work + "/cache/setup.sh"
                                                                : QFileInfo(child).absolutePath() + "/update";
        QCOMPARE(argv.last(), QFile::encodeName(target));
    }
    // The child prints title and text divided by a bar, so this matches the whole title, in either
    // language.
    if (mode == QLatin1String("list"))
        QVERIFY2(out.contains("box: Warm Remind|") || out.contains("box: 警告|"), qPrintable(out));
    if (ran || asRoot) {
        // The package may still be at work after the child has ended, so its record is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().trimmed(), asRoot ? QByteArray("0") : QByteArray("65534"));
    } else {
        QVERIFY(!QFile::exists(record));
    }
}

QTEST_GUILESS_MAIN(TestUpdateHandover)
#include "tst_updatehandover.moc"
