// File tiles: kinds and icons, composite entries, thumbnails of pictures and
// of the first frame of videos, the scaling thread's fit rule, and the clicks
// of the three tile layouts.
#include "FileListDelegate.h"
#include "FileListModel.h"
#include "ImageScaleThread.h"
#include "TestSupport.h"
#include "VideoFirstFrame.h"

#include <QAbstractItemModelTester>
#include <QImageReader>
#include <QListView>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Collects the results of scale tasks, which arrive on the scaling thread.
struct ScaleResults
{
    // Guards paths and infos, which the callback fills on the scaling thread while the test thread
    // polls count().
    QMutex mutex;
    QStringList paths;
    // Runs parallel to paths: entry i of both lists comes from the same callback, so they must be
    // appended under one lock.
    QList<QJsonObject> infos;

    // Builds a task whose callback keeps a raw pointer to this object, so the object must stay
    // alive until the task has been answered or dropped. That is why the tests wait for their
    // results before returning.
    ScaleTask task(const QString& source, const QSize& target, const QJsonObject& info = {})
    {
        ScaleTask t;
        t.sourcePath = source;
        t.targetSize = target;
        t.info = info;
        t.callback = [this](const QString& path, const QJsonObject& i) {
            QMutexLocker lock(&mutex);
            paths.append(path);
            infos.append(i);
            // Wake the test's event loop, which waits for events, not for this list.
            QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
        };
        return t;
    }
    // Serves as the polled condition of waitUntil. It takes the lock because an append may be
    // under way on the scaling thread at that moment.
    int count()
    {
        QMutexLocker lock(&mutex);
        return paths.size();
    }
};

// Writes a single-colour picture and returns its path, or an empty string if saving failed.
// QImage::save picks the format from the suffix of name, so ".jpg" gives a lossy file and ".png"
// an exact one.
QString writeImage(const QString& dir, const QString& name, const QSize& size, QColor colour = Qt::blue)
{
    QImage image(size, QImage::Format_RGB32);
    // A QImage built from a size holds uninitialised pixels, so the fill is what makes the content
    // predictable.
    image.fill(colour);
    const QString path = dir + "/" + name;
    if (!image.save(path))
        return {};
    return path;
}

// Runs the ffmpeg found on the PATH and reports whether it succeeded. The caller puts the output
// path last in args; "-y" overwrites an old file instead of asking on a console nobody answers.
bool makeClip(const QStringList& args)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{ "-hide_banner", "-loglevel", "error", "-y" } + args);
    // waitForFinished is also false when ffmpeg could not be started or is still running after 60
    // s. The exit status is checked before the code because the code means nothing after a crash.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Samples the centre pixel with some tolerance, since colour conversion and lossy video coding
// shift pure red (255,0,0) by a few steps.
bool isReddish(const QImage& image)
{
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

} // namespace

// Qt Test runs the private slots in order of declaration, initTestCase first, and repeats a test
// for each row of the _data slot with the same name.
class tst_FileList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void iconForType_data();
    void iconForType();
    void compositeEntries_data();
    void compositeEntries();
    void modelContract();
    void removeItemRemovesEveryRow();
    void addItemsEmptyInsertsNothing();

    void fitSize_data();
    void fitSize();
    void scaleThreadWritesReducedCopies_data();
    void scaleThreadWritesReducedCopies();
    void scaleThreadTwoTasksTwoFiles();
    void scaleThreadUnreadableNoCallback();

    void firstFrame_data();
    void firstFrame();
    void pictureAndVideoThumbnailsReachTheModel();

    void delegateSizes();
    void delegateClicks_data();
    void delegateClicks();

private:
    // Shared by the tests of this class and deleted with its contents at the end. Tests that write
    // here need distinct file names, or they overwrite each other's input.
    QTemporaryDir m_dir;
    // Clip made once in initTestCase; the thumbnail test uses it whole and also as the source of
    // its truncated copy.
    QString m_redH264;
};

