/*
 * Checks CHelper's start-up work and COption inside one process with one application object. The
 * tests that need stored values write setting.ini through store(), call CHelper, then look at the
 * environment or read the file back. The file, QT_SCALE_FACTOR and CHelper's count of passes all
 * outlive a single test: init() clears the first two, while the count carries over from call to
 * call. initTestCase() has to redirect the data folder before any path is asked for.
 */
#include "CHelper.h"
#include "COption.h"

#include <QtTest>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>

// The set-up helpers on the offscreen platform (one 800 x 600 screen, ratio 1).
class TestCHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void scaleFactor_data();
    void scaleFactor();
    void settingsPath_data();
    void settingsPath();
    void option();

    void checkDpi_data();
    void checkDpi();
    void checkDpiUnchangedLeavesFileAlone();
    void checkDpiGivesUpAfterRepeatedChanges();

    void qtDialogsInChinese();

private:
    // Worked out at each call, because the data folder is redirected only in initTestCase().
    // Asking for the path also makes its folder.
    QString userSettings() const { return CHelper::settingsPath(QString()); }
    void store(const QVariantMap &values);
    QTemporaryDir m_data;
};

void TestCHelper::initTestCase()
{
    // a data folder of our own: several builds may run this test at once
    QVERIFY(m_data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    // The organization name is part of AppLocalDataLocation, so it has to be set before the first
    // path is built.
    QCoreApplication::setOrganizationName(QStringLiteral("sorvano"));
    // The expected rows of checkDpi_data() carry 800, 600 and ratio 1 as plain numbers, so another
    // screen would make them fail for no fault of CHelper.
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(800, 600));
}

void TestCHelper::init()
{
    // Qt Test calls init() before each data row as well, so neither a stored file nor a factor set
    // by initApp() leaks into the next row.
    QFile::remove(userSettings());
    qunsetenv("QT_SCALE_FACTOR");
}

void TestCHelper::store(const QVariantMap &values)
{
    QSettings s(userSettings(), QSettings::IniFormat);
    // Keys left out of values must be absent from the file, since some rows test a missing key.
    // The settings reach the disk at the latest when s is destroyed on return.
    s.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s.setValue(QStringLiteral("system/") + it.key(), it.value());
}

void TestCHelper::scaleFactor_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QByteArray>("factor"); // empty: QT_SCALE_FACTOR not set

    // Only height and ratio differ between these rows. The factors fit the whole part of rheight /
    // 960: 2160 / 960 = 2.25 gives 2, and 2880 / 960 gives 3 whatever the stored ratio 1.5 says.
    // 900 / 960 gives 0, and there the stored ratio 1.25 is used.
    auto row = [](int h, double dpi) { return QVariantMap{{"rheight", h}, {"dpiScale", dpi}, {"rwidth", 1}}; };
    QTest::newRow("2160 rows") << row(2160, 1.0) << QByteArray("2");
    QTest::newRow("1080 rows") << row(1080, 1.0) << QByteArray("1");
    QTest::newRow("2880 rows") << row(2880, 1.5) << QByteArray("3");
    QTest::newRow("1920 rows") << row(1920, 1.0) << QByteArray("2");
    QTest::newRow("960 rows") << row(960, 2.0) << QByteArray("1");
    QTest::newRow("900 rows: the stored ratio") << row(900, 1.25) << QByteArray("1.25");
    // 2160 rows alone would give 2, but without a stored ratio no factor is set at all.
    QTest::newRow("no stored ratio") << QVariantMap{{"rheight", 2160}} << QByteArray();
    QTest::newRow("broken ratio is not passed on") << row(700, 0.0) << QByteArray();
}

void TestCHelper::scaleFactor()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QByteArray, factor);
    store(stored);
    CHelper::initApp("");
    // qgetenv() returns an empty array for an unset variable, which is how the rows without a
    // factor match.
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), factor);
    QCOMPARE(qgetenv("QT_BEARER_POLL_TIMEOUT"), QByteArray("10000000"));
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling));
}

