// The picture view's zoom, rotation and decoding at the shown size, and the
// preview window's paging, page bar and selection.
#include "KvImageWidget.h"
#include "KvPhotoPreviewWidget.h"
#include "NcFramelessHelper.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Drives a KvImageWidget or a whole KvPhotoPreviewWidget with clicks, keys and direct calls, then
// compares its getters, signals and grabbed pixels with expected values. Most cases come from a
// table: the function ending in _data fills named columns, and its partner runs once for each row
// and fetches the values by name. The pictures written in initTestCase are shared, while the
// widgets are local to a test, so no zoom, page or selection carries over. Grabbing a view is part
// of the sequence and not just a check, since the zoom is clamped during painting.
QString writePicture(const QString& dir, const QString& name, const QSize& size, const QColor& colour,
                     const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir + "/" + name;
    // A failed save gives an empty string, so a caller can check the result with isEmpty() before
    // using the path.
    return image.save(path, format) ? path : QString();
}

// Records the view's zoom signals in the order they come.
struct ZoomLog
{
    // Repeats are kept, so two "max" entries mean that the signal came twice.
    QStringList names;
    // The lambdas hold a pointer to this log, so it must stay in place, uncopied, for as long as
    // the view can still emit.
    explicit ZoomLog(KvImageWidget* view)
    {
        QObject::connect(view, &KvImageWidget::zoomMax, [this] { names << "max"; });
        QObject::connect(view, &KvImageWidget::zoomMin, [this] { names << "min"; });
        QObject::connect(view, &KvImageWidget::zoomNormal, [this] { names << "normal"; });
    }
};

// Paints the view the way the window system would, which also clamps the zoom.
QImage paint(QWidget* w)
{
    // grab() renders at once, even for a widget that was never shown, so the tests on a bare view
    // can work without waiting for a window.
    return w->grab().toImage();
}

} // namespace

class tst_Preview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    // Qt Test pairs the slots by name: zoomSteps runs once for each row that zoomSteps_data adds.
    // Renaming one without the other breaks the pair.
    void zoomSteps_data();
    void zoomSteps();
    void rotation_data();
    void rotation();
    void unreadableKeepsLastGoodPicture_data();
    void unreadableKeepsLastGoodPicture();
    void largeJpegDecodedAtShownSize_data();
    void largeJpegDecodedAtShownSize();
    void pictureStaysInPanel();
    void movingDoesNotDecodeAgain_data();
    void movingDoesNotDecodeAgain();

    void paging_data();
    void paging();
    void setCurrentIndexOutOfRange_data();
    void setCurrentIndexOutOfRange();
    void pageBar_data();
    void pageBar();
    void setSelectImagePaths_data();
    void setSelectImagePaths();
    void checkBoxClicks_data();
    void checkBoxClicks();
    void replacingListKeepsSelection_data();
    void replacingListKeepsSelection();
    void closeEmptiesView();
    void maximiseStyling();

private:
    // Looks a button up by its object name at run time. A name that no longer matches gives null
    // instead of a compile error, and the callers use the result unchecked.
    QPushButton* button(KvPhotoPreviewWidget& w, const char* name)
    {
        return w.findChild<QPushButton*>(name);
    }

    // Removes its files when the test object goes, so the paths below stay valid through all the
    // tests.
    QTemporaryDir m_dir;
    QStringList m_paths; // a red, a green and a blue picture
    // The 4000 x 3000 picture for the tests that care how large, or how often, the view decodes.
    QString m_bigJpeg;
};

// Runs once, before the first test. A failed check here keeps the tests from running, so they can
// rely on the pictures being there.
void tst_Preview::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QList<QColor> colours{ Qt::red, Qt::green, Qt::blue };
    for (int i = 0; i < colours.size(); ++i) {
        const QString path = writePicture(m_dir.path(), QString("p%1.png").arg(i), QSize(320, 240), colours.at(i));
        QVERIFY(!path.isEmpty());
        m_paths << path;
    }
    // 12 megapixels with some structure, so the JPEG is not trivially small.
    QImage big(4000, 3000, QImage::Format_RGB32);
    QPainter p(&big);
    p.fillRect(big.rect(), QColor(30, 120, 200));
    // Draws 20 stripes, each 100 pixels wide with a gap of 100, from x = 0 to x = 3800.
    for (int x = 0; x < 4000; x += 200)
        p.fillRect(x, 0, 100, 3000, QColor(220, 180, 40));
    // Painting is ended by hand because p would otherwise stay active on the image until the end
    // of the function, past the save.
    p.end();
    m_bigJpeg = m_dir.filePath("big.jpg");
    QVERIFY(big.save(m_bigJpeg, "JPEG", 85));
}

