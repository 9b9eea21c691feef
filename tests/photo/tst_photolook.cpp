// What the photo windows show on a real X server with their Chinese texts:
// the timer window, the class list of eight students, a student's own list
// and the comparison of two and of six photos. Grabs go to grabs/.
#include <QLabel>
#include <QScreen>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "CHelper.h"
#include "FontHelper.h"
#include "KvContrastItem.h"
#include "KvContrastWidget.h"
#include "KvPersonalPhotoListWidget.h"
#include "KvPhotoListWidget.h"
#include "KvPhotoTimeWidget.h"
#include "KvPicListDelegate.h"
#include "KvPicListModel.h"
#include "PhotoImages.h"
#include "PhotoInfo.h"
#include "UserSession.h"
#include "WidgetGrab.h"

// The checks cover what can be measured, such as sizes, positions, texts and drawn pixels; the
// grabs are there for a person to look at. The online students are set up once and stay for all
// tests.
class TstPhotoLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void timerWindow();
    void classList();
    void personalList();
    void comparison_data();
    void comparison();

private:
    // A page of exercise-book lines in a colour of its own, with its thumbnail.
    QString photo(int n);

    QTemporaryDir dir;
    // The index doubles as the uuid, so names[3] is student s3. That name has six characters, more
    // than the four a tile shows in full.
    const QStringList names{QStringLiteral("王芳"),     QStringLiteral("李雷"),   QStringLiteral("韩梅梅"),
                            QStringLiteral("欧阳小明同学"), QStringLiteral("张伟"), QStringLiteral("刘洋"),
                            QStringLiteral("陈静"),     QStringLiteral("赵子龙")};
};

void TstPhotoLook::initTestCase()
{
    // Font and translators come before any widget is built, so that the windows are laid out with
    // the real font and take their Chinese texts.
    FontHelper::installApplicationFont();
    QVERIFY(CHelper::installTranslators());
    QVERIFY(dir.isValid());
    UserSession *users = UserSession::instance();
    for (int i = 0; i < names.size(); ++i) {
        KvMqtt::Student s;
        s.uuid = QStringLiteral("s%1").arg(i);
        s.name = names[i];
        users->online << s;
    }
}

// Draws each page once and reuses the file afterwards, so a number stands for the same picture
// throughout the run.
QString TstPhotoLook::photo(int n)
{
    const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(n));
    if (QFile::exists(path))
        return path;
    QImage image(1600, 1200, QImage::Format_RGB32);
    // Steps of 47 degrees keep the hues of neighbouring numbers well apart; photo 8 wraps round to
    // 376 % 360 = 16.
    image.fill(QColor::fromHsv((n * 47) % 360, 40, 245));
    QPainter p(&image);
    p.setPen(QPen(QColor(120, 150, 200), 4));
    for (int y = 150; y < 1200; y += 90)
        p.drawLine(80, y, 1520, y);
    QFont f = p.font();
    f.setPixelSize(110);
    p.setFont(f);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRect(0, 300, 1600, 400), Qt::AlignCenter, QStringLiteral("作业 %1").arg(n));
    // Ends the drawing before the image is saved.
    p.end();
    image.save(path);
    // The windows look for the thumbnail beside the photo under the derived name, for example
    // photo3_p.jpg for photo3.jpg.
    PhotoImages::writeThumbnail(path, PhotoInfo::thumbnailPath(path));
    return path;
}

void TstPhotoLook::timerWindow()
{
    KvPhotoTimeWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage img = WidgetGrab::grabTo(&w, QStringLiteral("photo_timer"));
    QCOMPARE(img.size(), QSize(261, 281));
    for (const char *name : {"timelabel", "label_2", "numlabel", "okBtn"}) {
        QWidget *child = w.findChild<QWidget *>(QLatin1String(name));
        QVERIFY(child);
        // Converts the child's rectangle to window coordinates, which also works if the child sits
        // inside another widget.
        const QRect r(child->mapTo(&w, QPoint()), child->size());
        QVERIFY2(w.rect().contains(r), name);
        // Two pixels are cut from each side so that a border does not count as content. An empty
        // label then has no ink and fails.
        QVERIFY2(WidgetGrab::inkPixels(img, r.adjusted(2, 2, -2, -2), 60) > 10, name);
    }
    QCOMPARE(w.findChild<QPushButton *>(QStringLiteral("okBtn"))->text(), QStringLiteral("查看图片"));
}