void TestCHelper::settingsPath_data()
{
    QTest::addColumn<QString>("exePath");
    QTest::addColumn<QString>("suffix");
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QTest::newRow("no path") << QString() << QString();
    // The data folder already ends in the application's name, by default that of the executable,
    // so an equal program name adds no second level.
    QTest::newRow("own name is part of the folder") << "/opt/x/tst_chelper" << QString();
    QTest::newRow("bare program name") << "Pelorin" << "/Pelorin";
    // Backslashes must split the path on every platform, and the .exe ending is dropped.
    QTest::newRow("Windows path") << "C:\\Program Files\\Pelorin\\Pelorin.exe" << "/Pelorin";
    QTest::newRow("Unix path") << "/opt/pelorin/bin/Pelorin" << "/Pelorin";
}

void TestCHelper::settingsPath()
{
    QFETCH(QString, exePath);
    QFETCH(QString, suffix);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString path = CHelper::settingsPath(exePath);
    QCOMPARE(path, base + suffix + QStringLiteral("/config/setting.ini"));
    // the folder is made; without a shipped default no file appears
    QVERIFY(QFileInfo(QFileInfo(path).path()).isDir());
    // For the rows without a suffix this relies on init() having removed the file an earlier
    // store() left at the same path.
    QVERIFY(!QFileInfo::exists(path));
}

void TestCHelper::option()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("o.ini"));
    {
        COption o;
        o.open(path);
        QVERIFY(!o.contains(QStringLiteral("system"), QStringLiteral("dpiScale")));
        QCOMPARE(o.value(QStringLiteral("system"), QStringLiteral("rwidth"), 0).toInt(), 0);
        o.setValue(QStringLiteral("system"), QStringLiteral("dpiScale"), 1.5);
        o.setValue(QStringLiteral("Account"), QStringLiteral("name"), QStringLiteral("王老师"));
        QVERIFY(o.isWritable());
        // keys are case-sensitive, groups are apart
        QVERIFY(o.contains(QStringLiteral("system"), QStringLiteral("dpiScale")));
        QVERIFY(!o.contains(QStringLiteral("system"), QStringLiteral("dpiscale")));
        QVERIFY(!o.contains(QStringLiteral("Account"), QStringLiteral("dpiScale")));
    }
    // synced at once, UTF-8 on disk
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Qt 5's QSettings writes such characters as \x escapes unless a codec is set, so finding the
    // raw bytes proves the UTF-8 codec is in force.
    QVERIFY(bytes.contains(QStringLiteral("name=王老师").toUtf8()));
    QVERIFY(bytes.contains("[system]"));
    COption again;
    again.open(path);
    QCOMPARE(again.value(QStringLiteral("system"), QStringLiteral("dpiScale")).toDouble(), 1.5);
}

void TestCHelper::checkDpi_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QVariantMap>("after");

    QTest::newRow("nothing stored") << QVariantMap() << true
                                    << QVariantMap{{"rwidth", 800}, {"rheight", 600}, {"dpiScale", 1.0}};
    QTest::newRow("same ratio, other width: all three rewritten")
        << QVariantMap{{"rwidth", 1920}, {"rheight", 1080}, {"dpiScale", 1.0}} << true
        << QVariantMap{{"rwidth", 800}, {"rheight", 600}, {"dpiScale", 1.0}};
    // rheight is never compared and changes only with rwidth
    QTest::newRow("other ratio, same width: only dpiScale")
        << QVariantMap{{"rwidth", 800}, {"rheight", 777}, {"dpiScale", 2.0}} << true
        << QVariantMap{{"rwidth", 800}, {"rheight", 777}, {"dpiScale", 1.0}};
    QTest::newRow("unchanged") << QVariantMap{{"rwidth", 800}, {"rheight", 600}, {"dpiScale", 1.0}} << false
                               << QVariantMap{{"rwidth", 800}, {"rheight", 600}, {"dpiScale", 1.0}};
    // The missing ratio is not filled in either: after lists two keys, and checkDpi() compares the
    // key lists.
    QTest::newRow("ratio absent counts as 1")
        << QVariantMap{{"rwidth", 800}, {"rheight", 600}} << false
        << QVariantMap{{"rwidth", 800}, {"rheight", 600}};
}