// '+' / '-' click the window's zoom buttons, 'd' double-clicks the view,
// 'k' and 'm' press the plus and minus keys on the view; the view is painted
// after each step.
void tst_Preview::zoomSteps_data()
{
    // Each column name and type must match a QFETCH in zoomSteps; a mismatch shows only when the
    // test runs.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("signalNames");
    QTest::addColumn<double>("shownScale");
    QTest::addColumn<bool>("zoomInEnabled");
    QTest::addColumn<bool>("zoomOutEnabled");

    // 1.4 to the fourth is about 3.84, still under 5.0, so no signal comes. The factor is spelled
    // as a float widened to double because 1.4f is off from 1.4 by about 2.4e-8, far more than
    // QCOMPARE tolerates between doubles.
    QTest::newRow("four zoom-ins stay below the maximum") << "++++" << QStringList{} << std::pow(double(1.4f), 4) << true << true;
    // The fifth step would reach about 5.38; it is held at 5.0, reported once as "max", and the
    // zoom-in button goes off.
    QTest::newRow("fifth zoom-in passes 5.0") << "+++++" << QStringList{ "max" } << 5.0 << false << true;
    QTest::newRow("zoom out from 1.0 (its button is off there)") << "m" << QStringList{ "min" } << 1.0 << true << false;
    // One step out from 1.4 ends at the lower limit, so "min" is reported and the zoom-out button
    // goes off again.
    QTest::newRow("in then out back below 1.0") << "+-" << QStringList{ "min" } << 1.0 << true << false;
    // Three signals in a fixed order: "max" on reaching 5.0, then "normal" for the double click,
    // then "min" because 1.0 is also the lower limit.
    QTest::newRow("double click at 5.0 returns to 1.0") << "+++++d" << QStringList{ "max", "normal", "min" } << 1.0 << true << false;
    // "normal" is reported here too, although the zoom goes up to 1.4; it marks the double click
    // and not a return to 1.0.
    QTest::newRow("double click at 1.0 zooms in") << "d" << QStringList{ "normal" } << double(1.4f) << true << true;
    // The zoom-in button is off at 5.0, so a sixth '+' would do nothing. The key goes straight to
    // the view, which is held at 5.0 again and repeats "max".
    QTest::newRow("plus key past the maximum stays at 5.0") << "+++++k" << QStringList{ "max", "max" } << 5.0 << false << true;
}

void tst_Preview::zoomSteps()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, signalNames);
    QFETCH(double, shownScale);
    QFETCH(bool, zoomInEnabled);
    QFETCH(bool, zoomOutEnabled);

    KvPhotoPreviewWidget w;
    w.setImagePath(m_paths.at(0));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    KvImageWidget* view = w.imageWidget();
    // The table's factor of 1.4 is one plus this step, so a changed step fails here first instead
    // of as a puzzling zoom value.
    QCOMPARE(view->zoomStep(), 0.4);
    // Attached before the paint below, which must therefore stay silent: the "++++" row expects no
    // signal at all.
    ZoomLog log(view);
    paint(view);

    const QPoint centre = view->rect().center();
    for (const QChar step : steps) {
        if (step == '+')
            QTest::mouseClick(button(w, "zoomInBtn"), Qt::LeftButton);
        else if (step == '-')
            QTest::mouseClick(button(w, "zoomOutBtn"), Qt::LeftButton);
        else if (step == 'd')
            QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centre);
        else if (step == 'k')
            QTest::keyClick(view, Qt::Key_Plus);
        else if (step == 'm')
            QTest::keyClick(view, Qt::Key_Minus);
        // Clamps after every single step, so that in "+++++d" the double click starts from 5.0 and
        // not from 5.38.
        paint(view);
    }
    QCOMPARE(log.names, signalNames);
    // The zoom on screen is the product of the two factors, so both are checked together.
    QCOMPARE(view->scale() * view->pinchFactor(), shownScale);
    QCOMPARE(button(w, "zoomInBtn")->isEnabled(), zoomInEnabled);
    QCOMPARE(button(w, "zoomOutBtn")->isEnabled(), zoomOutEnabled);
    // Applies to "+++++d" alone, which must also bring the picture back to the centre; the plain
    // "d" row ends at 1.4 and is skipped.
    if (steps.endsWith('d') && shownScale == 1.0)
        QCOMPARE(view->offset(), QPointF(0, 0));
}

