// The bullet-comment overlay on a real X server: an item's flight, one
// report per item, the cut of names and texts, clicks reaching a window of
// another program below, and the look with and without a compositing
// manager (xcompmgr).
#include <QElapsedTimer>
#include <QLabel>
#include <QPropertyAnimation>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include "BarrageItem.h"
#include "BarrageScreen.h"
#include "CompositingManager.h"
#include "SkipUnlessCi.h"
#include "TestSupport.h"

namespace {

// The program started by startBelow() has to paint its window in this colour. The last check of
// clicksReachTheWindowBelow compares red and blue of one screen pixel with it, within 20 each.
const QColor kBelow(40, 160, 220);

// The item has no parent here. Each caller hands it to emitItem(), and closedMidFlight checks that
// closing the overlay destroys it.
BarrageItem* makeItem(const QString& text, const QColor& colour = Qt::white)
{
    auto* item = new BarrageItem;
    item->setData(QStringLiteral(":/res/icon/stu_default_0.png"), QStringLiteral("学生"), text,
                  QStringLiteral("18"), colour);
    return item;
}

// Searches the item's children, so it finds the flight after emitItem() has started one and
// returns null when there is none.
QPropertyAnimation* flightOf(BarrageItem* item)
{
    return item->findChild<QPropertyAnimation*>();
}

} // namespace

// The two processes are members, not locals, because a failing QVERIFY returns from the test
// function at once. QtTest still calls cleanup() after that, and after each data row, so the
// overlay and the processes end there and the next row starts without them.
class TestBarrageScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cut_data();
    void cut();
    void plainTextAndColour();
    void flightAndOneReportPerItem();
    void wideItemReportsWhenWhollyIn();
    void closedMidFlight();
    void clicksReachTheWindowBelow_data();
    void clicksReachTheWindowBelow();

private:
    bool startBelow();
    QProcess below;
    QProcess compositor;
    // Reading the process output drains it, so the pieces are collected here; SHOWN and a later
    // CLICK can arrive in different reads.
    QByteArray belowOut;
};

void TestBarrageScreen::initTestCase()
{
    // Just clicksReachTheWindowBelow uses these tools, but a skip raised in initTestCase leaves
    // out the whole class.
    for (const char* tool : {"xdotool", "xcompmgr"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            SKIP_UNLESS_CI(QStringLiteral("%1 is missing").arg(QString::fromLatin1(tool)));
}

void TestBarrageScreen::cleanup()
{
    // Tests leave their overlay open and rely on this call to take it down.
    BarrageScreen::closeScreen();
    for (QProcess* p : {&below, &compositor}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            p->waitForFinished();
        }
    }
    // The end of xcompmgr reaches the X server a little after the process has gone. A following
    // row that starts by requiring no compositing manager would fail without this wait.
    TestSupport::waitUntil([] { return !CompositingManager::isRunning(); }, 5000);
}

// The column max counts the characters kept; the three dots come on top, so a cut text is longer
// than max.
void TestBarrageScreen::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("shown");
    QTest::newRow("11-character name whole") << "一二三四五六七八九十一" << 11 << "一二三四五六七八九十一";
    QTest::newRow("12-character name") << "一二三四五六七八九十一二" << 11 << "一二三四五六七八九十一...";
    QTest::newRow("26-character comment") << QString(26, 'a') << 25 << QString(25, 'a') + "...";
    // Characters are counted, not QChars: each emoji takes two. The input is 26 characters in 28
    // QChars, and the 25 kept are 24 letters and one whole emoji, 26 QChars. A cut at 25 QChars
    // would leave half an emoji.
    QTest::newRow("emoji at the cut") << QString(24, 'a') + QString::fromUtf8("😀😀") << 25
                                      << QString(24, 'a') + QString::fromUtf8("😀") + "...";
    QTest::newRow("10 kB") << QString(10240, 'x') << 25 << QString(25, 'x') + "...";
}

void TestBarrageScreen::cut()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, shown);
    QCOMPARE(BarrageItem::cut(text, max), shown);
}