void tst_FileList::initTestCase()
{
    // Has to run before any standard location is asked for, so that QStandardPaths hands out test
    // directories instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    m_redH264 = m_dir.filePath("red-h264.mp4");
    // A failure in initTestCase skips the remaining tests, so a machine without ffmpeg or libx264
    // stops here. The 160x120 picture already has the thumbnail size expected later.
    QVERIFY(makeClip({ "-f", "lavfi", "-i", "color=c=red:s=160x120:d=1:r=10", "-c:v", "libx264", "-pix_fmt", "yuv420p", m_redH264 }));
}

// An empty icon column means that the type has no fixed icon. Both full MIME types and bare
// extensions appear, because composite entries pass on just an extension.
void tst_FileList::iconForType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("icon");
    QTest::newRow("pdf") << "application/pdf" << ":/ToolbarImage/res/pdfType.svg";
    QTest::newRow("audio") << "audio/mpeg" << ":/ToolbarImage/res/mp3Type.svg";
    QTest::newRow("word") << "application/vnd.openxmlformats-officedocument.wordprocessingml.document" << ":/ToolbarImage/res/wordType.svg";
    QTest::newRow("msword") << "application/msword" << ":/ToolbarImage/res/wordType.svg";
    QTest::newRow("sheet") << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" << ":/ToolbarImage/res/excelType.svg";
    QTest::newRow("excel") << "application/vnd.ms-excel" << ":/ToolbarImage/res/excelType.svg";
    QTest::newRow("plain") << "text/plain" << ":/ToolbarImage/res/textType.svg";
    QTest::newRow("presentation") << "application/vnd.openxmlformats-officedocument.presentationml.presentation" << ":/ToolbarImage/res/pptType.svg";
    QTest::newRow("powerpoint") << "application/vnd.ms-powerpoint" << ":/ToolbarImage/res/pptType.svg";
    QTest::newRow("xurl") << "xurl" << ":/ToolbarImage/res/urlType.svg";
    QTest::newRow("case matters") << "application/PDF" << "";
    // The bare extension gets nothing although the full MIME type of such a document has an icon;
    // "pdf" in the next row is matched in both forms.
    QTest::newRow("extension docx") << "docx" << "";
    QTest::newRow("extension pdf") << "pdf" << ":/ToolbarImage/res/pdfType.svg";
    // Pictures and videos have no fixed icon because their pixmap is a thumbnail that arrives
    // later.
    QTest::newRow("picture") << "image/png" << "";
    QTest::newRow("video") << "video/mp4" << "";
}

void tst_FileList::iconForType()
{
    QFETCH(QString, type);
    QFETCH(QString, icon);
    QCOMPARE(FileListModel::iconForType(type), icon);
    // The path points into the Qt resources, so this also catches an icon that was renamed or not
    // built into the test program, which the string comparison alone would miss.
    if (!icon.isEmpty())
        QVERIFY2(QFile::exists(icon), qPrintable(icon));
}

// A composite entry is a file name, the separator and further text. Its type is the bare extension
// of the name, not a MIME type.
void tst_FileList::compositeEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("hasIcon");
    const QString sep = FileListModel::Separator;
    QTest::newRow("pdf") << "report.pdf" + sep + "http://x/1" << "pdf" << true;
    QTest::newRow("docx gets none") << "plan.docx" + sep + "42" << "docx" << false;
    // The name ends at the first separator: "a.b.ppt" gives "ppt" after its last dot. Cutting at
    // the last separator would leave "x.pdf" at the end and wrongly give "pdf" with an icon.
    QTest::newRow("second separator") << "a.b.ppt" + sep + "x.pdf" + sep + "y" << "ppt" << false;
    // The type is "png" rather than "image/png", and the row stays without a pixmap for good.
    QTest::newRow("picture is not scaled") << "photo.png" + sep + "1" << "png" << false;
}