void tst_Preview::rotation_data()
{
    // Each click adds 90 degrees and the result wraps at 360: four clicks give 0 and five give 90.
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("degrees");
    QTest::newRow("once") << 1 << 90;
    QTest::newRow("three times") << 3 << 270;
    QTest::newRow("four times back to 0") << 4 << 0;
    QTest::newRow("five times") << 5 << 90;
}

void tst_Preview::rotation()
{
    QFETCH(int, clicks);
    QFETCH(int, degrees);
    KvPhotoPreviewWidget w;
    w.setImagePath(m_paths.at(0));
    w.show();
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(button(w, "rotateBtn"), Qt::LeftButton);
    QCOMPARE(w.imageWidget()->rotation(), degrees);
    // Rotating does not change the zoom.
    QCOMPARE(w.imageWidget()->scale(), 1.0);
}

void tst_Preview::unreadableKeepsLastGoodPicture_data()
{
    // The value picks a branch in the test: "remove" and "truncate" have their own, and "text"
    // falls through to the last one.
    QTest::addColumn<QByteArray>("damage");
    QTest::newRow("overwritten with text") << QByteArray("text");
    QTest::newRow("cut after the header") << QByteArray("truncate");
    QTest::newRow("removed") << QByteArray("remove");
}

void tst_Preview::unreadableKeepsLastGoodPicture()
{
    QFETCH(QByteArray, damage);
    const QString path = writePicture(m_dir.path(), "damaged.png", QSize(320, 240), Qt::red);
    QVERIFY(!path.isEmpty());

    KvImageWidget view;
    // The panel is the height less the 20 pixel strip, so 400 x 280, and the pixel read below at
    // (200, 140) is its centre.
    view.resize(400, 300);
    view.reset();
    view.setImagepath(path);
    QImage shown = paint(&view);
    QVERIFY(!view.image().isNull());
    QCOMPARE(shown.pixelColor(200, 140), QColor(Qt::red));

    QFile file(path);
    if (damage == "remove") {
        QVERIFY(file.remove());
    } else if (damage == "truncate") {
        // ReadWrite keeps the content, where WriteOnly alone would empty the file before it could
        // be cut.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The PNG signature and header chunk take 33 bytes, so after a cut at 60 the size can
        // still be read but the picture cannot be completed.
        QVERIFY(file.resize(60));
        file.close();
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("this is no picture");
        // Writes are buffered; closing puts the text on disk before the view reads the file again.
        file.close();
    }

    view.zoomIn(); // makes the view decode the file again
    shown = paint(&view);
    // The failed decode leaves the current image null while the last good one is kept, and the red
    // pixel below shows that the view still paints it.
    QVERIFY(view.image().isNull());
    QVERIFY(!view.lastGoodImage().isNull());
    QCOMPARE(shown.pixelColor(200, 140), QColor(Qt::red));
}

void tst_Preview::largeJpegDecodedAtShownSize_data()
{
    QTest::addColumn<int>("zoomIns");
    // The fitted 400 x 300 times 1.4 per step, with fractions cut off: three steps give 1097.6 x
    // 823.2, hence 1097 x 823. The fifth is held at 5.0, so 2000 x 1500 and not 2151 x 1613.
    QTest::addColumn<QSize>("expected"); // within two pixels, for the truncations
    QTest::newRow("fit") << 0 << QSize(400, 300);
    QTest::newRow("one step") << 1 << QSize(560, 420);
    QTest::newRow("two steps") << 2 << QSize(784, 588);
    QTest::newRow("three steps") << 3 << QSize(1097, 823);
    QTest::newRow("four steps") << 4 << QSize(1536, 1152);
    QTest::newRow("five steps, at the maximum") << 5 << QSize(2000, 1500);
}