void TestCHelper::checkDpi()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, changed);
    QFETCH(QVariantMap, after);
    store(stored);
    QCOMPARE(CHelper::checkDpi(), changed);
    QSettings s(userSettings(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("system"));
    QStringList keys = s.childKeys();
    keys.sort();
    QStringList expectedKeys = after.keys();
    expectedKeys.sort();
    // Comparing the keys first catches a key that was written but should not be there, which the
    // loop over after would miss.
    QCOMPARE(keys, expectedKeys);
    // The expected values mix int and double, and an ini file holds text, so both sides are
    // compared as double.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QCOMPARE(s.value(it.key()).toDouble(), it.value().toDouble());
}

void TestCHelper::checkDpiUnchangedLeavesFileAlone()
{
    store(QVariantMap{{"rwidth", 800}, {"rheight", 600}, {"dpiScale", 1.0}});
    QFile f(userSettings());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    // Closing lets f be opened again from the start, and opening by name also finds a file that
    // was replaced instead of rewritten in place.
    f.close();
    QVERIFY(!CHelper::checkDpi());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestCHelper::checkDpiGivesUpAfterRepeatedChanges()
{
    // a screen that seems to change at every pass must not restart start-up for ever
    int asked = 0;
    // The bound only ends the loop if checkDpi() never gives up; asked would then be three times
    // kMaxPasses and the comparison below fails. The stored width, 1000 and up, never equals the
    // real 800, so each call sees a change.
    for (int i = 0; i < 3 * CHelper::kMaxPasses; ++i) {
        store(QVariantMap{{"rwidth", 1000 + i}, {"rheight", 600}, {"dpiScale", 1.0}});
        if (!CHelper::checkDpi())
            break;
        ++asked;
    }
    // Calls in earlier tests also returned true, so this exact number holds only if a later false
    // answer cleared the count.
    QCOMPARE(asked, CHelper::kMaxPasses);
    // and the count starts afresh afterwards
    store(QVariantMap{{"rwidth", 1}, {"rheight", 600}, {"dpiScale", 1.0}});
    QVERIFY(CHelper::checkDpi());
    // The call before stored the real 800 and 600, so now nothing differs.
    QVERIFY(!CHelper::checkDpi());
}

// Qt's own file picker (the one of the file distribution) speaks Chinese
// beside the program's own texts: "Look in", "Open", "Cancel" are translated.
void TestCHelper::qtDialogsInChinese()
{
    QVERIFY2(QFile::exists(CHelper::qtTranslationFile()),
             qPrintable(CHelper::qtTranslationFile() + " is missing (qttranslations5-l10n)"));
    // Must come before the dialog is built, because its widgets take their texts when they are
    // created.
    QVERIFY(CHelper::installTranslators());
    QFileDialog dialog(nullptr, QString(), QDir::tempPath());
    // A native dialog would have no lookInLabel or buttonBox for findChild() to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QStringList texts{lookIn->text()};
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    for (QAbstractButton *b : buttons->buttons())
        texts << b->text();
    // One label and two buttons; without this check a missing button would pass the loop below
    // unnoticed.
    QCOMPARE(texts.size(), 3);
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR")) {
        dialog.resize(760, 480);
        dialog.grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QStringLiteral("/file-dialog.png"));
    }
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const QString &text : texts) {
        // A Chinese text may keep a Latin shortcut letter, as in (&O), so Latin letters are
        // allowed and only the whole English words are refused.
        QVERIFY2(text.contains(han), qPrintable(text));
        for (const char *english : {"Look in", "Open", "Cancel"})
            QVERIFY2(!text.contains(QLatin1String(english)), qPrintable(text));
    }
}

// Makes a QApplication, which the file dialog needs. Qt reads QT_SCALE_FACTOR while that object
// starts, so the factors set later by scaleFactor() leave the screen ratio at 1 for the checkDpi
// tests.
QTEST_MAIN(TestCHelper)
#include "tst_chelper.moc"
