// The screen-grab worker on a real X server: order and integers of the
// results, the pictures it writes, a folder it cannot write into, no screen
// to grab, numbered requests, and the owner destroyed while grabs are still
// asked for.
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include "CaptureName.h"
#include "ThreadController.h"
#include "Worker.h"

namespace {

// Compared exactly, without a tolerance, since PNG loses no colour.
const QColor kWall(30, 170, 90);

// Covers the screen without a frame and above other windows, so that the colour at the screen's
// centre is known.
class ColourWall : public QWidget
{
public:
    ColourWall() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kWall); }
};

} // namespace

// Requests go in through operate() or request() and are answered later, by handleResults and
// grabbed respectively. The answers need a running event loop, which the waits of QSignalSpy and
// QTRY_COMPARE provide.
class TestScreenGrab : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void resultsInRequestOrder();
    void unwritableFolderGivesEmptyPath();
    void noScreenStillAnswers();
    void destroyedWithGrabsAsked();
    void namesInOneMillisecondDiffer();
};

void TestScreenGrab::initTestCase()
{
    // Makes captureFolder() point to a test location, so that init() does not delete the user's
    // grabs.
    QStandardPaths::setTestModeEnabled(true);
}

void TestScreenGrab::init()
{
    const QString folder = Worker::captureFolder();
    // The path may be a plain file left by unwritableFolderGivesEmptyPath or a folder left by the
    // other tests. One call removes the first, the next removes the second.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
}

void TestScreenGrab::resultsInRequestOrder()
{
    ColourWall wall;
    wall.setGeometry(QGuiApplication::primaryScreen()->geometry());
    wall.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wall));

    ThreadController controller;
    QSignalSpy results(&controller, &ThreadController::handleResults);
    // The pair {2, 4} appears twice and {7, -3} has a negative number: the integers come back as
    // given, and equal requests are answered one by one.
    const QList<QPair<int, int>> asked{{0, 5}, {2, 4}, {1, 8}, {2, 4}, {7, -3}};
    // Sent in one go without waiting for answers, so the requests queue up and their order is put
    // to the test.
    for (const auto& a : asked)
        emit controller.operate(a.first, a.second);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), asked.size(), 20000);

    QSet<QString> paths;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    for (int i = 0; i < asked.size(); ++i) {
        QCOMPARE(results.at(i).at(0).toInt(), asked.at(i).first);
        QCOMPARE(results.at(i).at(1).toInt(), asked.at(i).second);
        const QString path = results.at(i).at(2).toString();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(Worker::captureFolder()).absoluteFilePath());
        // The name is a number of at least 13 digits, as milliseconds since 1970 have, and nothing
        // else before the ending.
        QVERIFY2(QFileInfo(path).fileName().contains(QRegularExpression("^\\d{13,}\\.png$")), qPrintable(path));
        const QImage picture(path);
        QCOMPARE(picture.size(), screen);
        QCOMPARE(picture.pixelColor(screen.width() / 2, screen.height() / 2), kWall);
        paths << path;
    }
    // Two requests must not write to the same file, not even the equal ones.
    QCOMPARE(paths.size(), asked.size());
}

void TestScreenGrab::unwritableFolderGivesEmptyPath()
{
    // A file where the folder should be: nothing can be written below it.
    QDir().mkpath(QFileInfo(Worker::captureFolder()).absolutePath());
    // Unlike missing write permission, this also stops a test run as root.
    QFile blocker(Worker::captureFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ThreadController controller;
    QSignalSpy results(&controller, &ThreadController::handleResults);
    emit controller.operate(1, 3);
    QVERIFY(results.wait(20000));
    QCOMPARE(results.first().at(0).toInt(), 1);
    QCOMPARE(results.first().at(1).toInt(), 3);
    // An empty path stands for a failed grab; the two integers still tell which request it was.
    QCOMPARE(results.first().at(2).toString(), QString());
}

// Without a primary screen (all screens detached) each request is still
// answered, as failed, so the answers after it keep their requests.
void TestScreenGrab::noScreenStillAnswers()
{
    ThreadController controller;
    QSignalSpy plain(&controller, &ThreadController::handleResults);
    QSignalSpy numbered(&controller, &ThreadController::grabbed);
    // The source is shared by all workers and stays in force until it is set back, so it is
    // replaced before the first request.
    Worker::setScreenSource([]() -> QScreen* { return nullptr; });
    emit controller.operate(0, 5);
    const int first = controller.request(0, 5);
    QVERIFY2(numbered.wait(20000), "no answer within 20 s");
    // Set back after the numbered answer has come. Earlier, a request still in the queue could
    // find the real screen and succeed.
    Worker::setScreenSource(nullptr);
    const int second = controller.request(2, 4);
    QTRY_COMPARE_WITH_TIMEOUT(numbered.size(), 2, 20000);
    // One plain answer for one operate(): a numbered request is answered by grabbed alone.
    QCOMPARE(plain.size(), 1);
    QCOMPARE(plain.first(), (QList<QVariant>{0, 5, QString()}));
    QVERIFY(first != second);
    // The number returned by request() comes first in the answer, then the integers and the empty
    // path.
    QCOMPARE(numbered.at(0), (QList<QVariant>{first, 0, 5, QString()}));
    QCOMPARE(numbered.at(1).at(0).toInt(), second);
    QCOMPARE(numbered.at(1).at(1).toInt(), 2);
    QCOMPARE(numbered.at(1).at(2).toInt(), 4);
    QVERIFY(QFileInfo::exists(numbered.at(1).at(3).toString()));
}

void TestScreenGrab::destroyedWithGrabsAsked()
{
    auto* controller = new ThreadController;
    QSignalSpy results(controller, &ThreadController::handleResults);
    for (int i = 0; i < 3; ++i)
        emit controller->operate(2, i);
    delete controller;  // waits for the grab in progress; the sanitizers watch the rest
    // Lets events that are still queued run, to show that none of them reaches the destroyed
    // controller.
    QCoreApplication::processEvents();
    QVERIFY(results.isValid());
}

// A thousand calls take far less than a thousand milliseconds, so the bare clock would repeat
// itself. The set drops duplicates, and its size shows whether there were any.
void TestScreenGrab::namesInOneMillisecondDiffer()
{
    QSet<qint64> seen;
    for (int i = 0; i < 1000; ++i)
        seen << CaptureName::uniqueMillis();
    QCOMPARE(seen.size(), 1000);
}

QTEST_MAIN(TestScreenGrab)
#include "tst_screengrab.moc"
