// Both screen capturers against an Xvfb of the test's own: rectangles painted
// with xcb come back pixel for pixel as BGRA, on one or two monitors, at depth
// 24 and 16, with the pointer drawn relative to the monitor and clipped to it.
#include "DXGIScreenCapture.h"
#include "DisplayInfo.h"
#include "GDIScreenCapture.h"
#include "StderrCapture.h"
#include "XvfbServer.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using castreltest::StderrCapture;
using castreltest::XvfbServer;

namespace {

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
constexpr int kPointer = 8;  // side of the test pointer square
constexpr uint32_t kWhite = 0xffffff;

struct Rect
{
    int x, y, w, h;
    uint32_t rgb;
};

// Colours a 16-bit screen keeps exactly; some rectangles cross the middle.
const std::vector<Rect> kPattern = {
    {0, 0, kScreenW, kScreenH, 0x000000},  {10, 20, 300, 200, 0xff0000},
    {900, 100, 200, 150, 0x00ff00},        {1500, 700, 419, 379, 0x0000ff},
    {950, 500, 20, 20, kWhite},            {0, 1079, 1920, 1, 0xff00ff},
};

// The screen as the test painted it, 0xAARRGGBB a pixel (BGRA in memory).
struct Screen
{
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kScreenW) * kScreenH, 0xff000000);
    void fill(int x, int y, int w, int h, uint32_t rgb)
    {
        for (int yy = std::max(0, y); yy < std::min(kScreenH, y + h); ++yy)
            for (int xx = std::max(0, x); xx < std::min(kScreenW, x + w); ++xx)
                px[size_t(yy) * kScreenW + xx] = 0xff000000 | rgb;
    }
    std::vector<uint32_t> crop(const DisplayInfo& d) const
    {
        std::vector<uint32_t> out;
        for (int y = d.top; y < d.bottom; ++y)
            out.insert(out.end(), px.begin() + long(size_t(y) * kScreenW + d.left),
                       px.begin() + long(size_t(y) * kScreenW + d.right));
        return out;
    }
};

void paint(XvfbServer& x, Screen& model, const std::vector<Rect>& rects)
{
    for (const Rect& r : rects) {
        x.fill(r.x, r.y, r.w, r.h, r.rgb);
        model.fill(r.x, r.y, r.w, r.h, r.rgb);
    }
}

std::unique_ptr<ScreenCapture> makeCapture(const QString& kind)
{
    if (kind == "shm")
        return std::make_unique<DXGIScreenCapture>();
    return std::make_unique<GDIScreenCapture>();
}

// The capturer's picture, empty when it has none.
std::vector<uint32_t> grab(ScreenCapture& c, int* w = nullptr, int* h = nullptr)
{
    std::vector<uint32_t> frame(size_t(kScreenW) * kScreenH);
    int width = 0, height = 0;
    if (!c.CaptureFrame(reinterpret_cast<uint8_t*>(frame.data()), frame.size() * 4, width, height))
        return {};
    frame.resize(size_t(width) * height);
    if (w)
        *w = width;
    if (h)
        *h = height;
    return frame;
}