// Names and comments come with markup in them. A QLabel left to detect the format by itself would
// render such a string as rich text instead of showing the tags.
void TestBarrageScreen::plainTextAndColour()
{
    BarrageItem item;
    item.setData(QString(), QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>hi"), QStringLiteral("18"),
                 QColor(255, 0, 0));
    QCOMPARE(item.textLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(item.nameLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(item.textLabel()->text(), QStringLiteral("<img src=x>hi"));
    QVERIFY(item.textLabel()->styleSheet().contains(QStringLiteral("color: #ff0000")));
    // The item is not shown in this test, so it is sized by hand before its label is drawn into an
    // image.
    item.adjustSize();
    const QImage look = item.textLabel()->grab().toImage();
    int red = 0;
    for (int y = 0; y < look.height(); ++y)
        for (int x = 0; x < look.width(); ++x) {
            const QColor c = look.pixelColor(x, y);
            // Adds 1 for a clearly red pixel and 0 otherwise. The limits leave out glyph edges
            // that are blended with what lies behind them.
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    QVERIFY2(red > 10, qPrintable(QString::number(red)));
}

void TestBarrageScreen::flightAndOneReportPerItem()
{
    BarrageScreen::showScreen();
    BarrageScreen* overlay = BarrageScreen::screen();
    QVERIFY(overlay);
    QCOMPARE(overlay->geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    // Connected before the item starts, so that an early or a doubled report would be counted.
    QSignalSpy reports(overlay, &BarrageScreen::canEmit);
    const int W = QGuiApplication::primaryScreen()->availableGeometry().width();
    BarrageItem* item = makeItem(QStringLiteral("飞"));
    overlay->emitItem(item, 3);
    // Rows are 102 pixels apart, so row 3 starts at 306.
    QCOMPARE(item->y(), 102 * 3);
    QPropertyAnimation* flight = flightOf(item);
    QVERIFY(flight);
    QCOMPARE(flight->duration(), BarrageScreen::FlightMs);
    // Along its path at (W + w) / 15 s, by the animation's own clock.
    const int w = item->width();
    // The item enters with its left edge at W and leaves at -w. With W = 1920, w = 200 and 15000
    // ms, 300 ms of flight give 1920 - 2120 * 300 / 15000 = 1877.6, and x may be off by 3 % of the
    // path, here 63.6 pixels.
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(300);
        const double expected = W - double(W + w) * flight->currentTime() / BarrageScreen::FlightMs;
        QVERIFY2(qAbs(item->x() - expected) <= (W + w) * 0.03, qPrintable(QString::number(item->x())));
    }
    QVERIFY(TestSupport::waitUntil([&] { return reports.size() >= 1; }, 10000));
    QCOMPARE(reports.first().first().toInt(), 3);
    // The position is read some time after the report, which is fine because the item moves left
    // and its right edge stays inside.
    QVERIFY(item->x() + item->width() < W);
    QTest::qWait(200);  // more frames, no second report
    QCOMPARE(reports.size(), 1);
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("PELORIN_GRAB_DIR")
                                                             + "/barrage-flight.png");
}

// An item wider than the screen is at no moment inside both edges, so the report must depend on
// the right edge alone. With W = 1920 and a width of 2200 it is due once x falls below -280, which
// is why x must be negative here.
void TestBarrageScreen::wideItemReportsWhenWhollyIn()
{
    BarrageScreen::showScreen();
    BarrageScreen* overlay = BarrageScreen::screen();
    QSignalSpy reports(overlay, &BarrageScreen::canEmit);
    BarrageItem* item = makeItem(QString(25, QChar(0x5BBD)));  // 25 wide characters
    item->setMinimumWidth(2200);  // wider than the screen
    overlay->emitItem(item, 0);
    const int W = QGuiApplication::primaryScreen()->availableGeometry().width();
    QVERIFY(TestSupport::waitUntil([&] { return !reports.isEmpty(); }, 20000));
    QVERIFY(item->x() + item->width() < W);
    QVERIFY(item->x() < 0);
}

void TestBarrageScreen::closedMidFlight()
{
    BarrageScreen::showScreen();
    QPointer<BarrageItem> item = makeItem(QStringLiteral("mid"));
    BarrageScreen::screen()->emitItem(item, 1);
    // Fetched while the item lives; the guarded pointers turn null on destruction and can be
    // tested afterwards.
    QPointer<QPropertyAnimation> flight = flightOf(item);
    QTest::qWait(100);
    BarrageScreen::closeScreen();
    // No event loop runs between closing and this check, so closeScreen() must destroy the item
    // before it returns.
    QVERIFY(item.isNull());
    QVERIFY(flight.isNull());
    QVERIFY(!BarrageScreen::screen());
}

bool TestBarrageScreen::startBelow()
{
    // Keeps error output of the other program out of the text that is searched for SHOWN and
    // CLICK.
    below.setProcessChannelMode(QProcess::SeparateChannels);
    below.start(QStringLiteral(CLICKWINDOW_PATH), QStringList());
    belowOut.clear();
    return TestSupport::waitUntil([&] {
        belowOut += below.readAllStandardOutput();
        return belowOut.contains("SHOWN");
    }, 10000);
}

void TestBarrageScreen::clicksReachTheWindowBelow_data()
{
    QTest::addColumn<bool>("composited");
    QTest::newRow("without a compositing manager") << false;
    QTest::newRow("with xcompmgr") << true;
}

// The order matters: the compositing manager must be seen before the overlay is made, since
// isShaped() is checked right after showScreen(), and the other window is shown first so that the
// overlay lies above it.
void TestBarrageScreen::clicksReachTheWindowBelow()
{
    QFETCH(bool, composited);
    if (composited) {
        compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(compositor.waitForStarted());
        // A started process is not yet a running manager; isRunning() turns true later.
        QVERIFY(TestSupport::waitUntil([] { return CompositingManager::isRunning(); }, 10000));
    } else {
        QVERIFY(!CompositingManager::isRunning());
    }
    QVERIFY(startBelow());
    BarrageScreen::showScreen();
    BarrageScreen* overlay = BarrageScreen::screen();
    QCOMPARE(overlay->isShaped(), !composited);
    QVERIFY(QTest::qWaitForWindowExposed(overlay));
    BarrageItem* item = makeItem(QStringLiteral("点我不到"));
    overlay->emitItem(item, 2);
    QSignalSpy reports(overlay, &BarrageScreen::canEmit);
    QVERIFY(reports.wait(20000));  // wholly on screen
    // Stops the item so that the point computed below is still on it when the click and the screen
    // grab happen.
    flightOf(item)->pause();
    QCoreApplication::processEvents();
    QTest::qWait(100);  // the server draws the paused item
    const QPoint onItem = overlay->mapToGlobal(item->geometry().center());
    // QTest::mouseClick would deliver the event inside this process. xdotool clicks through the X
    // server, which picks the window as it does for a real mouse.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {"mousemove", QString::number(onItem.x()), QString::number(onItem.y()), "click", "1"}),
             0);
    QVERIFY(TestSupport::waitUntil([&] {
        belowOut += below.readAllStandardOutput();
        return belowOut.contains("CLICK");
    }, 10000));
    QVERIFY2(belowOut.contains(QStringLiteral("CLICK %1 %2").arg(onItem.x()).arg(onItem.y()).toUtf8()),
             belowOut.constData());

    // Around the item the window below shows through, not black.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        screen.save(qEnvironmentVariable("PELORIN_GRAB_DIR")
                    + (composited ? "/barrage-composited.png" : "/barrage-shaped.png"));
    // Samples one pixel 150 above the item's centre, or below it when the item is near the top.
    // Row 2 starts at 204 in the overlay, so the point above is taken.
    const QRect around = overlay->mapToGlobal(item->geometry().topLeft()).y() > 200
        ? QRect(onItem.x(), onItem.y() - 150, 1, 1)
        : QRect(onItem.x(), onItem.y() + 150, 1, 1);
    const QColor seen = screen.pixelColor(around.topLeft());
    QVERIFY2(qAbs(seen.red() - kBelow.red()) < 20 && qAbs(seen.blue() - kBelow.blue()) < 20,
             qPrintable(seen.name()));
}

// The Q_OBJECT class is declared in a .cpp, so the moc output has to be included after it or the
// link fails.
QTEST_MAIN(TestBarrageScreen)
#include "tst_barragescreen.moc"
