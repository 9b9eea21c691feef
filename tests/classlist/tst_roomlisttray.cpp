// The class list's tray icon on a real X server with Debian's trayer as the
// tray host: closing hides the window to the tray, a second close makes no
// second icon, "Open" brings the window back and "Quit" ends the process
// with exit code 0.
#include <QtTest>

#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>

#include "KvRoomListMain.h"
#include "SkipUnlessCi.h"

namespace {

bool waitForTray(int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

QAction *trayEntry(KvRoomListMain *window, int index)
{
    QMenu *menu = window->findChild<QMenu *>(QStringLiteral("trayMenu"));
    if (!menu)
        return nullptr;
    QList<QAction *> entries;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            entries << a;
    }
    return entries.value(index);
}

// The child process of quitEndsTheProcessWithZero.
int runQuitChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!waitForTray(10000))
        return 2;
    KvRoomListMain window;
    window.show();
    window.close();
    QAction *quit = trayEntry(&window, 1);
    if (!quit)
        return 4;
    quit->trigger();
    return 3; // the quit entry returned instead of ending the process
}

} // namespace

class TstRoomListTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void closeTwiceMakesOneIcon();
    void quitEndsTheProcessWithZero();

private:
    QProcess trayHost;
};

void TstRoomListTray::initTestCase()
{
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty())
        SKIP_UNLESS_CI("trayer is not installed");
    trayHost.start(trayer, {QStringLiteral("--SetDockType"), QStringLiteral("false"), QStringLiteral("--expand"),
                            QStringLiteral("true"), QStringLiteral("--height"), QStringLiteral("24")});
    QVERIFY(trayHost.waitForStarted());
    QVERIFY2(waitForTray(10000), "trayer took no tray selection");
}

void TstRoomListTray::cleanupTestCase()
{
    trayHost.terminate();
    trayHost.waitForFinished(3000);
}

void TstRoomListTray::closeTwiceMakesOneIcon()
{
    KvRoomListMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.close();
    QVERIFY(!window.isVisible());
    QList<QSystemTrayIcon *> icons = window.findChildren<QSystemTrayIcon *>();
    QCOMPARE(icons.size(), 1);
    QVERIFY(icons.first()->isVisible());
    QCOMPARE(icons.first()->toolTip(), QStringLiteral("Sorvano OrbisClient"));

    // "Open" brings the window back and hides the icon.
    QAction *open = trayEntry(&window, 0);
    QVERIFY(open);
    QVERIFY(open->text().endsWith(QStringLiteral("Open OrbisClient")));
    QVERIFY(open->text().startsWith(QStringLiteral("         ")));
    open->trigger();
    QVERIFY(window.isVisible());
    QVERIFY(!icons.first()->isVisible());

    window.close();
    QCOMPARE(window.findChildren<QSystemTrayIcon *>().size(), 1);
    QVERIFY(icons.first()->isVisible());
}

void TstRoomListTray::quitEndsTheProcessWithZero()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--quit-child")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--quit-child") == 0)
        return runQuitChild(1, argv);
    QApplication app(argc, argv);
    TstRoomListTray tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_roomlisttray.moc"