void TstPhotoLook::classList()
{
    KvPhotoListWidget list;
    int n = 0;
    for (int i = 0; i < names.size(); ++i) {
        // s1 sends two photos, s3 three and the others one each: eleven photos on eight tiles.
        const int photos = i == 1 ? 2 : i == 3 ? 3 : 1;
        for (int k = 0; k < photos; ++k)
            list.addPhotoPath(QStringLiteral("s%1").arg(i), photo(n++));
    }
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    WidgetGrab::grabTo(&list, QStringLiteral("photo_classlist_collecting"));
    // Four tiles a row in the 1310 px window.
    auto *view = list.findChild<QListView *>(QStringLiteral("listView"));
    // Equal tops for rows 0 and 3 mean that the fourth tile has not wrapped to a second line.
    QCOMPARE(view->visualRect(list.model()->index(3, 0)).top(), view->visualRect(list.model()->index(0, 0)).top());
    list.okButton()->click();
    emit list.delegate()->clickedCheck(list.model()->rowOfUuid(QStringLiteral("s0")));
    emit list.delegate()->clickedCheck(list.model()->rowOfUuid(QStringLiteral("s2")));
    // photo() returns a copy, so the choice is changed there and written back with setPhoto(). It
    // stands for a choice made in the personal list, and together with s0 and s2 gives three
    // selected photos.
    PhotoInfo many = list.model()->photo(list.model()->rowOfUuid(QStringLiteral("s3")));
    many.selectedPaths = QStringList{many.path};
    list.model()->setPhoto(list.model()->rowOfUuid(QStringLiteral("s3")), many);
    list.repaint();
    const QImage img = WidgetGrab::grabTo(&list, QStringLiteral("photo_classlist_choosing"));
    QCOMPARE(list.okButton()->text(), QStringLiteral("对比"));
    // Counts students and not their eleven photos.
    QCOMPARE(list.findChild<QLabel *>(QStringLiteral("numLabel"))->text(), QStringLiteral("8/8"));
    QVERIFY(list.okButton()->isEnabled());
    QCOMPARE(list.contrastWidget()->isVisible(), false);
}

void TstPhotoLook::personalList()
{
    KvPersonalPhotoListWidget personal;
    KvMqtt::Student s;
    s.name = QStringLiteral("欧阳小明同学");
    personal.setPhotos({photo(20), photo(21), photo(22), photo(23)}, s);
    personal.checkPaths({photo(21)});
    personal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&personal));
    WidgetGrab::grabTo(&personal, QStringLiteral("photo_personal"));
    QCOMPARE(personal.okText(), QStringLiteral("确定(1)"));
    // The personal list shows the name in full, where a tile would shorten it.
    QCOMPARE(personal.nameText(), QStringLiteral("欧阳小明同学"));
}

void TstPhotoLook::comparison_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("two") << 2;
    QTest::newRow("six") << 6;
}

void TstPhotoLook::comparison()
{
    QFETCH(int, count);
    KvContrastWidget w;
    QVector<PhotoInfo> list;
    QMap<QString, QString> captions;
    // Names are taken by index, so a row may ask for at most eight photos.
    for (int i = 0; i < count; ++i) {
        PhotoInfo info;
        info.path = photo(30 + i);
        captions.insert(info.path, QStringLiteral("1") + names[i]);
        list << info;
    }
    w.setCaptions(captions);
    w.setPhotos(list);
    // Xvfb has no window manager to give a maximised window the screen.
    w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    w.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.isMaximized());
    // The maximised flag can be set before the new size has arrived, so both are awaited before
    // the grab.
    QTRY_COMPARE(w.size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    const QImage img = WidgetGrab::grabTo(&w, QStringLiteral("photo_compare_%1").arg(count));
    for (KvContrastItem *item : w.items()) {
        const QRect r(item->mapTo(&w, QPoint()), item->size());
        QVERIFY2(w.rect().contains(r), qPrintable(QStringLiteral("item outside the window: %1").arg(item->name())));
    }
    // The same items are laid out again in a window of ordinary size for a second grab.
    w.showNormal();
    w.resize(1310, 750);
    QTRY_VERIFY(!w.isMaximized());
    WidgetGrab::grabTo(&w, QStringLiteral("photo_compare_%1_normal").arg(count));
}

QTEST_MAIN(TstPhotoLook)
#include "tst_photolook.moc"