void tst_FileList::compositeEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, type);
    QFETCH(bool, hasIcon);
    FileListModel model(nullptr);
    model.setItems({ entry });
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex index = model.index(0);
    // The path role returns the entry whole, with the separator and what follows it; removeItem
    // matches on this same full string.
    QCOMPARE(index.data(FileListModel::FilePathRole).toString(), entry);
    QCOMPARE(index.data(FileListModel::FileTypeRole).toString(), type);
    QCOMPARE(!index.data(FileListModel::FilePixmapRole).value<QPixmap>().isNull(), hasIcon);
    // No thumbnail is requested for a composite entry: nothing ever changes it.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Lets events that setItems may have queued run first, with the spy already listening.
    QTest::qWait(0);
    // Passes when the wait times out, so each row costs the full 300 ms. A change arriving after
    // that would not be seen.
    QVERIFY(!TestSupport::waitUntil([&] { return changed.count() > 0; }, 300));
}

// Runs set, add and remove under Qt's model tester, which listens to the model's signals and
// checks row counts and indexes around each change.
void tst_FileList::modelContract()
{
    FileListModel model(nullptr);
    // Must exist before the first change, since it checks just the signals it is connected to. The
    // QtTest mode turns a broken rule into a test failure instead of a log line.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setItems({ "a.pdf" + FileListModel::Separator + "1", "b.txt" + FileListModel::Separator + "2" });
    model.addItems({ "c.xls" + FileListModel::Separator + "3" });
    model.removeItem("b.txt" + FileListModel::Separator + "2");
    QCOMPARE(model.filePaths().size(), 2);
    // The model offers no display text; the tiles are described by its own roles.
    QVERIFY(!model.index(0).data(Qt::DisplayRole).isValid());
    QCOMPARE(model.items().size(), 2);
}

void tst_FileList::removeItemRemovesEveryRow()
{
    FileListModel model(nullptr);
    const QString dup = "same.pdf" + FileListModel::Separator + "1";
    const QString other = "other.pdf" + FileListModel::Separator + "2";
    // The two equal rows are neighbours on purpose: a forward loop that steps on after a removal
    // would skip the second one. The outer rows show that the others stay.
    model.setItems({ other, dup, dup, other });
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.removeItem(dup);
    // One signal for each removed row, even though the two rows are adjacent and could have gone
    // as one range.
    QCOMPARE(removed.count(), 2);
    QCOMPARE(model.filePaths(), QStringList({ other, other }));
}

void tst_FileList::addItemsEmptyInsertsNothing()
{
    FileListModel model(nullptr);
    // Watches the signal sent before the insertion, whose arguments are parent, first row and last
    // row. Announcing an empty list would give the invalid range 0 to -1.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    model.addItems({});
    QCOMPARE(inserted.count(), 0);
    model.addItems({ "x.pdf" + FileListModel::Separator + "1", "y.pdf" + FileListModel::Separator + "2" });
    QCOMPARE(inserted.count(), 1);
    // Two entries arrive as one insertion: first row 0, last row 1.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 1);
}

// The rule under test: a source that fits inside the target keeps its size; otherwise it shrinks,
// with its proportions kept, until both sides fit.
void tst_FileList::fitSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("smaller is kept") << QSize(100, 80) << QSize(160, 120) << QSize(100, 80);
    // The width of 100 fits, yet the height alone forces a reduction: 120 / 500 = 0.24, so 100 x
    // 0.24 = 24.
    QTest::newRow("too high only") << QSize(100, 500) << QSize(160, 120) << QSize(24, 120);
    QTest::newRow("4:3 landscape") << QSize(4000, 3000) << QSize(160, 120) << QSize(160, 120);
    QTest::newRow("3:4 portrait") << QSize(3000, 4000) << QSize(160, 120) << QSize(90, 120);
    // Here the width decides: 160 / 1000 = 0.16, so the height becomes 100 x 0.16 = 16.
    QTest::newRow("wide strip") << QSize(1000, 100) << QSize(160, 120) << QSize(160, 16);
    QTest::newRow("exact") << QSize(160, 120) << QSize(160, 120) << QSize(160, 120);
    QTest::newRow("HD to 720p") << QSize(1920, 1080) << QSize(1280, 720) << QSize(1280, 720);
}