void tst_Preview::largeJpegDecodedAtShownSize()
{
    QFETCH(int, zoomIns);
    QFETCH(QSize, expected);
    KvImageWidget view;
    view.resize(400, 320); // a grey panel of 400 x 300 above the 20 px strip
    view.reset();
    view.setImagepath(m_bigJpeg);
    paint(&view);
    for (int i = 0; i < zoomIns; ++i) {
        view.zoomIn();
        paint(&view);
        // Checked after every step, so that a full-size decode on the way to the last zoom is
        // caught as well.
        const QSize decoded = view.image().size();
        QVERIFY2(decoded.width() < 4000 && decoded.height() < 3000, "decoded at full size");
    }
    const QSize size = view.image().size();
    QVERIFY2(qAbs(size.width() - expected.width()) <= 2 && qAbs(size.height() - expected.height()) <= 2,
             qPrintable(QString("decoded %1x%2").arg(size.width()).arg(size.height())));
}

// A picture taller than wide fills the panel's height and is centred in the
// panel; the strip below the panel stays free of it.
void tst_Preview::pictureStaysInPanel()
{
    // Height is the limit here: 300 / 400 gives a factor of 0.75, so 75 x 300. Centred in 400 it
    // covers about x = 163 to 237, which puts x = 200 on the picture and x = 150 on the grey.
    const QString path = writePicture(m_dir.path(), "tall.png", QSize(100, 400), Qt::red);
    KvImageWidget view;
    view.resize(400, 320);
    view.reset();
    view.setImagepath(path);
    const QImage shown = paint(&view);
    QCOMPARE(view.image().size(), QSize(75, 300));
    QCOMPARE(shown.pixelColor(200, 0), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(200, 299), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(150, 150), QColor("#EAEAEA"));
    // The first, a middle and the last row of the strip.
    for (const int y : { 300, 310, 319 })
        QVERIFY2(shown.pixelColor(200, y) != QColor(Qt::red), qPrintable(QString("row %1").arg(y)));

    // Zoomed in, the picture still ends at the panel.
    view.zoomIn();
    // At 1.4 the picture is 420 high and would reach from -60 to 360, over the whole strip, if it
    // were not clipped to the panel.
    const QImage zoomed = paint(&view);
    QCOMPARE(zoomed.pixelColor(200, 299), QColor(Qt::red));
    QVERIFY(zoomed.pixelColor(200, 305) != QColor(Qt::red));
}

void tst_Preview::movingDoesNotDecodeAgain_data()
{
    // The offset column is where the picture must end up, and decodedAgain tells whether the
    // action may replace the decoded image. Moving and rotating reuse it; only a changed shown
    // size needs a new one.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("decodedAgain");
    QTest::newRow("right arrow") << "right" << QPointF(5, 0) << false;
    QTest::newRow("up arrow") << "up" << QPointF(0, -5) << false;
    // The distance from the press at (100, 100) to the release at (130, 120).
    QTest::newRow("mouse drag") << "drag" << QPointF(30, 20) << false;
    QTest::newRow("translate") << "translate" << QPointF(-7, 3) << false;
    QTest::newRow("rotate") << "rotate" << QPointF(0, 0) << false;
    QTest::newRow("zoom in") << "zoom" << QPointF(0, 0) << true;
    // At 300 x 240 the panel is 300 x 220, so the fitted picture shrinks from 400 x 300 to about
    // 293 x 220.
    QTest::newRow("resize") << "resize" << QPointF(0, 0) << true;
}

void tst_Preview::movingDoesNotDecodeAgain()
{
    QFETCH(QString, action);
    QFETCH(QPointF, offset);
    QFETCH(bool, decodedAgain);
    KvImageWidget view;
    view.resize(400, 320);
    view.reset();
    view.setImagepath(m_bigJpeg);
    view.show();
    // Showing and a first paint come before the cache key is taken, so a decode they cause is not
    // blamed on the action.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    paint(&view);
    // Copies of a QImage that share their pixels share this key, and a newly decoded image gets
    // another, so equal keys mean that nothing was decoded again.
    const qint64 before = view.image().cacheKey();

    if (action == "right")
        QTest::keyClick(&view, Qt::Key_Right);
    else if (action == "up")
        QTest::keyClick(&view, Qt::Key_Up);
    else if (action == "drag") {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        // A move has no button of its own; the left one is passed as held down, as in a real drag.
        // sendEvent delivers at once and leaves ownership here, so the event can live on the
        // stack.
        QMouseEvent move(QEvent::MouseMove, QPoint(130, 120), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(130, 120));
    } else if (action == "translate")
        view.translate(QPointF(-7, 3));
    else if (action == "rotate")
        view.rotate();
    else if (action == "zoom")
        view.zoomIn();
    else
        view.resize(300, 240);
    // Painting comes before the comparison so that a decode put off until then is counted.
    paint(&view);
    QCOMPARE(view.offset(), offset);
    QCOMPARE(view.image().cacheKey() != before, decodedAgain);
}

