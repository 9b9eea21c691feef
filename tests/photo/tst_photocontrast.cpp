// The comparison window on a real X server: item sizes and positions for two
// to six photos, maximised (on a 1920- and on a 1366-px screen) and normal,
// the close buttons, the viewer and unreadable files.
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "KvContrastItem.h"
#include "KvContrastWidget.h"
#include "KvImageItem.h"
#include "KvPhotoPreviewWidget.h"

namespace {

// Fills in the path alone; the other members of PhotoInfo keep their defaults.
QVector<PhotoInfo> photos(const QStringList &paths)
{
    QVector<PhotoInfo> list;
    for (const QString &p : paths) {
        PhotoInfo info;
        info.path = p;
        list << info;
    }
    return list;
}

// Names start at 1.png to match the files written by initTestCase, so n may go up to 6 for
// pictures that exist.
QStringList numbered(int n, const QString &dir)
{
    QStringList paths;
    for (int i = 1; i <= n; ++i)
        paths << dir + QStringLiteral("/%1.png").arg(i);
    return paths;
}

} // namespace

// Tests the placing of items both as plain calculation and in a shown window, then closing, the
// viewer and the painting of single pictures. The slots share one folder of pictures and each
// builds its own widgets.
class TstPhotoContrast : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void closingItems();
    void viewerOpensAtTheLaterCopy();
    void closeForgetsEverything();
    void unreadableFile();
    void letterbox_data();
    void letterbox();

private:
    // Removed with its contents when the test object is destroyed, so the files last for all
    // slots.
    QTemporaryDir dir;
};

void TstPhotoContrast::initTestCase()
{
    QVERIFY(dir.isValid());
    for (int i = 1; i <= 6; ++i) {
        QImage image(400, 300, QImage::Format_RGB32);
        // The hues run from 50 to 300, within the 0 to 359 range, so the six pictures differ in
        // colour.
        image.fill(QColor::fromHsv(i * 50, 200, 200));
        QVERIFY(image.save(dir.filePath(QStringLiteral("%1.png").arg(i))));
    }
}

// Positions are listed row by row from the top left, in the order of the photos. An odd count puts
// the shorter row on top: one over two, two over three.
void TstPhotoContrast::layout_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QVector<QPoint>>("positions");
    using P = QVector<QPoint>;
    QTest::newRow("2 maximised") << 2 << true << QSize(915, 640) << P{{29, 169}, {975, 169}};
    QTest::newRow("3 maximised") << 3 << true << QSize(600, 445) << P{{657, 48}, {345, 523}, {975, 523}};
    // The gaps are 30 px both ways: 345 + 600 + 30 = 975 and 48 + 445 + 30 = 523.
    QTest::newRow("4 maximised") << 4 << true << QSize(600, 445)
                                 << P{{345, 48}, {975, 48}, {345, 523}, {975, 523}};
    QTest::newRow("5 maximised") << 5 << true << QSize(600, 445)
                                 << P{{345, 48}, {975, 48}, {30, 523}, {660, 523}, {1290, 523}};
    QTest::newRow("6 maximised") << 6 << true << QSize(600, 445)
                                 << P{{30, 48}, {660, 48}, {1290, 48}, {30, 523}, {660, 523}, {1290, 523}};
    // Normal window 1310 px wide.
    QTest::newRow("2 normal") << 2 << false << QSize(608, 450) << P{{15, 115}, {653, 115}};
    // (1310-387)/2 = 461; (1310-804)/2-10 = 243, 12+311+30 = 353.
    QTest::newRow("3 normal") << 3 << false << QSize(387, 311) << P{{461, 12}, {243, 353}, {660, 353}};
    // Across, 243 + 387 + 30 = 660; down, the rows are those of three photos.
    QTest::newRow("4 normal") << 4 << false << QSize(387, 311)
                              << P{{243, 12}, {660, 12}, {243, 353}, {660, 353}};
    // (1310-804)/2 = 253; (1310-1221)/2-17 = 27.
    QTest::newRow("5 normal") << 5 << false << QSize(387, 311)
                              << P{{253, 12}, {670, 12}, {27, 353}, {444, 353}, {861, 353}};
    // (1310-3*407)/2-17 = 27.
    QTest::newRow("6 normal") << 6 << false << QSize(387, 311)
                              << P{{27, 12}, {444, 12}, {861, 12}, {27, 353}, {444, 353}, {861, 353}};
}