void tst_FileList::fitSize()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(QSize, expected);
    QCOMPARE(ImageScaleThread::fitSize(source, target), expected);
}

// Uses the same rows as fitSize, so the files written by the thread are held to the same sizes as
// the calculation.
void tst_FileList::scaleThreadWritesReducedCopies_data()
{
    fitSize_data();
}

void tst_FileList::scaleThreadWritesReducedCopies()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(QSize, expected);
    // JPEG: large pictures are decoded directly at the reduced size.
    const QString path = writeImage(m_dir.path(), QString("src-%1x%2.jpg").arg(source.width()).arg(source.height()), source);
    QVERIFY(!path.isEmpty());
    ScaleResults results;
    // The info object travels with the task and comes back unchanged in the callback, which lets a
    // receiver tell which request a result belongs to.
    ImageScaleThread::instance()->addTask(results.task(path, target, { { "filePath", path } }));
    QVERIFY(TestSupport::waitUntil([&] { return results.count() == 1; }, 20000));
    // Read without the lock: the one expected result has arrived and no other task writes to this
    // object.
    const QString out = results.paths.first();
    QVERIFY(out.startsWith(ImageScaleThread::thumbFolder()));
    QVERIFY(out.endsWith(".png"));
    // The size is read back from the file, so the file must already be complete on disk when the
    // callback runs.
    QCOMPARE(QImageReader(out).size(), expected);
    QCOMPARE(results.infos.first().value("filePath").toString(), path);
}

// Same source and same target size must still give two files, so an output name built from those
// two alone would fail here.
void tst_FileList::scaleThreadTwoTasksTwoFiles()
{
    const QString path = writeImage(m_dir.path(), "twice.png", QSize(640, 480));
    ScaleResults results;
    ImageScaleThread::instance()->addTask(results.task(path, QSize(160, 120)));
    ImageScaleThread::instance()->addTask(results.task(path, QSize(160, 120)));
    QVERIFY(TestSupport::waitUntil([&] { return results.count() == 2; }, 20000));
    QVERIFY(results.paths.at(0) != results.paths.at(1));
    QVERIFY(QFile::exists(results.paths.at(0)) && QFile::exists(results.paths.at(1)));
}

void tst_FileList::scaleThreadUnreadableNoCallback()
{
    const QString bogus = m_dir.filePath("bogus.png");
    QFile f(bogus);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is no picture");
    // Flushes the text to disk before the scaling thread opens the file.
    f.close();
    ScaleResults results;
    ImageScaleThread::instance()->addTask(results.task(bogus, QSize(160, 120)));
    // A good picture queued behind it proves the bogus one has been handled.
    const QString good = writeImage(m_dir.path(), "behind.png", QSize(320, 240));
    ImageScaleThread::instance()->addTask(results.task(good, QSize(160, 120), { { "good", true } }));
    QVERIFY(TestSupport::waitUntil([&] { return results.count() >= 1; }, 20000));
    // Tasks are handled in the order they were added, so a callback for the bogus file would have
    // come first and without the "good" flag, failing the next check.
    QCOMPARE(results.count(), 1);
    QVERIFY(results.infos.first().value("good").toBool());
}

