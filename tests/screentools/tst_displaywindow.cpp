// The display window on a real X server with tablets' screens from the
// streaming library's RTSP server: the picture, captures with their files,
// the thumbnail column, the preview, the three ways out, another tablet's
// address, and the capture folder of a lesson id.
#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "CaptureName.h"
#include "ClassSession.h"
#include "FrameView.h"
#include "ImageDelegate.h"
#include "ImageModel.h"
#include "ImagePpreview.h"
#include "KvDisplayingWidget.h"
#include "KvPhotoPreviewWidget.h"
#include "PublicUtils.h"
#include "RtspStreamView.h"
#include "SkipUnlessCi.h"
#include "StreamFeeder.h"
#include "TestSupport.h"

namespace {

// Two colours far apart, so that a picture of one stream cannot pass for the other. Video coding
// shifts colours a little, hence the comparisons with near() instead of equality.
const QColor kRed(230, 20, 20);
const QColor kBlue(20, 40, 230);

QColor centreOf(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Counts from the moment of the call: with 5 pictures already shown and more = 3 it waits for the
// eighth. Returns false after 30 s.
bool waitForPictures(KvDisplayingWidget& w, quint64 more)
{
    const quint64 target = w.stream()->view()->pictureCount() + more;
    return TestSupport::waitUntil([&] { return w.stream()->view()->pictureCount() >= target; }, 30000);
}

// Writes the picture for a person to look at when the variable names a folder; the result is not
// checked and no test depends on it.
void saveGrab(const QImage& image, const QString& name)
{
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        image.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QLatin1Char('/') + name);
}

} // namespace

// The tests share one feeder, whose start() gives the address of a stream in one colour. They also
// share the lesson id set in initTestCase, which decides the folder that captures go to.
class TestDisplayWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void showsStreamAndCaptures();
    void captureBeforeFirstPictureDoesNothing();
    void threeWaysOutOneQuitEach();
    void nextTabletReplacesThePlayer();
    void destroyedWhilePicturesArrive();
    void lessonFolder_data();
    void lessonFolder();

private:
    StreamFeeder feeder;
};

void TestDisplayWindow::initTestCase()
{
    // Comes first, so that the paths computed after it, including the folder removed below, lie in
    // the test locations and not in the user's own.
    QStandardPaths::setTestModeEnabled(true);
    if (!StreamFeeder::haveFfmpeg())
        SKIP_UNLESS_CI("ffmpeg is missing");
    // The window is not told where to save. Captures are expected in the folder of this id, which
    // the tests look up with the same string.
    ClassSession::instance()->courseGuid = QStringLiteral("guid-display");
    QDir(CaptureName::lessonFolder(QStringLiteral("guid-display"))).removeRecursively();
}

