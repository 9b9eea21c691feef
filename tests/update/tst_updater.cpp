/*
 * Starts the built update program as a separate process and judges it by what it leaves behind:
 * files, update.ini, its log output and the records that a client program writes at each start.
 * init() builds a new install folder, stage() fills the staging folder and the settings,
 * startClient() puts running clients in place, and runUpdater() starts the program on them. One
 * test user serves the whole run and must exist before an environment is built, since its uid goes
 * into it. cleanup() ends the processes named in the records before the folder that holds those
 * records is removed.
 */
#include "SkipUnlessCi.h"
#include "TestSupport.h"
#include "TestUser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray md5Of(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// The mode is set by chmod after the file is closed, so it is exact; a mode given at creation
// would first be cut down by the process's umask.
void writeFile(const QString &path, const QByteArray &data, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    QVERIFY(chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file, so
// callers that care about the difference check for existence separately.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat looks at a link itself, not at its target. The mask drops the file type, so a regular file
// with st_mode 0100750 gives 0750; a missing path gives -1.
int modeOf(const QString &path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// What one start of the client recorded.
struct Record
{
    qint64 pid = 0;
    QStringList args;
    // The values are lists because a key may occur on several lines, as env does with one line per
    // variable.
    QMap<QString, QStringList> values; // uid, gid, group, cwd, env, ...
};

// A record is named after its process, so 1234.rec gives pid 1234. Lines are cut at the first
// equals sign: "env=HOME=/x" gives the key env and the value HOME=/x. Lines without a key are
// skipped, among them the empty piece after the last newline.
QList<Record> records(const QString &folder)
{
    QList<Record> out;
    for (const QFileInfo &fi : QDir(folder).entryInfoList({"*.rec"}, QDir::Files)) {
        Record r;
        r.pid = fi.baseName().toLongLong();
        for (const QByteArray &line : readFile(fi.filePath()).split('\n')) {
            const int eq = line.indexOf('=');
            if (eq <= 0)
                continue;
            const QString key = QString::fromUtf8(line.left(eq));
            const QString value = QString::fromUtf8(line.mid(eq + 1));
            if (key == QLatin1String("arg"))
                r.args << value;
            else
                r.values[key] << value;
        }
        out << r;
    }
    return out;
}

} // namespace

// The updater program as root in an install folder of the test's own: a copy
// of update, a client program as exeName, a staged list with safe and unsafe
// paths, the client running as a test user, as root and from elsewhere.
class TestUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void apply_data();
    void apply();
    void nothingStaged();
    void wrongMd5ThenFixed();
    void secondInstanceWaits();
    void elevation_data();
    void elevation();
    void refusedAsRoot_data();
    void refusedAsRoot();

private:
    void stage(bool move, bool correctMd5 = true);
    QProcessEnvironment rootEnvironment() const;
    QProcess *startClient(const QString &program, bool asUser);
    bool waitForLog(QProcess &process, const QByteArray &text);
    void runUpdater(QProcess &process, const QProcessEnvironment &env, const QStringList &setpriv = {});

    std::unique_ptr<TestUser> m_user;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_work, m_app, m_stage, m_records;
    // Holds the processes made by startClient(), which have no parent object; cleanup() kills and
    // deletes them.
    QList<QProcess *> m_clients;
    QByteArray m_newTool;
    QHash<QProcess *, QByteArray> m_output;
};

void TestUpdater::initTestCase()
{
    if (!TestUser::canCreate())
        SKIP_UNLESS_CI("needs root with useradd to make a test user");
    // setpriv starts a program under the test user's identity; both startClient() and runUpdater()
    // rely on it.
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        SKIP_UNLESS_CI("needs setpriv");
    m_user = std::make_unique<TestUser>();
    QVERIFY(m_user->isValid());
}

void TestUpdater::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The temporary path may lead through a link. The tests compare paths as text, for example the
    // recorded working directory with m_app, so the resolved form is used from the start.
    m_work = QFileInfo(m_dir->path()).canonicalFilePath();
    // QTemporaryDir makes its folder for the owner alone; without this the test user could not
    // reach the client inside it.
    chmod(QFile::encodeName(m_work).constData(), 0755);
    m_app = m_work + "/app";
    m_records = m_work + "/records";
    QDir().mkpath(m_records);
    // Clients run as root and as the test user, and both have to create their records here.
    chmod(QFile::encodeName(m_records).constData(), 0777);
    QDir().mkpath(m_work + "/run");
    chmod(QFile::encodeName(m_work + "/run").constData(), 0700);
    // This lies below the XDG_DATA_HOME that rootEnvironment() sets, and stage() writes the same
    // path as updateDir, so the three have to change together.
    m_stage = m_work + "/xdg/update/update/stage";

    QDir().mkpath(m_app + "/config");
    QVERIFY(QFile::copy(UPDATE_PROGRAM, m_app + "/update"));
    QVERIFY(QFile::copy(CLIENT_PROGRAM, m_app + "/client"));
    // QFile::copy does not create folders, so in a new work folder the first attempt fails and the
    // second one, after mkpath, does the copy.
    QVERIFY(QFile::copy(CLIENT_PROGRAM, m_work + "/other/client") || (QDir().mkpath(m_work + "/other")
                                                                      && QFile::copy(CLIENT_PROGRAM, m_work + "/other/client")));
    // Others may enter and read but not write. The modes are set outright because refusedAsRoot()
    // expects a config folder or file that others can write to be turned down, and the normal
    // tests must not run into that.
    for (const QString &p : {m_app, m_app + "/config", m_work + "/other"})
        chmod(QFile::encodeName(p).constData(), 0755);
    for (const QString &p : {m_app + "/update", m_app + "/client", m_work + "/other/client"})
        chmod(QFile::encodeName(p).constData(), 0755);
    // 0750 is chosen to differ from the 0644 of the staged copy, which lets apply() see that the
    // replaced file keeps its old mode.
    writeFile(m_app + "/bin/tool", "#!/bin/sh\necho old\n", 0750);
    writeFile(m_app + "/olddir/inner/a.txt", "a");
    writeFile(m_work + "/sentinel/keep.txt", "keep");
    QVERIFY(QFile::link(m_work + "/sentinel", m_app + "/link"));
    // The quotes join two words: this line stands for two arguments, "two" and "third word".
    writeFile(m_app + "/.client", "two \"third word\"\n");
    m_newTool = "#!/bin/sh\necho new\n";
}