// Where the picture first differs, for the failure message.
QString firstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                        int width)
{
    if (got.size() != want.size())
        return QString("size %1, expected %2").arg(got.size()).arg(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return QString("pixel (%1,%2) is %3, expected %4")
                .arg(int(i) % width).arg(int(i) / width)
                .arg(got[i], 8, 16, QChar('0')).arg(want[i], 8, 16, QChar('0'));
    return {};
}

bool waitForPicture(ScreenCapture& c, const std::vector<uint32_t>& want, int width, QString* why)
{
    std::vector<uint32_t> got;
    const bool same = QTest::qWaitFor([&] { return (got = grab(c)) == want; }, 15000);
    if (!same)
        *why = firstDifference(got, want, width);
    return same;
}

void splitIntoTwoMonitors(XvfbServer& x)
{
    QVERIFY(x.xrandr({"--setmonitor", "left", "960/254x1080/286+0+0", "screen"}));
    QVERIFY(x.xrandr({"--setmonitor", "right", "960/254x1080/286+960+0", "none"}));
}

// An Xvfb with the pattern painted and the pointer hidden; DISPLAY points at it.
std::unique_ptr<XvfbServer> startScreen(const QString& screen, Screen& model,
                                        const QStringList& extra = {})
{
    auto x = std::make_unique<XvfbServer>(screen, extra);
    if (!x->isRunning())
        return nullptr;
    qputenv("DISPLAY", x->display().toLatin1());
    x->setCursor(0);
    paint(*x, model, kPattern);
    return x;
}

// A 1920x1080x24 screen with the pattern and a capturer of its monitor started.
struct Rig
{
    Rig(const QString& kind, Screen& model)
        : x(startScreen("1920x1080x24", model)), c(makeCapture(kind))
    {
        started = x && c->Init(0, 25);
    }
    std::unique_ptr<XvfbServer> x;
    std::unique_ptr<ScreenCapture> c;
    bool started = false;
};

}  // namespace

class TestScreenCapture : public QObject
{
    Q_OBJECT

private slots:
    void capture_data();
    void capture();
    void withoutShm_data();
    void withoutShm();
    void pausedKeepsLastPicture_data() { kinds(); }
    void pausedKeepsLastPicture();
    void grabOnDemandTakesThePictureNow();
    void initTwiceReopensNothing_data() { kinds(); }
    void initTwiceReopensNothing();
    void monitorSizeFollowsChange_data() { kinds(); }
    void monitorSizeFollowsChange();
    void indexBeyondListFails_data() { kinds(); }
    void indexBeyondListFails();
    void smallCapacityRefused_data() { kinds(); }
    void smallCapacityRefused();
    void x11grabEmptyBeforeFirstFrame();
    void screenShrinkKeepsLastPicture_data() { kinds(); }
    void screenShrinkKeepsLastPicture();
    void lentPictureStaysWhileNewOnesArrive_data();
    void lentPictureStaysWhileNewOnesArrive();
    void lentPictureOfAGrabOnDemand();

private:
    static void kinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("shm") << "shm";
        QTest::newRow("x11grab") << "x11grab";
    }
};

void TestScreenCapture::capture_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("twoMonitors");
    QTest::addColumn<bool>("pointerDrawn");
    for (const QString kind : {"shm", "x11grab"}) {
        const QByteArray k = kind.toLatin1();
        QTest::newRow(k + " 1920x1080x24") << kind << "1920x1080x24" << false << true;
        QTest::newRow(k + " two monitors") << kind << "1920x1080x24" << true << true;
        // FFmpeg 5.1's x11grab draws no pointer on a 16-bit screen.
        QTest::newRow(k + " depth 16") << kind << "1920x1080x16" << false << (kind == "shm");
    }
}