void TestDisplayWindow::cleanup()
{
    // Objects released with deleteLater() go when an event loop gets to them, and a test function
    // can return before that. Sending these events by hand keeps one test's objects out of the
    // next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestDisplayWindow::showsStreamAndCaptures()
{
    const QString url = feeder.start(kRed);
    QVERIFY(!url.isEmpty());
    KvDisplayingWidget w;
    QSignalSpy shots(&w, &KvDisplayingWidget::screenShot);
    w.show();
    w.play(url);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), QSize(1310, 750));
    QVERIFY(!w.previewColumn()->isVisible());
    QVERIFY(waitForPictures(w, 3));
    const QImage shown = w.grab().toImage();
    saveGrab(shown, QStringLiteral("display-window.png"));
    // The grab covers the whole window, so the centre of the stream is first translated to window
    // coordinates. This fits pixel for pixel at a screen scale of 1.
    QVERIFY(StreamFeeder::near(shown.pixelColor(w.stream()->mapTo(&w, w.stream()->rect().center())), kRed));

    // The checks below follow without any wait, so capture() must have written its files, sent its
    // signal and filled the column when it returns.
    for (int i = 0; i < 3; ++i)
        w.capture();
    QCOMPARE(shots.size(), 3);
    QCOMPARE(w.captures().size(), 3);
    QCOMPARE(w.previewColumn()->count(), 3);
    QVERIFY(w.previewColumn()->isVisible());
    const QString folder = PublicUtils::imageCacheDir(QStringLiteral("guid-display"));
    for (int i = 0; i < 3; ++i) {
        const QString full = w.captures().at(i);
        QCOMPARE(shots.at(i).at(0).toString(), full);
        QCOMPARE(QFileInfo(full).absolutePath(), QFileInfo(folder).absoluteFilePath());
        const QImage picture(full);
        // The file holds the picture of the stream in its own size, not the enlarged view in the
        // 1310x750 window.
        QCOMPARE(picture.size(), QSize(320, 240));
        QVERIFY(StreamFeeder::near(centreOf(picture), kRed));
        // A capture x.png has its thumbnail beside it as x_p.png. The column's model lists
        // thumbnails while captures() lists full pictures; the shared index ties them together.
        QString thumbPath = full;
        thumbPath.replace(QLatin1String(".png"), QLatin1String("_p.png"));
        const QImage thumb(thumbPath);
        QCOMPARE(thumb.size(), QSize(272, 172));
        QVERIFY(StreamFeeder::near(centreOf(thumb), kRed));
        QCOMPARE(w.previewColumn()->model()->images().at(i), thumbPath);
    }
    saveGrab(w.grab().toImage(), QStringLiteral("display-captures.png"));

    // The third thumbnail opens all captures at index 2.
    QListView* list = w.previewColumn()->listView();
    const QModelIndex third = w.previewColumn()->model()->index(2);
    // A row outside the viewport cannot be clicked, and scrolling moves the rows, so visualRect()
    // is asked after it.
    list->scrollTo(third);
    QRect item = list->visualRect(third);
    // Item views take mouse events on their viewport. The point must lie on the thumbnail but off
    // its delete square, which would remove the capture instead.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.topLeft() + QPoint(40, 40));
    QVERIFY(w.photoPreview());
    QVERIFY(w.photoPreview()->isVisible());
    QCOMPARE(w.photoPreview()->currentIndex(), 2);
    QCOMPARE(w.photoPreview()->imagePaths(), w.captures());
    w.photoPreview()->hide();

    // The delete square of the first removes it from the column and the captures, not from disk.
    const QString first = w.captures().first();
    const QModelIndex top = w.previewColumn()->model()->index(0);
    list->scrollTo(top);
    item = list->visualRect(top);
    // The square is painted by the delegate and is no widget, so its place is computed from the
    // row's rectangle.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ImageDelegate::deleteRect(item).center());
    QCOMPARE(w.previewColumn()->count(), 2);
    QCOMPARE(w.captures().size(), 2);
    QVERIFY(!w.captures().contains(first));
    QVERIFY(QFile::exists(first));

    // Emptied, the column hides itself.
    w.stop();
    QCOMPARE(w.previewColumn()->count(), 0);
    QVERIFY(!w.previewColumn()->isVisible());
}

// play() is not called, so there is no picture to save. The files are counted before and after
// because the folder may hold captures of an earlier test.
void TestDisplayWindow::captureBeforeFirstPictureDoesNothing()
{
    const QString folder = CaptureName::lessonFolder(QStringLiteral("guid-display"));
    const int before = QDir(folder).entryList(QDir::Files).size();
    KvDisplayingWidget w;
    QSignalSpy shots(&w, &KvDisplayingWidget::screenShot);
    w.capture();
    QCOMPARE(shots.size(), 0);
    QCOMPARE(w.captures().size(), 0);
    QCOMPARE(w.previewColumn()->count(), 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), before);
}

// The counts add up over one window: 1, 2, 3. A button that sent the signal and also closed the
// window would add two and fail here.
void TestDisplayWindow::threeWaysOutOneQuitEach()
{
    KvDisplayingWidget w;
    QSignalSpy quits(&w, &KvDisplayingWidget::quitDisplay);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.closeButton(), Qt::LeftButton);
    QCOMPARE(quits.size(), 1);
    QTest::mouseClick(w.quitButton(), Qt::LeftButton);
    QCOMPARE(quits.size(), 2);
    w.close();
    QCOMPARE(quits.size(), 3);
}