// The args column leaves out the output file, which firstFrame appends. maxPackets limits how many
// packets may be read before giving up.
void tst_FileList::firstFrame_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expectFrame");
    QTest::addColumn<int>("maxPackets");
    const int all = VideoFirstFrame::DefaultMaxPackets;
    QTest::newRow("H.264 red") << QStringList{ "-f", "lavfi", "-i", "color=c=red:s=320x240:d=1:r=10", "-c:v", "libx264", "-pix_fmt", "yuv420p" }
                               << "h264.mp4" << true << all;
    QTest::newRow("MPEG-4 red") << QStringList{ "-f", "lavfi", "-i", "color=c=red:s=320x240:d=1:r=10", "-c:v", "mpeg4", "-q:v", "2" }
                                << "mpeg4.avi" << true << all;
    QTest::newRow("audio only") << QStringList{ "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac" }
                                << "audio.m4a" << false << all;
    // The picture starts 4 s in, behind about 190 packets of sound (1024
    // samples each at 48 kHz): the bound counts those too.
    const QStringList soundFirst{ "-f", "lavfi", "-i", "sine=frequency=440:duration=6:sample_rate=48000",
                                  "-itsoffset", "4", "-f", "lavfi", "-i", "color=c=red:s=320x240:d=1:r=10",
                                  "-map", "0:a", "-map", "1:v", "-c:a", "pcm_s16le", "-frame_size", "1024",
                                  "-c:v", "mpeg4", "-q:v", "2" };
    // At 1024 samples a packet, 4 s of sound are 4 x 48000 / 1024 = 187.5 packets. A bound of 100
    // ends after about 2.1 s, before the picture; 1000 exceeds even the roughly 281 packets of the
    // full 6 s. The offset of 4 s applies to the colour input alone.
    QTest::newRow("sound flood before the picture, bound 100") << soundFirst << "flood.mkv" << false << 100;
    QTest::newRow("sound before the picture, bound 1000") << soundFirst << "flood2.mkv" << true << 1000;
}

void tst_FileList::firstFrame()
{
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    QFETCH(bool, expectFrame);
    QFETCH(int, maxPackets);
    const QString path = m_dir.filePath(name);
    // ffmpeg takes the trailing argument as its output, so the path has to be added after the
    // codec options.
    QVERIFY(makeClip(args + QStringList{ path }));
    QString error;
    const QImage frame = VideoFirstFrame::read(path, &error, maxPackets);
    QCOMPARE(!frame.isNull(), expectFrame);
    // The frame comes back in the clip's own size; it is not reduced to thumbnail size here.
    if (expectFrame) {
        QCOMPARE(frame.size(), QSize(320, 240));
        QVERIFY(isReddish(frame));
    } else {
        // A null image must come with a message, both when there is no picture stream and when the
        // packet bound is reached.
        QVERIFY(!error.isEmpty());
    }
}

void tst_FileList::pictureAndVideoThumbnailsReachTheModel()
{
    // A truncated clip and a missing file give no thumbnail and do not hold up
    // the others queued behind them.
    QFile whole(m_redH264);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString truncated = m_dir.filePath("truncated.mp4");
    QFile cut(truncated);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // ffmpeg puts the index of an MP4 at the end unless told otherwise, so the first third of the
    // file lacks it.
    cut.write(bytes.left(bytes.size() / 3));
    cut.close();
    const QString picture = writeImage(m_dir.path(), "green.png", QSize(800, 600), Qt::green);

    // Declared before the model, so that the view outlives the model that was given its address.
    QListView view;
    FileListModel model(&view);
    // The two bad entries come first, so the thumbnails of rows 2 and 3 can appear only if the
    // failures ahead of them do not block the queue.
    model.setItems({ truncated, m_dir.filePath("missing.mp4"), m_redH264, picture });
    QCOMPARE(model.index(2).data(FileListModel::FileTypeRole).toString(), QString("video/mp4"));
    // Thumbnails arrive later through the event loop. This check has to stay ahead of the wait, or
    // it could find the finished pixmap.
    QVERIFY(model.index(2).data(FileListModel::FilePixmapRole).value<QPixmap>().isNull());

    QVERIFY(TestSupport::waitUntil([&] {
        return !model.index(2).data(FileListModel::FilePixmapRole).value<QPixmap>().isNull()
            && !model.index(3).data(FileListModel::FilePixmapRole).value<QPixmap>().isNull();
    }, 30000));
    const QPixmap video = model.index(2).data(FileListModel::FilePixmapRole).value<QPixmap>();
    QCOMPARE(video.size(), QSize(160, 120));
    QVERIFY(isReddish(video.toImage()));
    const QImage still = model.index(3).data(FileListModel::FilePixmapRole).value<QPixmap>().toImage();
    QCOMPARE(still.size(), QSize(160, 120));
    // An exact comparison works here because the PNG is lossless and scaling one flat colour
    // leaves it as it is; the video needs the tolerance of isReddish.
    QCOMPARE(still.pixelColor(80, 60), QColor(Qt::green));
    QVERIFY(model.index(0).data(FileListModel::FilePixmapRole).value<QPixmap>().isNull());
}