void TstPhotoContrast::layout()
{
    QFETCH(int, count);
    QFETCH(bool, maximised);
    QFETCH(QSize, size);
    QFETCH(QVector<QPoint>, positions);
    // The static calculations are checked first, so a wrong formula is told apart from a window
    // that fails to apply it.
    QCOMPARE(KvContrastWidget::itemSize(count, maximised), size);
    QCOMPARE(KvContrastWidget::itemPositions(count, maximised, 1310), positions);

    KvContrastWidget widget;
    widget.setPhotos(photos(numbered(count, dir.path())));
    if (maximised)
        widget.showMaximized();
    else
        widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // The window manager carries out maximising in its own time, so the state is polled.
    QTRY_COMPARE(widget.isMaximized(), maximised);
    if (!maximised)
        QCOMPARE(widget.width(), 1310);
    const QVector<KvContrastItem *> items = widget.items();
    QCOMPARE(items.size(), count);
    if (!maximised) {
        for (int i = 0; i < count; ++i) {
            QCOMPARE(items[i]->size(), size);
            QCOMPARE(items[i]->pos(), positions[i]);
            // Two photos are the least that can be compared, so closing is offered from three on.
            QCOMPARE(items[i]->isCloseEnabled(), count > 2);
        }
        return;
    }
    // Maximised, the layout above is that of a 1920 x 1080 screen. On a
    // narrower screen (this test also runs on 1366 x 768) it is scaled by the
    // ratio of the widths, and every item lies inside the item area below the
    // 44-px title, none over another.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Item coordinates begin below the title, so the area starts at 0 and loses 44 px of height:
    // 1080 leaves 1036.
    const QRect area(0, 0, available.width(), available.height() - 44);
    // Wider screens keep factor 1, as the layout is never enlarged; 1366 px gives about 0.711.
    const double f = qMin(1.0, available.width() / 1920.0);
    // One pixel either way covers rounding after scaling: 29 * 0.711 is about 20.6, so 20 and 21
    // both pass.
    const auto near = [](int actual, double expected) { return qAbs(actual - expected) <= 1.0; };
    for (int i = 0; i < count; ++i) {
        const QRect r = items[i]->geometry();
        QVERIFY2(near(r.x(), positions[i].x() * f) && near(r.y(), positions[i].y() * f)
                     && near(r.width(), size.width() * f) && near(r.height(), size.height() * f),
                 qPrintable(QStringLiteral("item %1 at %2,%3 %4x%5").arg(i).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        // At full scale nothing is rounded, so the table must be met exactly.
        if (f == 1.0) {
            QCOMPARE(r.size(), size);
            QCOMPARE(r.topLeft(), positions[i]);
        }
        QVERIFY2(area.contains(r), qPrintable(QStringLiteral("item %1 leaves the screen").arg(i)));
        // Comparing with the earlier items alone still covers each pair once.
        for (int j = 0; j < i; ++j)
            QVERIFY(!r.intersects(items[j]->geometry()));
        QCOMPARE(items[i]->isCloseEnabled(), count > 2);
    }
}

void TstPhotoContrast::closingItems()
{
    KvContrastWidget widget;
    // Shown before it has photos, the other order from layout(), so items must also be arranged in
    // a window already visible.
    widget.show();
    widget.setPhotos(photos(numbered(3, dir.path())));
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    KvContrastItem *second = widget.items().at(1);
    QVERIFY(second->isCloseEnabled());
    second->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
    QCOMPARE(widget.items().size(), 2);
    // This compares pointer values without following them, which matters because the closed item
    // may already be deleted.
    QVERIFY(!widget.items().contains(second));
    for (KvContrastItem *item : widget.items()) {
        // Going from three to two changes the size as well, from 387 x 311 to the 608 x 450 of a
        // pair.
        QCOMPARE(item->size(), QSize(608, 450));
        QVERIFY(!item->isCloseEnabled());
    }
    QCOMPARE(widget.items().at(0)->imagePath(), dir.filePath(QStringLiteral("1.png")));
    QCOMPARE(widget.items().at(1)->imagePath(), dir.filePath(QStringLiteral("3.png")));
    // A disabled close button does nothing.
    widget.items().at(0)->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
    QCOMPARE(widget.items().size(), 2);
}

void TstPhotoContrast::viewerOpensAtTheLaterCopy()
{
    KvContrastWidget widget;
    const QString a = dir.filePath(QStringLiteral("1.png")), b = dir.filePath(QStringLiteral("2.png"));
    // Captions are looked up by path, so both copies of the first picture get the same name.
    widget.setCaptions({{a, QStringLiteral("1王芳")}, {b, QStringLiteral("1李雷")}});
    widget.setPhotos(photos({a, b, a}));
    widget.show();
    QCOMPARE(widget.items().at(2)->name(), QStringLiteral("1王芳"));
    // Emitting the item's signal stands in for the user's gesture and goes straight to the
    // window's handler.
    emit widget.items().at(0)->previewImage(a, QStringLiteral("1王芳"));
    KvPhotoPreviewWidget *viewer = widget.viewer();
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->imagePaths(), (QVector<QString>{a, b, a}));
    // The signal carries a path and a name but no index, so the copies at 0 and 2 look alike and
    // the later one is opened.
    QCOMPARE(viewer->currentIndex(), 2);
    QCOMPARE(viewer->titleText(), QStringLiteral("1王芳"));
    viewer->close();
}

void TstPhotoContrast::closeForgetsEverything()
{
    KvContrastWidget widget;
    QSignalSpy closed(&widget, &KvContrastWidget::closeWidget);
    widget.setCaptions({{QStringLiteral("x"), QStringLiteral("cap")}});
    widget.setPhotos(photos(numbered(4, dir.path())));
    QPointer<KvContrastItem> first = widget.items().first();
    widget.show();
    widget.close();
    QCOMPARE(closed.count(), 1);
    QVERIFY(widget.items().isEmpty());
    // No event loop has run since close(), so the items were deleted at once and not left for
    // later.
    QVERIFY(first.isNull());
    // The path "x" need not exist: it is reused because it had a caption before the close.
    widget.setPhotos(photos({QStringLiteral("x"), dir.filePath(QStringLiteral("1.png"))}));
    QCOMPARE(widget.items().at(0)->name(), QString()); // the captions went with the close
}

void TstPhotoContrast::unreadableFile()
{
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closing writes out the buffered text, so the item finds the bytes on disk when it reads.
    f.close();
    KvImageItem item;
    item.resize(200, 100);
    item.setImagePath(broken);
    // The expected warning is registered after the path is set and before the grab, so it has to
    // come from painting: the file is read on the first paint. A registered message that does not
    // arrive fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^imagereader   Last Error")));
    const QImage grab = item.grab().toImage();
    QVERIFY(!grab.isNull());
    // A new path must make the item read again, hence a second expected warning.
    item.setImagePath(dir.filePath(QStringLiteral("missing.png")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^imagereader   Last Error")));
    item.grab();
    // Read once: a second paint logs nothing more.
    item.grab();
}

void TstPhotoContrast::letterbox_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRect>("target");
    // The smaller ratio decides: 600 / 400 = 1.5 against 400 / 100 = 4, so the picture becomes 600
    // x 150 with (400 - 150) / 2 = 125 above.
    QTest::newRow("wider picture: bars above and below") << QSize(600, 400) << QSize(400, 100) << QRect(0, 125, 600, 150);
    // Here the height decides with ratio 1: the picture stays 100 x 400 with (600 - 100) / 2 = 250
    // at the left.
    QTest::newRow("taller picture: bars left and right") << QSize(600, 400) << QSize(100, 400) << QRect(250, 0, 100, 400);
    QTest::newRow("same aspect") << QSize(600, 400) << QSize(300, 200) << QRect(0, 0, 600, 400);
    // A size of zero has no ratio to scale by, so the result is a null rectangle.
    QTest::newRow("empty picture draws nothing") << QSize(600, 400) << QSize(0, 0) << QRect();
}

void TstPhotoContrast::letterbox()
{
    QFETCH(QSize, widget);
    QFETCH(QSize, image);
    QFETCH(QRect, target);
    QCOMPARE(KvImageItem::targetRect(widget, image), target);
}

QTEST_MAIN(TstPhotoContrast)
#include "tst_photocontrast.moc"