void TestDisplayWindow::nextTabletReplacesThePlayer()
{
    KvDisplayingWidget w;
    w.show();
    // The first tablet's address fails; the next one shows.
    QPointer<RtspPlayer> failed = w.stream()->player();
    w.play(QStringLiteral("rtsp://%1:8555/live").arg(TestSupport::uniqueLoopbackAddress()));
    QVERIFY(TestSupport::waitUntil([&] { return failed.isNull(); }, 20000));
    const QString red = feeder.start(kRed);
    w.play(red);
    QVERIFY(waitForPictures(w, 3));
    QPointer<RtspPlayer> redPlayer = w.stream()->player();
    const QString blue = feeder.start(kBlue);
    w.play(blue);
    // Checked right after play(): the new player takes over at once and does not wait for the old
    // one to finish.
    QVERIFY(w.stream()->player() != redPlayer);
    // A red picture may still be the last one for a while after the change, so the test waits for
    // blue.
    QVERIFY(TestSupport::waitUntil([&] {
        return StreamFeeder::near(centreOf(w.stream()->lastImage()), kBlue);
    }, 30000));
    // The replaced player may take its time to end, but it must end; the guarded pointer shows
    // when it is gone.
    QVERIFY(TestSupport::waitUntil([&] { return redPlayer.isNull(); }, 20000));
    saveGrab(w.grab().toImage(), QStringLiteral("display-next-tablet.png"));
}

void TestDisplayWindow::destroyedWhilePicturesArrive()
{
    const QString url = feeder.start(kBlue);
    QList<QPointer<RtspPlayer>> players;
    // Rounds 0 and 2 destroy the window while it plays, rounds 1 and 3 stop it first.
    for (int round = 0; round < 4; ++round) {
        auto* w = new KvDisplayingWidget;
        w->show();
        w->play(url);
        QVERIFY(waitForPictures(*w, 2));
        players << w->stream()->player();
        if (round % 2)
            w->stop();
        delete w;  // with or without stop first: the hand-over stops at the window
    }
    // Players may outlive their window, so their end is awaited here. One that stays would hold
    // this up until the 30 s are over.
    QVERIFY(TestSupport::waitUntil([&] {
        for (const auto& p : players)
            if (p)
                return false;
        return true;
    }, 30000));
}

// An id that can serve as a folder name is used unchanged. The others could leave the cache
// folder, add a level, name no folder, or meet the folder of the screen grabs.
void TestDisplayWindow::lessonFolder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");  // empty: a name with a hash
    QTest::newRow("guid") << "4f7c-11aa_b" << "4f7c-11aa_b";
    QTest::newRow("parent") << "../../etc" << "";
    QTest::newRow("separator") << "a/b" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("the grab folder") << "screenCapture" << "";
}

void TestDisplayWindow::lessonFolder()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    const QString cache = QFileInfo(PublicUtils::imageCacheDir()).absoluteFilePath();
    const QFileInfo folder(CaptureName::lessonFolder(id));
    // Nothing here creates the folder, so lessonFolder() must do so itself.
    QVERIFY(folder.isDir());
    // Whatever the id, the folder is a direct child of the cache folder; "../../etc" must not
    // climb out of it.
    QCOMPARE(folder.absolutePath(), cache);
    if (!name.isEmpty()) {
        QCOMPARE(folder.fileName(), name);
    } else {
        QVERIFY(folder.fileName() != id);
        QVERIFY(!folder.fileName().contains(QLatin1String("..")));
        // Different ids must not share a replaced name, so "a/b" is compared with "a/bx". For the
        // empty id the other one is "x".
        QVERIFY(folder.fileName() != CaptureName::lessonFolder(id + QLatin1Char('x')).section('/', -1));
    }
}

QTEST_MAIN(TestDisplayWindow)
#include "tst_displaywindow.moc"
