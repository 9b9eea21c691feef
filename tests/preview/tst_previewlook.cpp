// The preview window as the X server shows it: its frame, the zoom and page
// buttons, and the Chinese title. Grabs go to grabs/ for a look by eye.
#include "CHelper.h"
#include "FontHelper.h"
#include "KvPhotoPreviewWidget.h"
#include "WidgetGrab.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestPreviewLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void untitledPagesShowChineseTitle();
    void zoomButtonsDrawnTranslucent();
    void pageArrowsFitAFinger();
    void frameAroundThePicture();

private:
    // A shown preview of the two pictures, normal size, as a tool opens it.
    void open(KvPhotoPreviewWidget &w);
    QPushButton *button(KvPhotoPreviewWidget &w, const char *name) { return w.findChild<QPushButton *>(name); }
    QRect rectIn(KvPhotoPreviewWidget &w, QWidget *child) { return QRect(child->mapTo(&w, QPoint(0, 0)), child->size()); }

    QTemporaryDir m_dir;
    QVector<QString> m_paths;
};

void TestPreviewLook::initTestCase()
{
    FontHelper::installApplicationFont();
    QVERIFY(CHelper::installTranslators());
    QVERIFY(m_dir.isValid());
    for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("b.png")}) {
        // tall and narrow: the picture stays clear of the corner buttons
        QImage image(120, 480, QImage::Format_RGB32);
        image.fill(QColor(60, 130, 200));
        const QString path = m_dir.filePath(name);
        QVERIFY(image.save(path));
        m_paths << path;
    }
}

