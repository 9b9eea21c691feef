// Fitting a captured picture to the encoder's aspect before scaling.
#include <QtTest>

#include "ShareEngine.h"

// Letterbox() is expected to keep the captured picture at its own size and enlarge one side of the
// frame around it until the aspect matches W by H.
class TestLetterbox : public QObject
{
    Q_OBJECT

private slots:
    void fit_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<int>("nw");
        QTest::addColumn<int>("nh");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        // The height stays 1024 and the width becomes 1024 * 1920 / 1080 = 1820, rounded down; the
        // margin is (1820 - 1280) / 2 = 270.
        QTest::newRow("5:4 into 16:9") << 1280 << 1024 << 1920 << 1080 << 1820 << 1024 << 270 << 0;
        QTest::newRow("16:10 into 16:9") << 1920 << 1200 << 1920 << 1080 << 2133 << 1200 << 106 << 0;
        QTest::newRow("same aspect") << 2560 << 1440 << 1920 << 1080 << 2560 << 1440 << 0 << 0;
        QTest::newRow("wider than 16:9") << 2560 << 1080 << 1920 << 1080 << 2560 << 1440 << 0 << 180;
        QTest::newRow("portrait into 16:9") << 1080 << 1920 << 1920 << 1080 << 3413 << 1920 << 1166 << 0;
    }
    void fit()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, W);
        QFETCH(int, H);
        // The margins start at -1 because 0 is a valid result: an output left unwritten then
        // fails.
        int nw = 0, nh = 0, left = -1, top = -1;
        ShareEngine::Letterbox(w, h, W, H, nw, nh, left, top);
        QTEST(nw, "nw");
        QTEST(nh, "nh");
        QTEST(left, "left");
        QTEST(top, "top");
    }
};

QTEST_GUILESS_MAIN(TestLetterbox)
#include "tst_letterbox.moc"