void TestScreenCapture::capture()
{
    QFETCH(QString, kind);
    QFETCH(QString, screen);
    QFETCH(bool, twoMonitors);
    QFETCH(bool, pointerDrawn);
    Screen model;
    auto x = startScreen(screen, model);
    QVERIFY2(x, "Xvfb did not start");
    if (twoMonitors)
        splitIntoTwoMonitors(*x);
    const std::vector<DisplayInfo> displays = EnumDisplays();
    QCOMPARE(int(displays.size()), twoMonitors ? 2 : 1);
    const int index = twoMonitors ? 1 : 0;
    const DisplayInfo monitor = displays[size_t(index)];
    QCOMPARE(monitor.left, twoMonitors ? 960 : 0);
    const int width = monitor.right - monitor.left;

    auto c = makeCapture(kind);
    QVERIFY(c->Init(index, 25));
    QVERIFY(c->IsStarted());
    QString why;
    // The hidden pointer leaves the picture as painted.
    x->warpPointer(monitor.left + 40, 40);
    QVERIFY2(waitForPicture(*c, model.crop(monitor), width, &why), qPrintable(why));
    QCOMPARE(c->GetWidth(), width);
    QCOMPARE(c->GetHeight(), kScreenH);

    // A visible pointer, relative to the monitor's corner.
    x->setCursor(kPointer);
    x->warpPointer(monitor.left + 100, 50);
    Screen withPointer = model;
    if (pointerDrawn)
        withPointer.fill(monitor.left + 100, 50, kPointer, kPointer, kWhite);
    QVERIFY2(waitForPicture(*c, withPointer.crop(monitor), width, &why), qPrintable(why));

    // Clipped at the monitor's edge: the left one next to the first monitor,
    // or the screen's bottom-right corner.
    const int px = twoMonitors ? monitor.left - 4 : kScreenW - 3;
    const int py = twoMonitors ? 300 : kScreenH - 2;
    x->warpPointer(px, py);
    Screen clipped = model;
    if (pointerDrawn)
        clipped.fill(px, py, kPointer, kPointer, kWhite);
    QVERIFY2(waitForPicture(*c, clipped.crop(monitor), width, &why), qPrintable(why));
    QVERIFY(c->Close());
    QVERIFY(!c->IsStarted());
}

void TestScreenCapture::withoutShm_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("shm") << "shm" << "[DXGIScreenCapture] MIT-SHM extension not available.\n";
    QTest::newRow("x11grab") << "x11grab" << "[GDIScreenCapture] Couldn't find stream info.\n";
}

void TestScreenCapture::withoutShm()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Screen model;
    auto x = startScreen("1920x1080x24", model, {"-extension", "MIT-SHM"});
    QVERIFY2(x, "Xvfb did not start");
    auto c = makeCapture(kind);
    StderrCapture err;
    // x11grab never delivers a frame here: Init gives up at its deadline.
    QVERIFY(!c->Init(0, 25));
    QVERIFY(!c->IsStarted());
    QVERIFY2(err.text().find(message.toStdString()) != std::string::npos, err.text().c_str());
    int w = -1, h = -1;
    std::vector<uint8_t> buffer(16);
    QVERIFY(!c->CaptureFrame(buffer.data(), buffer.size(), w, h));
}

void TestScreenCapture::pausedKeepsLastPicture()
{
    QFETCH(QString, kind);
    Screen model;
    Rig rig(kind, model);
    QVERIFY2(rig.started, "Xvfb or the capturer did not start");
    auto& x = rig.x;
    auto& c = rig.c;
    const DisplayInfo all{0, 0, 0, 0, kScreenW, kScreenH};
    QString why;
    QVERIFY2(waitForPicture(*c, model.crop(all), kScreenW, &why), qPrintable(why));

    c->paused = true;
    const std::vector<uint32_t> before = model.crop(all);
    paint(*x, model, {{0, 0, 400, 400, 0x00ff00}});
    // Nothing to wait for while paused: give the thread many of its periods.
    QTest::qWait(10 * 40);
    QVERIFY(grab(*c) == before);
    c->paused = false;
    QVERIFY2(waitForPicture(*c, model.crop(all), kScreenW, &why), qPrintable(why));
}