void TestUpdater::cleanup()
{
    // A client restarted by the updater is not in m_clients, so it can be found only through its
    // record. This has to come before m_dir.reset(), which deletes the records.
    for (const Record &r : records(m_records))
        ::kill(pid_t(r.pid), SIGKILL);
    for (QProcess *p : qAsConst(m_clients)) {
        p->kill();
        p->waitForFinished(5000);
        delete p;
    }
    m_clients.clear();
    m_dir.reset();
}

// need 1, the list: a new file, a replaced executable, the updater's own
// file, a path out of the folder and an empty one; deleted: a folder, a
// missing path, the updater, a path out, the folder itself and a link out.
void TestUpdater::stage(bool move, bool correctMd5)
{
    const QByteArray newText = "new file\n";
    const QByteArray evil = "#!/bin/sh\necho replaced updater\n";
    writeFile(m_stage + "/new.txt", newText);
    writeFile(m_stage + "/bin/tool", m_newTool, 0644);
    writeFile(m_stage + "/update", evil);
    writeFile(m_stage + "/outside", evil);

    // The size of 1 is not the real length, as new.txt has 9 bytes, and apply() still expects the
    // file to be put in place. The checksum is the value that stage() varies.
    auto entry = [](const QString &path, const QByteArray &md5) {
        return QVariantMap{{"path", path}, {"md5", QString::fromLatin1(md5)}, {"size", 1}, {"url", "http://127.0.0.1/x"}};
    };
    // With correctMd5 false only the sum of new.txt is wrong, a well-formed one of 32 letters; the
    // other entries keep sums that match their files.
    const QVariantList add{entry("new.txt", correctMd5 ? md5Of(newText) : QByteArray(32, 'a')),
                           entry("bin/tool", md5Of(m_newTool)), entry("update", md5Of(evil)),
                           entry("../outside", md5Of(evil)), entry("", md5Of(evil))};
    QVariantList del;
    for (const QString &p : QStringList{"olddir", "missing.txt", "update", "../sentinel/keep.txt", "", ".", "/", "link"})
        del << QVariantMap{{"path", p}};

    QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue("exe/exeName", "client");
    ini.beginGroup("update");
    ini.setValue("need", 1);
    // True says the files are complete in the staging folder and wait to be moved; nothingStaged()
    // and secondInstanceWaits() begin with false.
    ini.setValue("move", move);
    ini.setValue("back", false);
    ini.setValue("isDown", false);
    ini.setValue("versionName", "1.0.10");
    ini.setValue("versionContent", "notes");
    ini.setValue("versionCode", 12);
    ini.setValue("add", add);
    ini.setValue("del", del);
    ini.setValue("total_size", 3);
    ini.setValue("updateDir", m_stage);
    ini.endGroup();
    // The reader is another process, so the settings must be on disk before it starts.
    ini.sync();
}