void tst_FileList::delegateSizes()
{
    QListView view;
    view.resize(1000, 400);
    const QStyleOptionViewItem option;
    // The invalid index shows that the size hint does not depend on the data of a row.
    const QModelIndex none;
    QCOMPARE(FileListDelegate(0, &view).sizeHint(option, none), QSize(160, 120));
    QCOMPARE(FileListDelegate(1, &view).sizeHint(option, none), QSize(100, 130));
    QCOMPARE(FileListDelegate(2, &view).sizeHint(option, none), QSize(100, 100));
    // An unknown mode gives an empty size instead of falling back to one of the three layouts.
    QCOMPARE(FileListDelegate(7, &view).sizeHint(option, none), QSize(0, 0));
}

void tst_FileList::delegateClicks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("removes");
    // Tile at (0,0) 200x130; in mode 1 the picture box is 90x90 centred in the
    // 160 px text column, top 10: (55,10)-(144,99); the remove icon is centred
    // on its top-right corner: (135,0)-(154,19).
    QTest::newRow("mode 0 anywhere") << 0 << QPoint(30, 30) << 1 << 0;
    // x = 145 is one pixel right of the picture box, which ends at 144, but inside the icon's 135
    // to 154, so the icon alone can take this click.
    QTest::newRow("mode 1 remove icon") << 1 << QPoint(145, 10) << 0 << 1;
    QTest::newRow("mode 1 picture") << 1 << QPoint(100, 60) << 1 << 0;
    QTest::newRow("mode 2 anywhere") << 2 << QPoint(5, 5) << 1 << 0;
}

void tst_FileList::delegateClicks()
{
    QFETCH(int, mode);
    QFETCH(QPoint, pos);
    QFETCH(int, opens);
    QFETCH(int, removes);
    QListView view;
    FileListModel model(&view);
    model.setItems({ "a.pdf" + FileListModel::Separator + "1" });
    FileListDelegate delegate(mode, &view);
    QSignalSpy open(&delegate, &FileListDelegate::sigOpenFile);
    QSignalSpy remove(&delegate, &FileListDelegate::sigRemoveFile);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 130);
    // The release is what counts as the click; no press is sent before it.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    delegate.editorEvent(&release, &model, option, model.index(0));
    QCOMPARE(open.count(), opens);
    QCOMPARE(remove.count(), removes);
    // The guard keeps first() from being called on an empty spy. The signal carries the full
    // entry, including the part after the separator.
    if (opens)
        QCOMPARE(open.first().first().toString(), model.filePaths().first());

    // Visits the icon first and leaves it afterwards: the arrow is also the default shape, so
    // checking it alone would prove nothing.
    if (mode == 1) {
        QMouseEvent overIcon(QEvent::MouseMove, QPoint(145, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        delegate.editorEvent(&overIcon, &model, option, model.index(0));
        QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);
        QMouseEvent away(QEvent::MouseMove, QPoint(100, 60), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        delegate.editorEvent(&away, &model, option, model.index(0));
        QCOMPARE(view.cursor().shape(), Qt::ArrowCursor);
    }
}

// Creates the application object that widgets and pixmaps need. The moc include has to follow the
// class because its Q_OBJECT declaration is in a .cpp file.
QTEST_MAIN(tst_FileList)
#include "tst_filelist.moc"