void TestPreviewLook::open(KvPhotoPreviewWidget &w)
{
    w.setImagePaths(m_paths);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

void TestPreviewLook::untitledPagesShowChineseTitle()
{
    KvPhotoPreviewWidget w;
    QCOMPARE(w.windowTitle(), QStringLiteral("预览"));
    QCOMPARE(w.titleText(), QStringLiteral("预览"));
    open(w);
    w.setImageTitles({{m_paths.at(1), QStringLiteral("张三的作业")}});
    QTest::mouseClick(button(w, "nextBtn"), Qt::LeftButton);
    QCOMPARE(w.titleText(), QStringLiteral("张三的作业"));
    w.setImageTitles({});
    QTest::mouseClick(button(w, "preBtn"), Qt::LeftButton);
    QCOMPARE(w.titleText(), QStringLiteral("预览"));

    auto *title = w.findChild<QLabel *>(QStringLiteral("titlelabel"));
    const QImage img = WidgetGrab::grabTo(&w, QStringLiteral("preview_title"));
    const QRect ink = WidgetGrab::inkBounds(img, rectIn(w, title));
    QVERIFY(!ink.isNull());
    const int drawn = title->fontMetrics().boundingRect(title->text()).width();
    QVERIFY2(ink.width() >= drawn - 1, qPrintable(QStringLiteral("%1 of %2").arg(ink.width()).arg(drawn)));
}

void TestPreviewLook::zoomButtonsDrawnTranslucent()
{
    KvPhotoPreviewWidget w;
    open(w);
    QPushButton *in = button(w, "zoomInBtn");
    QPushButton *out = button(w, "zoomOutBtn");
    QPushButton *rotate = button(w, "rotateBtn");
    QVERIFY(in->isEnabled());
    QVERIFY(!out->isEnabled()); // a fresh view is at its smallest zoom

    // a point inside the disc, near its rim and clear of the sign
    auto rim = [&](const QImage &img, QPushButton *b) { return img.pixelColor(rectIn(w, b).topLeft() + QPoint(4, 15)); };
    const QImage before = WidgetGrab::grabTo(&w, QStringLiteral("preview_zoom_buttons"));
    for (QPushButton *b : {in, out, rotate}) {
        const int l = WidgetGrab::lightness(rim(before, b));
        // the grey panel shows through: neither solid black nor missing
        QVERIFY2(l > 40 && l < 200, qPrintable(QStringLiteral("%1: %2").arg(b->objectName()).arg(l)));
    }
    const int enabledRim = WidgetGrab::lightness(rim(before, in));
    const int disabledRim = WidgetGrab::lightness(rim(before, out));
    QVERIFY2(disabledRim - enabledRim >= 30, qPrintable(QStringLiteral("%1 vs %2").arg(disabledRim).arg(enabledRim)));

    // zoomed in once, the zoom-out button looks like its enabled neighbour
    QTest::mouseClick(in, Qt::LeftButton);
    QVERIFY(out->isEnabled());
    const QImage after = WidgetGrab::grabTo(&w, QStringLiteral("preview_zoom_buttons_enabled"));
    QCOMPARE(rim(after, out), rim(after, in));
}

void TestPreviewLook::pageArrowsFitAFinger()
{
    KvPhotoPreviewWidget w;
    open(w);
    QPushButton *pre = button(w, "preBtn");
    QPushButton *next = button(w, "nextBtn");
    QWidget *bar = pre->parentWidget();
    QVERIFY(bar->isVisible());
    QVERIFY(next->isEnabled());

    const QImage img = WidgetGrab::grabTo(&w, QStringLiteral("preview_page_bar"));
    for (QPushButton *b : {pre, next}) {
        // a finger's width: the full height of the bar and as wide
        QVERIFY2(b->width() >= 44 && b->height() >= 44,
                 qPrintable(QStringLiteral("%1: %2 x %3").arg(b->objectName()).arg(b->width()).arg(b->height())));
        QVERIFY(bar->rect().contains(b->geometry()));
        const QRect ink = WidgetGrab::inkBounds(img, rectIn(w, b).adjusted(1, 1, -1, -1), 200);
        QVERIFY2(ink.height() >= 14 && ink.width() >= 7,
                 qPrintable(QStringLiteral("%1 arrow %2 x %3").arg(b->objectName()).arg(ink.width()).arg(ink.height())));
    }
    // the bar's ends belong to the arrows
    QCOMPARE(bar->childAt(4, bar->height() / 2), pre);
    QCOMPARE(bar->childAt(bar->width() - 5, bar->height() / 2), next);
}

void TestPreviewLook::frameAroundThePicture()
{
    KvPhotoPreviewWidget w;
    open(w);
    auto *view = w.findChild<QWidget *>(QStringLiteral("imageWidget"));
    const QRect panel = rectIn(w, view).adjusted(0, 0, 0, -20); // the view's grey part
    const QImage img = WidgetGrab::grabTo(&w, QStringLiteral("preview_frame"));
    const QColor grey = img.pixelColor(panel.left() + 3, panel.center().y());
    QCOMPARE(grey, QColor(QStringLiteral("#EAEAEA")));

    const int y = panel.center().y();
    const int x = panel.center().x();
    // a frame at the sides and below the panel: opaque and set apart from it
    const QList<QPoint> frame = {{panel.left() - 4, y}, {panel.right() + 4, y}, {x - 150, panel.bottom() + 10},
                                 {panel.left() + 20, panel.bottom() + 15}};
    for (const QPoint &p : frame) {
        const QColor c = img.pixelColor(p);
        QVERIFY2(c.alpha() == 255, qPrintable(QStringLiteral("(%1, %2) alpha %3").arg(p.x()).arg(p.y()).arg(c.alpha())));
        QVERIFY2(qAbs(WidgetGrab::lightness(c) - WidgetGrab::lightness(grey)) >= 12,
                 qPrintable(QStringLiteral("(%1, %2) %3").arg(p.x()).arg(p.y()).arg(c.name())));
    }
    // the page bar stands on the window, not on the desktop
    QWidget *bar = button(w, "preBtn")->parentWidget();
    const QRect barRect = rectIn(w, bar);
    QCOMPARE(img.pixelColor(barRect.left() - 3, barRect.bottom()).alpha(), 255);
}

QTEST_MAIN(TestPreviewLook)
#include "tst_previewlook.moc"