// Starting at `start` (set with setCurrentIndex), 'n' clicks next, 'p' previous.
void tst_Preview::paging_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("preEnabled");
    QTest::addColumn<bool>("nextEnabled");
    QTest::addColumn<QString>("title");

    // The next button is off on the last page, so the click changes nothing. "preview" is the
    // untranslated title used for a picture that has none of its own.
    QTest::newRow("next on the last keeps it") << 2 << "n" << 2 << "3/3" << true << false << "preview";
    QTest::newRow("previous from the second") << 1 << "p" << 0 << "1/3" << false << true << "preview";
    QTest::newRow("next from the first") << 0 << "n" << 1 << "2/3" << true << true << "Second";
    // Goes 0, 1, 2, then the third 'n' meets a disabled button, and 'p' leads back to 1.
    QTest::newRow("to the end and one back") << 0 << "nnnp" << 1 << "2/3" << true << true << "Second";
    QTest::newRow("back from the last") << 2 << "pp" << 0 << "1/3" << false << true << "preview";
}

void tst_Preview::paging()
{
    QFETCH(int, start);
    QFETCH(QString, clicks);
    QFETCH(int, index);
    QFETCH(QString, counter);
    QFETCH(bool, preEnabled);
    QFETCH(bool, nextEnabled);
    QFETCH(QString, title);

    KvPhotoPreviewWidget w;
    // Titles are looked up by path, and only the middle picture gets one, so the title must change
    // with the page in both directions.
    w.setImageTitles({ { m_paths.at(1), "Second" } });
    w.setImagePaths(m_paths.toVector());
    w.setCurrentIndex(start);
    w.show();
    for (const QChar c : clicks)
        QTest::mouseClick(button(w, c == 'n' ? "nextBtn" : "preBtn"), Qt::LeftButton);

    QCOMPARE(w.currentIndex(), index);
    QCOMPARE(w.counterText(), counter);
    QCOMPARE(button(w, "preBtn")->isEnabled(), preEnabled);
    QCOMPARE(button(w, "nextBtn")->isEnabled(), nextEnabled);
    QCOMPARE(w.imageWidget()->imagePath(), m_paths.at(index));
    QCOMPARE(w.titleText(), title);
}

void tst_Preview::setCurrentIndexOutOfRange_data()
{
    QTest::addColumn<int>("index");
    // With three paths the valid indices are 0 to 2, so 3 is the first one past the end.
    QTest::newRow("the number of paths") << 3;
    QTest::newRow("negative") << -1;
}

void tst_Preview::setCurrentIndexOutOfRange()
{
    QFETCH(int, index);
    KvPhotoPreviewWidget w;
    w.setImagePaths(m_paths.toVector());
    // Starts in the middle so that clamping would be noticed as well: 3 would become 2 and -1
    // would become 0, whereas the call must be ignored.
    w.setCurrentIndex(1);
    w.setCurrentIndex(index);
    QCOMPARE(w.currentIndex(), 1);
    QCOMPARE(w.counterText(), QString("2/3"));
    QCOMPARE(w.imageWidget()->imagePath(), m_paths.at(1));
}

// Operations: "one" setImagePath, "list N" setImagePaths with N paths,
// "append N" appendImagePaths with N paths.
void tst_Preview::pageBar_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("counter");  // empty: not looked at (the bar is hidden)
    QTest::addColumn<QString>("viewPath"); // index into the pictures

    QTest::newRow("one path hides it") << QStringList{ "one" } << false << "" << "0";
    QTest::newRow("one path, then one more shows it") << QStringList{ "one", "append 1" } << true << "1/2" << "0";
    // The counter is kept up to date even while the bar is hidden.
    QTest::newRow("a list of one hides it") << QStringList{ "list 1" } << false << "1/1" << "0";
    QTest::newRow("a list of two shows it") << QStringList{ "list 2" } << true << "1/2" << "0";
    QTest::newRow("a list of three, then one path") << QStringList{ "list 3", "one" } << false << "" << "0";
    // The appended paths are counted, but the view stays without a picture, hence the empty
    // viewPath.
    QTest::newRow("appending to an empty list") << QStringList{ "append 2" } << true << "1/2" << "";
}

