// The frame view on a real display: colours, black bars, odd sizes, short
// buffers, and the scale factor of the screen.
#include <QtTest>

#include "FrameView.h"

namespace {

// A packed I420 picture of one colour (BT.601 limited range values).
QByteArray solid(int w, int h, quint8 y, quint8 u, quint8 v)
{
    // Chroma planes round up, so an odd edge still has a sample of its own: 33x17 gives 17x9
    // chroma, and the buffer is 561 + 2 * 153 = 867 bytes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    QByteArray b;
    b.append(QByteArray(w * h, char(y)));
    b.append(QByteArray(cw * ch, char(u)));
    b.append(QByteArray(cw * ch, char(v)));
    return b;
}

// Compares each channel on its own with a tolerance of 23, enough for the rounding of a YUV to RGB
// conversion. Alpha is ignored.
bool near(QRgb a, QColor b)
{
    return qAbs(qRed(a) - b.red()) < 24 && qAbs(qGreen(a) - b.green()) < 24 && qAbs(qBlue(a) - b.blue()) < 24;
}

}  // namespace

class TestFrameView : public QObject
{
    Q_OBJECT
private slots:
    void blackBeforeFirstPicture();
    void colourAndBars_data();
    void colourAndBars();
    void shortBufferIsDropped();
    void picturesFromAnotherThread();
    void devicePixelsAtTheScreensScale();
};

void TestFrameView::blackBeforeFirstPicture()
{
    FrameView view;
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage grab = view.grab().toImage();
    QVERIFY(near(grab.pixel(100, 50), Qt::black));
    QVERIFY(near(grab.pixel(0, 0), Qt::black));
}

void TestFrameView::colourAndBars_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<QPoint>("bar");  // a point that lies outside the picture
    // Red: Y 81, U 90, V 240.
    QTest::newRow("wide view, bars left and right") << 100 << 100 << QSize(300, 100) << QPoint(10, 50);
    QTest::newRow("tall view, bars above and below") << 200 << 100 << QSize(200, 300) << QPoint(100, 10);
    // With its shape kept, 33x17 doubles to 66x34 in this view. Centred in 200 rows, that leaves
    // 83 black rows above, so (33, 5) is well inside the bar.
    QTest::newRow("odd size") << 33 << 17 << QSize(66, 200) << QPoint(33, 5);
}

void TestFrameView::colourAndBars()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QSize, viewSize);
    QFETCH(QPoint, bar);
    FrameView view;
    view.resize(viewSize);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.receive(solid(w, h, 81, 90, 240), w, h));
    QCOMPARE(view.pictureSize(), QSize(w, h));
    const QImage grab = view.grab().toImage();
    const QPoint centre(grab.width() / 2, grab.height() / 2);
    QVERIFY2(near(grab.pixel(centre), QColor(255, 0, 0)), qPrintable(QColor(grab.pixel(centre)).name()));
    // The bar point is in the view's logical coordinates but the grab is in device pixels: at
    // ratio 2, (10, 50) is read at (20, 100).
    QVERIFY(near(grab.pixel(bar * grab.devicePixelRatio()), Qt::black));
}

void TestFrameView::shortBufferIsDropped()
{
    FrameView view;
    // Must be registered before the call that warns. Each registration swallows one message and
    // fails the test if that message never comes, so it is repeated for each refused picture.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame view: picture of .* dropped"));
    QVERIFY(!view.receive(QByteArray(10 * 10, 'x'), 10, 10));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame view: picture of .* dropped"));
    // Zero bytes are exactly what 0x0 needs, so a length check alone would let this through; the
    // dimensions have to be refused too.
    QVERIFY(!view.receive(QByteArray(), 0, 0));
    QCOMPARE(view.pictureCount(), quint64(0));
    // Odd sizes need whole chroma rows: 3x3 takes 9 + 2*4 bytes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame view: picture of .* dropped"));
    // 13 bytes is what 3x3 would take if the chroma size were rounded down to 1x1 per plane.
    QVERIFY(!view.receive(QByteArray(9 + 2 * 2, 'x'), 3, 3));
    QVERIFY(view.receive(QByteArray(9 + 2 * 4, 'x'), 3, 3));
}

void TestFrameView::picturesFromAnotherThread()
{
    FrameView view;
    view.resize(160, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QThread* feeder = QThread::create([&view] {
        // Greys from Y 16 to 215, so the closing blue can't be mistaken for any picture before it.
        for (int i = 0; i < 200; ++i)
            view.receive(solid(160, 120, quint8(16 + i % 200), 128, 128), 160, 120);
        view.receive(solid(160, 120, 41, 240, 110), 160, 120);  // blue ends it
    });
    feeder->start();
    // This blocks the GUI thread, so receive() has to finish without any help from its event loop.
    // It also keeps the view, captured by reference, alive until the thread is done.
    QVERIFY(feeder->wait(30000));
    delete feeder;
    // Retries while events are processed, because the last picture may reach the view only after
    // the feeder has ended.
    QTRY_VERIFY(near(view.grab().toImage().pixel(80, 60), QColor(0, 0, 255)));
    QCOMPARE(view.pictureCount(), quint64(201));
}

// A picture as wide as the view in device pixels keeps its one-pixel stripes:
// it is painted in device pixels, at scale factor 1 and 2 alike.
void TestFrameView::devicePixelsAtTheScreensScale()
{
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                                                     : 1.0;
    FrameView view;
    view.resize(120, 60);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.devicePixelRatioF(), scale);
    const int w = int(120 * scale), h = int(60 * scale);
    QByteArray stripes = solid(w, h, 16, 128, 128);
    // Only the Y plane is touched: odd columns become white (235), even ones stay black (16), and
    // the chroma stays neutral at 128.
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; x += 2)
            stripes[y * w + x] = char(235);
    QVERIFY(view.receive(stripes, w, h));
    const QImage grab = view.grab().toImage();
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        grab.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QString("/frameview-scale%1.png").arg(scale));
    QCOMPARE(grab.size(), QSize(w, h));
    // Any rescaling would blend neighbouring columns towards grey, far outside the tolerance of
    // near().
    for (int x = 0; x < w; ++x)
        QVERIFY2(near(grab.pixel(x, h / 2), x % 2 ? Qt::white : Qt::black), qPrintable(QString::number(x)));
}

QTEST_MAIN(TestFrameView)
#include "tst_frameview.moc"