// A reader on its own clock: each GrabNow returns what was painted right
// before it, and meanwhile the capture thread grabs nothing of its own.
void TestScreenCapture::grabOnDemandTakesThePictureNow()
{
    Screen model;
    Rig rig("shm", model);
    QVERIFY2(rig.started, "Xvfb or the capturer did not start");
    auto& x = rig.x;
    auto& c = rig.c;
    const DisplayInfo all{0, 0, 0, 0, kScreenW, kScreenH};
    QString why;
    QVERIFY2(waitForPicture(*c, model.crop(all), kScreenW, &why), qPrintable(why));

    c->grabOnDemand = true;
    for (int i = 0; i < 20; ++i) {
        paint(*x, model, {{(i * 37) % 1500, (i * 53) % 700, 300, 300, i % 2 ? 0x00ff00u : 0x3040ffu}});
        x->sync();
        QVERIFY(c->GrabNow());
        const std::vector<uint32_t> got = grab(*c);
        QVERIFY2(got == model.crop(all), qPrintable(QString("grab %1: %2").arg(i).arg(firstDifference(got, model.crop(all), kScreenW))));
    }
    const std::vector<uint32_t> grabbed = model.crop(all);
    paint(*x, model, {{0, 0, 400, 400, 0xff0000}});
    x->sync();
    // Nothing to wait for: the thread would have grabbed in any of these periods.
    QTest::qWait(10 * 40);
    QVERIFY2(grab(*c) == grabbed, "the capture thread grabbed while the reader grabs");
    QVERIFY(c->GrabNow());
    QVERIFY(grab(*c) == model.crop(all));

    c->grabOnDemand = false;
    paint(*x, model, {{0, 0, 400, 400, 0x00ffff}});
    QVERIFY2(waitForPicture(*c, model.crop(all), kScreenW, &why), qPrintable(why));
}

void TestScreenCapture::initTwiceReopensNothing()
{
    QFETCH(QString, kind);
    Screen model;
    Rig rig(kind, model);
    QVERIFY2(rig.started, "Xvfb or the capturer did not start");
    auto& x = rig.x;
    auto& c = rig.c;
    QVERIFY(QTest::qWaitFor([&] { return c->GetWidth() == kScreenW; }, 15000));
    QVERIFY(x->xrandr({"--setmonitor", "small", "800/200x600/150+0+0", "screen"}));
    // A reopened capturer would take the new monitor's size.
    QVERIFY(c->Init(0, 25));
    QVERIFY(c->IsStarted());
    int w = 0, h = 0;
    QVERIFY(!grab(*c, &w, &h).empty());
    QCOMPARE(w, kScreenW);
    QCOMPARE(h, kScreenH);
    QVERIFY(c->Restart());
    QVERIFY(QTest::qWaitFor([&] { return !grab(*c, &w, &h).empty() && w == 800; }, 15000));
    QCOMPARE(h, 600);
}

void TestScreenCapture::monitorSizeFollowsChange()
{
    QFETCH(QString, kind);
    Screen model;
    Rig rig(kind, model);
    QVERIFY2(rig.started, "Xvfb or the capturer did not start");
    auto& x = rig.x;
    auto& c = rig.c;
    int w = 0, h = 0;
    c->GetMonitorSize(w, h);
    QCOMPARE(w, kScreenW);
    QCOMPARE(h, kScreenH);
    QVERIFY(x->xrandr({"--setmonitor", "small", "1024/256x768/192+0+0", "screen"}));
    c->GetMonitorSize(w, h);
    QCOMPARE(w, 1024);
    QCOMPARE(h, 768);
}

void TestScreenCapture::indexBeyondListFails()
{
    QFETCH(QString, kind);
    Screen model;
    auto x = startScreen("1920x1080x24", model);
    QVERIFY2(x, "Xvfb did not start");
    auto c = makeCapture(kind);
    StderrCapture err;
    QVERIFY(!c->Init(1, 25));
    QVERIFY(!c->Init(-1, 25));
    QVERIFY(!c->IsStarted());
    QCOMPARE(QString::fromStdString(err.text()), QString());
    int w = 0, h = 0;
    c->GetMonitorSize(w, h);
    QCOMPARE(w, kScreenW);  // the stored index is still 0
}

void TestScreenCapture::smallCapacityRefused()
{
    QFETCH(QString, kind);
    Screen model;
    Rig rig(kind, model);
    QVERIFY2(rig.started, "Xvfb or the capturer did not start");
    auto& c = rig.c;
    QVERIFY(QTest::qWaitFor([&] { return !grab(*c).empty(); }, 15000));
    const size_t needed = size_t(kScreenW) * kScreenH * 4;
    std::vector<uint8_t> buffer(needed, 0xab);
    int w = 0, h = 0;
    QVERIFY(!c->CaptureFrame(buffer.data(), needed - 1, w, h));
    QCOMPARE(w, kScreenW);
    QCOMPARE(h, kScreenH);
    QCOMPARE(buffer[0], uint8_t(0xab));
    QVERIFY(c->CaptureFrame(buffer.data(), needed, w, h));
}