// Built from nothing, so the test's own environment does not leak in. PKEXEC_UID is the variable
// in which pkexec names the calling user; apply() expects the client to be restarted as that user.
// The sanitizer and font settings are passed on when set, for the updater's own run.
QProcessEnvironment TestUpdater::rootEnvironment() const
{
    QProcessEnvironment env;
    env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    env.insert("LANG", "C.UTF-8");
    env.insert("HOME", m_work);
    env.insert("XDG_DATA_HOME", m_work + "/xdg");
    env.insert("XDG_RUNTIME_DIR", m_work + "/run");
    env.insert("PKEXEC_UID", QString::number(m_user->uid()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "QT_QPA_FONTDIR"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(name, qEnvironmentVariable(name));
    return env;
}

// Returns the running client once its record exists, or nullptr after 10 seconds. setpriv replaces
// itself with the program, so the pid seen here is also the client's pid and names the record. The
// argument "initial" marks starts made by the test; a record without it is a restart by the
// updater.
QProcess *TestUpdater::startClient(const QString &program, bool asUser)
{
    auto *p = new QProcess;
    if (asUser)
        p->start("setpriv", m_user->setprivArguments() + QStringList{program, "initial"});
    else
        p->start(program, QStringList{"initial"});
    // Added before the wait, so that cleanup() also ends a client that never wrote its record.
    m_clients << p;
    const qint64 pid = p->processId();
    const bool recorded = TestSupport::waitUntil([&] { return QFile::exists(m_records + QStringLiteral("/%1.rec").arg(pid)); }, 10000);
    return recorded ? p : nullptr;
}

// Waits until the program has written text to its log output (standard
// error, which the test reads), keeping what it read for later calls.
bool TestUpdater::waitForLog(QProcess &process, const QByteArray &text)
{
    QByteArray &seen = m_output[&process];
    return TestSupport::waitUntil([&] {
        seen += process.readAllStandardError();
        return seen.contains(text);
    }, 30000);
}

void TestUpdater::runUpdater(QProcess &process, const QProcessEnvironment &env, const QStringList &setpriv)
{
    process.setProcessEnvironment(env);
    // The working directory is deliberately not the install folder, so the updater has to find its
    // files without help from the current directory.
    process.setWorkingDirectory(m_work);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Without setpriv arguments the program runs as root like the test; with them it starts as the
    // test user, which elevation() needs.
    if (setpriv.isEmpty())
        process.start(m_app + "/update", QStringList());
    else
        process.start("setpriv", setpriv + QStringList{m_app + "/update"});
    QVERIFY(process.waitForStarted());
}

void TestUpdater::apply_data()
{
    QTest::addColumn<bool>("withClientFile");
    QTest::addColumn<bool>("ignored");
    QTest::newRow(".client gives the arguments") << true << false;
    QTest::newRow("no .client, no arguments") << false << false;
    QTest::newRow("an ignored version is applied all the same") << true << true;
}

void TestUpdater::apply()
{
    QFETCH(bool, withClientFile);
    QFETCH(bool, ignored);
    stage(true);
    if (ignored) {
        QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
        // 12 is the versionCode that stage() writes, so this marks exactly the staged version as
        // ignored.
        ini.setValue("update/ignoreCode", 12);
    }
    if (!withClientFile)
        QVERIFY(QFile::remove(m_app + "/.client"));
    const QByteArray updaterBefore = readFile(m_app + "/update");

    // Two clients match in both program and user and must end. The third differs in the user and
    // the fourth in the folder, so each shows that one of the two conditions is checked.
    QProcess *user1 = startClient(m_app + "/client", true);
    QProcess *user2 = startClient(m_app + "/client", true);
    QProcess *asRoot = startClient(m_app + "/client", false);
    QProcess *elsewhere = startClient(m_work + "/other/client", true);
    QVERIFY(user1 && user2 && asRoot && elsewhere);

    QProcess updater;
    runUpdater(updater, rootEnvironment());
    QVERIFY(updater.waitForFinished(60000));
    QCOMPARE(updater.exitCode(), 0);

    // The test user's copies of this folder's program ended, the others run on.
    QVERIFY(user1->waitForFinished(10000));
    QVERIFY(user2->waitForFinished(10000));
    QCOMPARE(asRoot->state(), QProcess::Running);
    QCOMPARE(elsewhere->state(), QProcess::Running);

    // Applied inside the folder only.
    QCOMPARE(readFile(m_app + "/new.txt"), QByteArray("new file\n"));
    QCOMPARE(readFile(m_app + "/bin/tool"), m_newTool);
    // The staged file had 0644; the mode of the file it replaces must win, otherwise the tool
    // could no longer be run.
    QCOMPARE(modeOf(m_app + "/bin/tool"), 0750);
    // The list names "update" with a matching checksum, yet the updater must not replace its own
    // program file.
    QCOMPARE(readFile(m_app + "/update"), updaterBefore);
    QVERIFY(!QFile::exists(m_work + "/outside"));
    QVERIFY(!QFileInfo::exists(m_app + "/olddir"));
    // The link itself is deleted, while the file in the folder it pointed to must survive, as the
    // next line checks.
    QVERIFY(!QFileInfo(m_app + "/link").isSymLink());
    QCOMPARE(readFile(m_work + "/sentinel/keep.txt"), QByteArray("keep"));
    QVERIFY(QFileInfo(m_app + "/config/update.ini").exists());
    QVERIFY(QFileInfo(m_app + "/client").isExecutable());
    {
        QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
        QCOMPARE(ini.value("update/need").toInt(), 0);
        QCOMPARE(ini.value("update/move").toBool(), false);
    }

    // Restarted once, as the test user, with .client's words and nothing else
    // in its environment.
    auto restarted = [this] {
        QList<Record> out;
        for (const Record &r : records(m_records))
            if (!r.args.contains("initial"))
                out << r;
        return out;
    };
    // The updater may exit before the new client has written its record, so the record is waited
    // for and then counted. Two clients were ended, but a single start is expected.
    QVERIFY(TestSupport::waitUntil([&] { return !restarted().isEmpty(); }, 10000));
    const QList<Record> starts = restarted();
    QCOMPARE(starts.size(), 1);
    const Record &r = starts.first();
    const QStringList expectedArgs = withClientFile ? QStringList{"two", "third word"} : QStringList();
    QCOMPARE(r.args, expectedArgs);
    const QString uid = QString::number(m_user->uid());
    const QString gid = QString::number(m_user->gid());
    // The real and effective uid are checked separately, and the group list must hold the user's
    // gid alone, so none of root's rights or extra groups may pass to the client.
    QCOMPARE(r.values.value("uid"), QStringList{uid});
    QCOMPARE(r.values.value("euid"), QStringList{uid});
    QCOMPARE(r.values.value("gid"), QStringList{gid});
    QCOMPARE(r.values.value("group"), QStringList{gid});
    QCOMPARE(r.values.value("cwd"), QStringList{m_app});
    // The whole environment is compared, sorted because its order has no meaning. Variables given
    // to the updater, such as PKEXEC_UID and XDG_DATA_HOME, must therefore not appear in the
    // client's.
    QStringList env = r.values.value("env");
    env.sort();
    QStringList expected{"HOME=" + m_user->home(), "USER=" + m_user->name(), "LOGNAME=" + m_user->name(),
                         "SHELL=" + m_user->shell(), "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    expected.sort();
    QCOMPARE(env, expected);

    // The run's log, in the line format, listed for the upload.
    const QFileInfoList logs = QDir(m_app + "/logs").entryInfoList({"update_*.txt"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QVERIFY(QRegularExpression("^update_\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.txt$").match(logs.first().fileName()).hasMatch());
    const QByteArray log = readFile(logs.first().filePath());
    QVERIFY(log.contains("start update"));
    const QList<QByteArray> lines = log.split('\n');
    // Splitting at the newline leaves the carriage return at the end of the line, hence \r in the
    // pattern. A line feed of its own follows the line ending, which the check for \r\n\n covers.
    QVERIFY(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[.*\]\[\d+\]\[.*\] start update\r$)")
                .match(QString::fromUtf8(lines.first())).hasMatch());
    QVERIFY(log.contains("\r\n\n"));
    QSettings upload(m_app + "/config/upload.ini", QSettings::IniFormat);
    QCOMPARE(upload.value("system/logfiles").toStringList(), QStringList{logs.first().filePath()});
}

// The staging folder is filled but need is 0 and move is false, so the files lying there must not
// be applied.
void TestUpdater::nothingStaged()
{
    stage(false);
    {
        QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
        ini.setValue("update/need", 0);
    }
    QProcess updater;
    QProcessEnvironment env = rootEnvironment();
    runUpdater(updater, env);
    // Without a window nothing holds it: it ends by itself.
    QVERIFY(updater.waitForFinished(60000));
    QCOMPARE(updater.exitCode(), 0);
    QVERIFY(!QFile::exists(m_app + "/new.txt"));
}

void TestUpdater::wrongMd5ThenFixed()
{
    stage(true, false);
    QProcessEnvironment env = rootEnvironment();
    QProcess first;
    runUpdater(first, env);
    // The failure box is up once the list is refused; the box is left to
    // the updater's end.
    QVERIFY(waitForLog(first, "does not match its md5"));
    // Both texts are awaited before the program is stopped, so it ends after its decision and not
    // in the middle of checking the list.
    QVERIFY(waitForLog(first, "] failed"));
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    QVERIFY(!QFile::exists(m_app + "/new.txt"));
    {
        QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
        // The two values have to survive a failure, since they are what makes the next run try
        // again.
        QCOMPARE(ini.value("update/need").toInt(), 1);
        QCOMPARE(ini.value("update/move").toBool(), true);
    }
    // This test starts no client itself, so any record at all would be a restart by the updater.
    QVERIFY(records(m_records).isEmpty()); // nothing restarted

    // The list fixed: the next run completes what the first left.
    stage(true, true);
    QProcess second;
    runUpdater(second, rootEnvironment());
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(readFile(m_app + "/new.txt"), QByteArray("new file\n"));
    QCOMPARE(readFile(m_app + "/bin/tool"), m_newTool);
    QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
    QCOMPARE(ini.value("update/need").toInt(), 0);
}

void TestUpdater::elevation_data()
{
    QTest::addColumn<int>("pkexecStatus");
    QTest::newRow("refused: the information box") << 126;
    QTest::newRow("agreed: ends at once") << 0;
}

void TestUpdater::elevation()
{
    QFETCH(int, pkexecStatus);
    stage(true);
    const QString bin = m_work + "/fakebin";
    const QString record = m_records + "/pkexec.args";
    writeFile(bin + "/pkexec", QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n")
                                  .arg(record).arg(pkexecStatus).toUtf8(), 0755);
    chmod(QFile::encodeName(bin).constData(), 0755);
    QProcessEnvironment env;
    env.insert("PATH", bin + ":/usr/bin:/bin");
    env.insert("HOME", m_user->home());
    env.insert("LANG", "C.UTF-8");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "QT_QPA_FONTDIR"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(name, qEnvironmentVariable(name));
    QProcess updater;
    runUpdater(updater, env, m_user->setprivArguments());
    // The refused row ends through terminate(), so its exit status is not compared; the agreed row
    // has to end by itself with 0.
    if (pkexecStatus != 0) {
        // Refused: the information box stays up until the user answers it.
        QVERIFY(waitForLog(updater, "run app failed: 126"));
        QCOMPARE(updater.state(), QProcess::Running);
        updater.terminate();
    }
    QVERIFY(updater.waitForFinished(30000));
    if (pkexecStatus == 0) {
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);
    }
    const QStringList args = QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts);
    // The updater hands its own path to pkexec, that is, it asks to be started again as root.
    QVERIFY(args.contains(m_app + "/update"));
    QVERIFY(!QFile::exists(m_app + "/new.txt")); // the stand-in never ran it
}

void TestUpdater::secondInstanceWaits()
{
    // With move false the first instance has nothing to move and stays in its dialog, which keeps
    // it alive while the second one starts.
    stage(false);
    QProcessEnvironment env = rootEnvironment();
    QProcess first;
    runUpdater(first, env);
    QVERIFY(waitForLog(first, "inf o ===")); // the dialog is being shown

    {
        QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
        // Set while the first instance is already running, so the list is ready to be moved by the
        // time the second gets its turn.
        ini.setValue("update/move", true);
    }
    QProcess second;
    runUpdater(second, rootEnvironment());
    QVERIFY(!QFile::exists(m_app + "/new.txt"));
    // The second process must still be alive and must have applied nothing while the first has its
    // dialog open; it completes the update only after the first has ended.
    QCOMPARE(second.state(), QProcess::Running);
    first.terminate(); // the dialog's end
    QVERIFY(first.waitForFinished(30000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(readFile(m_app + "/new.txt"), QByteArray("new file\n"));
}

// The setup text selects the branch in refusedAsRoot(), where exeName is the final else. The
// logged text has to appear in the updater's error output.
void TestUpdater::refusedAsRoot_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("a linked sub-folder in the list") << "link" << QByteArray("leads through the link");
    QTest::newRow("update.ini writable by others") << "config 0666" << QByteArray("writable by others");
    QTest::newRow("the config folder writable by others") << "folder 0777" << QByteArray("writable by others");
    QTest::newRow("exeName out of the folder") << "exeName" << QByteArray("not a plain file name");
}

// As root the updater writes nothing through a link, reads no file others
// can change and ends or starts no program outside its folder.
void TestUpdater::refusedAsRoot()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, logged);
    stage(true);
    const QString outside = m_work + "/outside_dir";
    QDir().mkpath(outside);
    QProcess *elsewhere = nullptr;
    // The install folder's plugins entry points to outside_dir. Followed blindly, the added entry
    // would write evil.so there and the deleted one would remove keep.txt. Both are appended to
    // the normal lists, so the harmless entries can still be seen to work.
    if (setup == QLatin1String("link")) {
        const QByteArray evil = "not a plug-in\n";
        writeFile(m_stage + "/plugins/evil.so", evil);
        QVERIFY(QFile::link(outside, m_app + "/plugins"));
        QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
        QVariantList add = ini.value("update/add").toList();
        add << QVariantMap{{"path", "plugins/evil.so"}, {"md5", QString::fromLatin1(md5Of(evil))}, {"size", 1},
                           {"url", "http://127.0.0.1/x"}};
        QVariantList del = ini.value("update/del").toList();
        del << QVariantMap{{"path", "plugins/keep.txt"}};
        ini.setValue("update/add", add);
        ini.setValue("update/del", del);
        writeFile(outside + "/keep.txt", "keep");
    } else if (setup == QLatin1String("config 0666")) {
        // Changed after stage() has written the file, so the content is valid and the mode alone
        // is the reason to refuse it.
        QVERIFY(chmod(QFile::encodeName(m_app + "/config/update.ini").constData(), 0666) == 0);
    } else if (setup == QLatin1String("folder 0777")) {
        QVERIFY(chmod(QFile::encodeName(m_app + "/config").constData(), 0777) == 0);
    } else {
        QSettings ini(m_app + "/config/update.ini", QSettings::IniFormat);
        // Taken from the install folder, this path leads to the client in m_work/other, which is
        // running as the test user and must be neither ended nor started again.
        ini.setValue("exe/exeName", "../other/client");
        elsewhere = startClient(m_work + "/other/client", true);
        QVERIFY(elsewhere);
    }

    QProcess updater;
    runUpdater(updater, rootEnvironment());
    QVERIFY(updater.waitForFinished(60000));

    if (setup == QLatin1String("link")) {
        // Nothing written or deleted outside; the rest of the list applied.
        QCOMPARE(QDir(outside).entryList(QDir::Files), QStringList{"keep.txt"});
        QCOMPARE(readFile(m_app + "/new.txt"), QByteArray("new file\n"));
    } else if (setup == QLatin1String("exeName")) {
        // The updater waits for what it ends: a copy it ended is gone (or a
        // zombie) by now.
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(elsewhere->processId()));
        // The state letter follows the command name in brackets: in "1234 (client) S 1" it stands
        // two places after the last bracket. The last one is searched for because the name may
        // itself contain brackets. Z marks a process that has ended but has not yet been collected
        // by this test, its parent.
        QVERIFY2(!stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z", "the program elsewhere was ended");
        QCOMPARE(readFile(m_app + "/new.txt"), QByteArray("new file\n"));
        // The single client here was started by the test with "initial", so a record without that
        // word would be a start by the updater.
        for (const Record &r : records(m_records))
            QVERIFY2(r.args.contains("initial"), "a program was started");
    } else {
        // Nothing staged is taken from a file others could have written.
        QVERIFY(!QFile::exists(m_app + "/new.txt"));
        // The tool still has its old script, so the list was not even applied in part.
        QCOMPARE(readFile(m_app + "/bin/tool"), QByteArray("#!/bin/sh\necho old\n"));
    }
    // One log line says why.
    QVERIFY(waitForLog(updater, logged));
}

// The test itself shows no windows and needs only an event loop; the dialogs belong to the
// updater's process, which runs on the offscreen platform.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