void tst_Preview::pageBar()
{
    QFETCH(QStringList, operations);
    QFETCH(bool, shown);
    QFETCH(QString, counter);
    QFETCH(QString, viewPath);

    KvPhotoPreviewWidget w;
    // isVisible() is false for a child of a hidden window, so without this the rows that expect
    // the bar would fail.
    w.show();
    for (const QString& op : operations) {
        // "one" has no second word, which gives 0; its branch does not use n.
        const int n = op.section(' ', 1).toInt();
        // Lists start at the first picture but appended paths at the second, so "one" followed by
        // "append 1" holds two different pictures.
        if (op == "one")
            w.setImagePath(m_paths.at(0));
        else if (op.startsWith("list"))
            w.setImagePaths(m_paths.mid(0, n).toVector());
        else
            w.appendImagePaths(m_paths.mid(1, n).toVector());
    }
    QWidget* bar = w.findChild<QWidget*>("operatorWidget");
    QVERIFY(bar);
    QCOMPARE(bar->isVisible(), shown);
    if (!counter.isEmpty())
        QCOMPARE(w.counterText(), counter);
    // Appending never changes the picture shown.
    QCOMPARE(w.imageWidget()->imagePath(), viewPath.isEmpty() ? QString() : m_paths.at(viewPath.toInt()));
}

void tst_Preview::setSelectImagePaths_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("selected");

    // No such files exist; selecting works on the paths alone.
    const QString a = "a.png", b = "b.png", c = "c.png";
    QTest::newRow("unknown path ignored") << QStringList{ a, b } << QStringList{ "x.png", b } << QStringList{ b };
    // The path stands at indices 0 and 2, but only index 0 is selected, so it is returned once.
    QTest::newRow("duplicate selects the first only") << QStringList{ a, b, a } << QStringList{ a } << QStringList{ a };
    QTest::newRow("ascending index order") << QStringList{ a, b, c } << QStringList{ c, a } << QStringList{ a, c };
    QTest::newRow("empty clears") << QStringList{ a, b } << QStringList{} << QStringList{};
}

void tst_Preview::setSelectImagePaths()
{
    QFETCH(QStringList, list);
    QFETCH(QStringList, given);
    QFETCH(QStringList, selected);

    KvPhotoPreviewWidget w;
    w.setSelectVisible(true);
    w.setImagePaths(list.toVector());
    w.setSelectImagePaths({ list.first() }); // replaced by the next call
    // Created after the first selection, so it counts only signals from the call under test.
    QSignalSpy changed(&w, &KvPhotoPreviewWidget::selectFilesChanged);
    auto* box = w.findChild<QCheckBox*>("checkBox");
    const bool checkedBefore = box->isChecked();

    w.setSelectImagePaths(given);
    QCOMPARE(w.selectedImagePaths(), selected);
    // Setting the selection from code is silent: no signal comes, and the check box keeps its
    // state even if the current picture was added or dropped.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(box->isChecked(), checkedBefore);
}

void tst_Preview::checkBoxClicks_data()
{
    QTest::addColumn<bool>("selecting");
    // One entry per signal, holding its first argument, the number of selected pictures.
    QTest::addColumn<QList<int>>("emitted");
    QTest::addColumn<QStringList>("selected");
    QTest::newRow("selecting off emits nothing") << false << QList<int>{} << QStringList{};
    QTest::newRow("selecting on picks the current picture") << true << QList<int>{ 1 } << QStringList{ "b.png" };
}

void tst_Preview::checkBoxClicks()
{
    QFETCH(bool, selecting);
    QFETCH(QList<int>, emitted);
    QFETCH(QStringList, selected);

    KvPhotoPreviewWidget w;
    w.setImagePaths({ "a.png", "b.png", "c.png" });
    w.setCurrentIndex(1);
    w.setSelectVisible(selecting);
    w.show();
    QSignalSpy changed(&w, &KvPhotoPreviewWidget::selectFilesChanged);
    auto* box = w.findChild<QCheckBox*>("checkBox");
    QVERIFY(box);
    // click() toggles the box whether or not it is visible, so the row with selecting off really
    // exercises the handler.
    box->click();

    QList<int> counts;
    for (const QList<QVariant>& args : changed)
        counts << args.at(0).toInt();
    QCOMPARE(counts, emitted);
    QCOMPARE(w.selectedImagePaths(), selected);
}