void TestScreenCapture::x11grabEmptyBeforeFirstFrame()
{
    Screen model;
    auto x = startScreen("1920x1080x24", model);
    QVERIFY2(x, "Xvfb did not start");
    GDIScreenCapture c;
    c.paused = true;  // the decode thread reads nothing until released
    QVERIFY(c.Init(0, 25));
    QCOMPARE(c.GetWidth(), 0);
    QCOMPARE(c.GetHeight(), 0);
    int w = -1, h = -1;
    std::vector<uint8_t> buffer(16);
    QVERIFY(!c.CaptureFrame(buffer.data(), buffer.size(), w, h));
    QCOMPARE(w, 0);
    QCOMPARE(h, 0);
    c.paused = false;
    QVERIFY(QTest::qWaitFor([&] { return c.GetWidth() == kScreenW; }, 15000));
    QCOMPARE(c.GetHeight(), kScreenH);
}

void TestScreenCapture::screenShrinkKeepsLastPicture()
{
    QFETCH(QString, kind);
    Screen model;
    Rig rig(kind, model);
    QVERIFY2(rig.started, "Xvfb or the capturer did not start");
    auto& x = rig.x;
    auto& c = rig.c;
    const DisplayInfo all{0, 0, 0, 0, kScreenW, kScreenH};
    const std::vector<uint32_t> before = model.crop(all);
    QString why;
    QVERIFY2(waitForPicture(*c, before, kScreenW, &why), qPrintable(why));

    // The screen shrinks under the capturer: every grab of the old rectangle
    // now fails (BadMatch). xrandr reports an error for the output, yet the
    // screen size changes.
    x->xrandr({"--fb", "1024x768"});
    int w = 0, h = 0;
    QVERIFY(QTest::qWaitFor([&] { c->GetMonitorSize(w, h); return w == 1024; }, 15000));
    // The resized screen starts out black.
    paint(*x, model, {{0, 0, 1024, 768, 0x000000}, {0, 0, 200, 200, 0x00ff00}});
    QTest::qWait(10 * 40);
    QVERIFY(c->IsStarted());
    QVERIFY(grab(*c) == before);

    // A restart takes the new size.
    QVERIFY(c->Restart());
    const DisplayInfo small{0, 0, 0, 0, 1024, 768};
    QVERIFY2(waitForPicture(*c, model.crop(small), 1024, &why), qPrintable(why));
}

// A picture lent to a reader (the encoder converts it where the grab wrote
// it) stays as it was while newer pictures arrive, whichever way the
// capturer writes them, and even after the capturer is gone; copies show the
// newest meanwhile.
void TestScreenCapture::lentPictureStaysWhileNewOnesArrive_data()
{
    QTest::addColumn<bool>("fill");
    QTest::newRow("swapped in") << false;
    QTest::newRow("filled in place") << true;
}

