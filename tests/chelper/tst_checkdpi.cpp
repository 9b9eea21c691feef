#include <QtTest>

#ifndef DPI_HELPER
#error "DPI_HELPER: path of the helper program"
#endif
#ifndef WITH_DISPLAY
#error "WITH_DISPLAY: the script that runs a program on its own X server"
#endif

// The start-up passes against a real X server of a given size, each run in a
// child with its own display.
class TestCheckDpi : public QObject
{
    Q_OBJECT

private slots:
    void passes_data();
    void passes();
};

namespace {

enum Prepare { Fresh, Settled1080, ShippedDefault, Unwritable };

QString settingsFile(const QString &dataHome)
{
    return dataHome + QStringLiteral("/sorvano/dpi_helper/config/setting.ini");
}

void writeSettings(const QString &path, int w, int h, double ratio)
{
    QDir().mkpath(QFileInfo(path).path());
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("system/rwidth"), w);
    s.setValue(QStringLiteral("system/rheight"), h);
    s.setValue(QStringLiteral("system/dpiScale"), ratio);
}

QMap<QString, QString> run(const QString &program, const QString &screen, const QString &dataHome, int *exitCode)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELORIN_SCREEN"), screen);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.remove(QStringLiteral("DISPLAY"));
    // libxkbcommon-x11 hands strndup buffers without a terminating zero, which
    // ASan's strict string checks report while Qt connects to the X server;
    // the widgets need no OpenGL (whose Mesa libraries leak at exit)
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(WITH_DISPLAY), {program});
    QMap<QString, QString> out;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        *exitCode = -1;
        return out;
    }
    *exitCode = p.exitCode();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        if (l.contains(QLatin1Char('=')))
            out.insert(l.section(QLatin1Char('='), 0, 0), l.section(QLatin1Char('='), 1));
    }
    if (*exitCode != 0)
        qWarning().noquote() << p.readAllStandardError();
    return out;
}

} // namespace

void TestCheckDpi::passes_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("prepare");
    QTest::addColumn<int>("passes");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<int>("rwidth");
    QTest::addColumn<int>("rheight");
    QTest::addColumn<double>("dpiScale");

    // first start: store the screen, then a pass with its factor
    QTest::newRow("1080p, first start") << "1920x1080x24" << int(Fresh) << 2 << "1" << 1920 << 1080 << 1.0;
    // 2160 rows: factor 2 changes the ratio, which a third pass stores
    QTest::newRow("2160p, first start") << "3840x2160x24" << int(Fresh) << 3 << "2" << 3840 << 2160 << 2.0;
    QTest::newRow("1080p, known screen") << "1920x1080x24" << int(Settled1080) << 1 << "1" << 1920 << 1080 << 1.0;
    QTest::newRow("known 1080p, now on 2160p") << "3840x2160x24" << int(Settled1080) << 3 << "2" << 3840 << 2160 << 2.0;
    QTest::newRow("default shipped beside the program") << "1920x1080x24" << int(ShippedDefault) << 1 << "1" << 1920 << 1080 << 1.0;
    // the check cannot store anything: one pass with the values in force
    QTest::newRow("setting.ini cannot be written") << "1920x1080x24" << int(Unwritable) << 1 << "" << 0 << 0 << 0.0;
}

void TestCheckDpi::passes()
{
    QFETCH(QString, screen);
    QFETCH(int, prepare);
    QFETCH(int, passes);
    QFETCH(QString, factor);
    QFETCH(int, rwidth);
    QFETCH(int, rheight);
    QFETCH(double, dpiScale);

    QTemporaryDir tmp;
    const QString dataHome = tmp.filePath(QStringLiteral("data"));
    const QString settings = settingsFile(dataHome);
    QString program = QStringLiteral(DPI_HELPER);
    switch (Prepare(prepare)) {
    case Fresh:
        break;
    case Settled1080:
        writeSettings(settings, 1920, 1080, 1.0);
        break;
    case ShippedDefault: {
        // <tmp>/app/dpi_helper with <tmp>/app/config/setting.ini
        const QString app = tmp.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(app));
        program = app + QStringLiteral("/dpi_helper");
        QVERIFY(QFile::copy(QStringLiteral(DPI_HELPER), program));
        writeSettings(app + QStringLiteral("/config/setting.ini"), 1920, 1080, 1.0);
        break;
    }
    case Unwritable:
        // a folder where the file should be: nothing can be stored there
        QVERIFY(QDir().mkpath(settings));
        break;
    }

    int exitCode = 0;
    const QMap<QString, QString> out = run(program, screen, dataHome, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(out.value(QStringLiteral("passes")).toInt(), passes);
    QCOMPARE(out.value(QStringLiteral("factor")), factor);
    QCOMPARE(out.value(QStringLiteral("settings")), settings);
    if (prepare == Unwritable)
        return;

    QCOMPARE(out.value(QStringLiteral("ratio")).toDouble(), dpiScale);
    QSettings s(settings, QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("system/rwidth")).toInt(), rwidth);
    QCOMPARE(s.value(QStringLiteral("system/rheight")).toInt(), rheight);
    QCOMPARE(s.value(QStringLiteral("system/dpiScale")).toDouble(), dpiScale);
}

QTEST_GUILESS_MAIN(TestCheckDpi)
#include "tst_checkdpi.moc"