void tst_Preview::replacingListKeepsSelection_data()
{
    QTest::addColumn<bool>("single");
    QTest::newRow("setImagePath") << true;
    QTest::newRow("setImagePaths") << false;
}

void tst_Preview::replacingListKeepsSelection()
{
    QFETCH(bool, single);
    KvPhotoPreviewWidget w;
    w.setSelectVisible(true);
    w.setImagePaths({ "a.png", "b.png", "c.png" });
    w.setSelectImagePaths({ "a.png", "c.png" });

    if (single)
        w.setImagePath("x.png");
    else
        w.setImagePaths({ "x.png", "y.png", "z.png" });
    // Both the indices 0 and 2 and the old paths survive, so the old names are returned although
    // the list no longer has them.
    QCOMPARE(w.selectedImagePaths(), QStringList({ "a.png", "c.png" }));
    // The kept indices now name pictures of the new list.
    auto* box = w.findChild<QCheckBox*>("checkBox");
    // After setImagePath there is just one picture and nothing to page through.
    if (!single) {
        w.show();
        // Paging starts at index 0: the first click leads to 1, which was not selected, and the
        // second to 2, where "c.png" stood, so the box is checked for "z.png".
        QTest::mouseClick(button(w, "nextBtn"), Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QTest::mouseClick(button(w, "nextBtn"), Qt::LeftButton);
        QVERIFY(box->isChecked());
    }
}

void tst_Preview::closeEmptiesView()
{
    // The window is on the stack and is read after closing, so closing must hide it without
    // deleting it.
    KvPhotoPreviewWidget w;
    w.setImagePaths(m_paths.toVector());
    w.show();
    // Zooms in first, so that the scale of 1.0 checked at the end proves a reset.
    QTest::mouseClick(button(w, "zoomInBtn"), Qt::LeftButton);
    QSignalSpy closed(&w, &KvPhotoPreviewWidget::closeView);
    QTest::mouseClick(w.findChild<QPushButton*>("closeBtn"), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.imageWidget()->imagePath(), QString());
    QCOMPARE(w.imageWidget()->scale(), 1.0);
}

// The maximise button toggles the window; the styling follows the state.
void tst_Preview::maximiseStyling()
{
    KvPhotoPreviewWidget w;
    w.setImagePaths(m_paths.toVector());
    w.show();
    // The window has to be on screen before its state is changed, since maximising goes through
    // the window system.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* maxBtn = w.findChild<QPushButton*>("maxBtn");
    auto* back = w.findChild<QWidget*>("backWidget");
    auto* helper = w.findChild<NcFramelessHelper*>();
    QVERIFY(maxBtn && back && helper);
    QCOMPARE(maxBtn->height(), 15);
    // The window can be dragged only in its normal state; the same check is turned round once it
    // is maximised.
    QVERIFY(helper->isMovable());

    QTest::mouseClick(maxBtn, Qt::LeftButton);
    // The state change may arrive later, so this polls instead of checking once; the button height
    // is polled too because the styling follows the state.
    QTRY_VERIFY(w.isMaximized());
    QTRY_COMPARE(maxBtn->height(), 20);
    QVERIFY(!helper->isMovable());
    // A maximised window drops its margins, and the second click must bring back 10 at the left,
    // top and right.
    QCOMPARE(back->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QVERIFY(maxBtn->styleSheet().contains("btn_redu.svg"));

    QTest::mouseClick(maxBtn, Qt::LeftButton);
    QTRY_VERIFY(!w.isMaximized());
    QTRY_COMPARE(maxBtn->height(), 15);
    QVERIFY(helper->isMovable());
    QCOMPARE(back->layout()->contentsMargins(), QMargins(10, 10, 10, 0));
    QVERIFY(maxBtn->styleSheet().contains("btn_max_white.svg"));
}

// Creates the QApplication that widgets need and runs the slots. Because the Q_OBJECT class is
// declared in a .cpp file, the .moc include has to follow it here.
QTEST_MAIN(tst_Preview)
#include "tst_preview.moc"