void TestScreenCapture::lentPictureStaysWhileNewOnesArrive()
{
    QFETCH(bool, fill);
    static constexpr int kW = 64, kH = 32;
    auto frame = std::make_unique<LatestFrame>();
    auto put = [&](uint8_t value) {
        if (fill) {
            frame->Fill(kW, kH, [value](uint8_t* bgra) {
                std::memset(bgra, value, size_t(kW) * kH * 4);
                return true;
            });
        } else {
            std::vector<uint8_t> bgra(size_t(kW) * kH * 4, value);
            frame->Swap(bgra, kW, kH);
        }
    };
    auto holds = [](const LatestFrame::View& view, uint8_t value) {
        if (!view.data() || view.width() != kW || view.height() != kH)
            return false;
        for (size_t i = 0; i < size_t(kW) * kH * 4; ++i)
            if (view.data()[i] != value)
                return false;
        return true;
    };

    LatestFrame::View none;
    QVERIFY(!frame->Share(none));
    QVERIFY(!none.data());

    put(1);
    LatestFrame::View first;
    QVERIFY(frame->Share(first));
    QVERIFY(holds(first, 1));
    for (uint8_t value = 2; value < 6; ++value) {
        put(value);
        QVERIFY2(holds(first, 1), "a lent picture was written over");
        std::vector<uint8_t> copy(size_t(kW) * kH * 4);
        int w = 0, h = 0;
        QVERIFY(frame->CopyTo(copy.data(), copy.size(), w, h));
        QCOMPARE(int(copy.front()), int(value));
        QCOMPARE(int(copy.back()), int(value));
    }
    LatestFrame::View newest;
    QVERIFY(frame->Share(newest));
    QVERIFY(holds(newest, 5));
    auto copyHolds = [&](uint8_t value) {
        std::vector<uint8_t> copy(size_t(kW) * kH * 4);
        int w = 0, h = 0;
        return frame->CopyTo(copy.data(), copy.size(), w, h) && w == kW && h == kH
               && std::all_of(copy.begin(), copy.end(), [value](uint8_t b) { return b == value; });
    };
    // A fill that fails, with both buffers lent, and again with one free:
    // the last picture stays the one handed out.
    for (int i = 0; i < 2; ++i) {
        frame->Fill(kW, kH, [](uint8_t* bgra) {
            std::memset(bgra, 99, 16);
            return false;
        });
        QVERIFY(copyHolds(5));
        QVERIFY(holds(newest, 5));
        first.reset();
    }
    put(6);
    QVERIFY(holds(newest, 5));
    QVERIFY(copyHolds(6));
    put(7);
    QVERIFY(holds(newest, 5));
    QVERIFY(copyHolds(7));

    frame.reset();  // the views outlive it
    QVERIFY(holds(newest, 5));
    newest.reset();
    QVERIFY(!newest.data());
}

// The encoder's way: grab now, read the lent picture, let go, grab again;
// a view kept over a grab keeps its picture.
void TestScreenCapture::lentPictureOfAGrabOnDemand()
{
    Screen model;
    Rig rig("shm", model);
    QVERIFY2(rig.started, "Xvfb or the capturer did not start");
    auto& x = rig.x;
    auto& c = rig.c;
    const DisplayInfo all{0, 0, 0, 0, kScreenW, kScreenH};
    QString why;
    QVERIFY2(waitForPicture(*c, model.crop(all), kScreenW, &why), qPrintable(why));
    c->grabOnDemand = true;

    auto lent = [](const LatestFrame::View& view) {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(view.data());
        return std::vector<uint32_t>(p, p + size_t(view.width()) * view.height());
    };
    LatestFrame::View view;
    for (int i = 0; i < 6; ++i) {
        paint(*x, model, {{(i * 211) % 1500, (i * 97) % 700, 250, 250, i % 2 ? 0x10e020u : 0xe02010u}});
        x->sync();
        view.reset();
        QVERIFY(c->GrabNow());
        QVERIFY(c->ShareFrame(view));
        QCOMPARE(view.width(), kScreenW);
        QCOMPARE(view.height(), kScreenH);
        QVERIFY2(lent(view) == model.crop(all),
                 qPrintable(QString("grab %1: %2").arg(i).arg(firstDifference(lent(view), model.crop(all), kScreenW))));
    }
    const std::vector<uint32_t> kept = model.crop(all);
    paint(*x, model, {{0, 0, 500, 500, 0x2020ffu}});
    x->sync();
    QVERIFY(c->GrabNow());
    QVERIFY2(lent(view) == kept, "the grab wrote into the picture still lent");
    QVERIFY(grab(*c) == model.crop(all));
}

QTEST_GUILESS_MAIN(TestScreenCapture)
#include "tst_screencapture.moc"

