#include "AskDlg.h"
#include "CFloatTipsWidget.h"
#include "CHelper.h"
#include "FontHelper.h"
#include "KvLoadingWidget.h"
#include "SendingSvgUI.h"
#include "Toast.h"

#include <QtTest>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>

// The notices on a real X server: sizes, texts, timers and what they paint.
// Grabs go to grabs/ in the working folder for a look by eye.
class TestNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void askDlgButtons_data();
    void askDlgButtons();
    void askDlgResult_data();
    void askDlgResult();
    void askDlgGrab();

    void toastWidth_data();
    void toastWidth();
    void toastPlacement();
    void toastHidesAndRestarts();
    void toastGrab();

    void floatTips();
    void floatTipsZeroTime();

    void loadingWidget();
    void sendingSvg();

private:
    static QImage grabTo(QWidget *w, const QString &name);
};

namespace {

// Family of the font that actually shapes the text in the widget's font.
QStringList shapingFamilies(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs)
        families << run.rawFont().familyName();
    return families;
}

bool shapedInCjkFont(const QFont &font, const QString &text)
{
    const QStringList families = shapingFamilies(font, text);
    if (families.isEmpty())
        return false;
    for (const QString &f : families) {
        if (!f.startsWith(QLatin1String("Noto Sans CJK"), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// Pixels that differ clearly from the colour at the rectangle's corner.
int inkPixels(const QImage &img, const QRect &r)
{
    const QRect area = r.intersected(img.rect());
    const QColor bg = img.pixelColor(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (qAbs(c.red() - bg.red()) + qAbs(c.green() - bg.green()) + qAbs(c.blue() - bg.blue()) > 120)
                ++ink;
        }
    }
    return ink;
}

void tick(QObject *owner)
{
    QTimer *timer = owner->findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

} // namespace

QImage TestNotice::grabTo(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral("grabs"));
    const QImage img = w->grab().toImage();
    img.save(QStringLiteral("grabs/%1.png").arg(name));
    return img;
}

void TestNotice::initTestCase()
{
    FontHelper::installSubstitutes();
    QVERIFY(CHelper::installTranslators());
    // the substitution reaches the CJK face the machine has
    const QFontInfo info(QFont(QStringLiteral("PingFang SC")));
    QCOMPARE(info.family(), FontHelper::cjkFamily());
    QCOMPARE(QFontInfo(QFont(QStringLiteral("微软雅黑"))).family(), FontHelper::cjkFamily());
}

void TestNotice::askDlgButtons_data()
{
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("okText");
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("okShown");     // empty: hidden
    QTest::addColumn<QString>("cancelShown");

    QTest::newRow("question, default buttons") << false << QString() << QString() << "确定" << "取消";
    QTest::newRow("question, own buttons") << false << "退出" << "再想想" << "退出" << "再想想";
    QTest::newRow("notice with OK only") << true << "知道了" << QString() << "知道了" << QString();
    QTest::newRow("notice, both texts") << true << "重新登录" << "取消" << "重新登录" << "取消";
}

void TestNotice::askDlgButtons()
{
    QFETCH(bool, notice);
    QFETCH(QString, okText);
    QFETCH(QString, cancelText);
    QFETCH(QString, okShown);
    QFETCH(QString, cancelShown);

    QWidget owner;
    AskDlg dlg(&owner);
    QCOMPARE(dlg.size(), QSize(350, 220));
    QCOMPARE(dlg.minimumSize(), QSize(350, 220));
    QCOMPARE(dlg.maximumSize(), QSize(350, 220));
    QVERIFY(!dlg.isModal());
    if (notice)
        dlg.setNotice(QStringLiteral("是否结束本节课？"), okText, cancelText);
    else
        dlg.setInfo(QStringLiteral("是否结束本节课？"), okText, cancelText);
    QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dlg.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dlg.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("是否结束本节课？"));

    dlg.show();
    auto *ok = dlg.findChild<QPushButton *>(QStringLiteral("okBtn"));
    auto *cancel = dlg.findChild<QPushButton *>(QStringLiteral("cancelBtn"));
    QCOMPARE(ok->isVisible(), !okShown.isEmpty());
    QCOMPARE(cancel->isVisible(), !cancelShown.isEmpty());
    if (!okShown.isEmpty())
        QCOMPARE(ok->text(), okShown);
    if (!cancelShown.isEmpty()) {
        QCOMPARE(cancel->text(), cancelShown);
        QVERIFY(cancel->x() < ok->x() || okShown.isEmpty()); // cancel stands left of OK
    }
    QVERIFY(ok->width() >= 89 && ok->height() >= 30);
    QCOMPARE(ok->cursor().shape(), Qt::PointingHandCursor);
}

void TestNotice::askDlgResult_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "ok" << int(QDialog::Accepted);
    QTest::newRow("cancel") << "cancel" << int(QDialog::Rejected);
    QTest::newRow("Esc") << "esc" << int(QDialog::Rejected);
}

void TestNotice::askDlgResult()
{
    QFETCH(QString, action);
    QFETCH(int, result);

    QWidget owner;
    owner.show();
    AskDlg dlg(&owner);
    dlg.setInfo(QStringLiteral("确定要退出吗？"));
    // set up twice, as callers that reuse a dialog do: still one answer
    dlg.setInfo(QStringLiteral("确定要退出吗？"));
    QSignalSpy finished(&dlg, &QDialog::finished);
    QTimer::singleShot(0, &dlg, [&dlg, action] {
        if (action == QLatin1String("esc"))
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg.findChild<QPushButton *>(action + QStringLiteral("Btn")), Qt::LeftButton);
    });
    QCOMPARE(dlg.exec(), result);
    QCOMPARE(finished.count(), 1);
}

void TestNotice::askDlgGrab()
{
    QWidget owner;
    AskDlg dlg(&owner);
    const QString text = QStringLiteral("是否要使用新账号重新登录？");
    dlg.setInfo(text);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto *label = dlg.findChild<QLabel *>(QStringLiteral("label"));
    auto *ok = dlg.findChild<QPushButton *>(QStringLiteral("okBtn"));
    QVERIFY(shapedInCjkFont(label->font(), text));
    QVERIFY(shapedInCjkFont(ok->font(), ok->text()));

    const QImage img = grabTo(&dlg, QStringLiteral("askdlg"));
    QCOMPARE(img.size(), QSize(350, 220));
    // the text and the buttons are drawn (the background picture loaded)
    QVERIFY(inkPixels(img, label->geometry().translated(label->parentWidget()->pos())) > 100);
    const QImage bg = label->parentWidget()->grab().toImage();
    QCOMPARE(bg.pixelColor(bg.width() / 2, 12), QColor(QStringLiteral("#FFFFFF")));
}

void TestNotice::toastWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wide");
    QTest::newRow("short text: 300 + 30") << QStringLiteral("登录失败") << false;
    QTest::newRow("empty text") << QString() << false;
    QTest::newRow("long text grows the toast")
        << QStringLiteral("网络连接已断开，请检查网络设置后重新登录，如果问题仍然存在请联系管理员") << true;
}

void TestNotice::toastWidth()
{
    QFETCH(QString, text);
    QFETCH(bool, wide);

    QFont cjk(FontHelper::cjkFamily());
    cjk.setPixelSize(16);
    const int measured = QFontMetrics(cjk).boundingRect(text).width();
    QCOMPARE(measured > 300, wide);
    const int label = qMax(300, measured);

    Toast toast;
    toast.showTip(text, 0, nullptr);
    auto *tl = toast.findChild<QLabel *>(QStringLiteral("tlToast"));
    QCOMPARE(tl->text(), text);
    QCOMPARE(tl->width(), label);
    QCOMPARE(toast.findChild<QFrame *>(QStringLiteral("frameToast"))->width(), label + 30);
    QCOMPARE(toast.width(), label + 30);
    QCOMPARE(toast.height(), 60);
    toast.hide();
}

void TestNotice::toastPlacement()
{
    Toast toast;
    QVERIFY(toast.windowFlags() & Qt::Popup);
    QVERIFY(toast.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(qAbs(toast.windowOpacity() - 0.7) < 0.01); // kept in 8 bits

    toast.showTip(QRect(100, 200, 800, 600), QStringLiteral("上传失败"), 1);
    QCOMPARE(toast.pos(), QPoint(100 + 400 - 165, 200 + 300 - 30));
    toast.hide();

    QWidget window;
    window.setGeometry(300, 150, 900, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    toast.showTip(QStringLiteral("网络异常"), 0, &window);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    QCOMPARE(toast.pos(), origin + QPoint((900 - 330) / 2, (500 - 60) / 2));
    toast.hide();

    toast.showTip(QStringLiteral("网络异常"), 0, nullptr);
    QCOMPARE(toast.pos(), QPoint(0, 0));
    toast.hide();
}

void TestNotice::toastHidesAndRestarts()
{
    QCOMPARE(Toast::duration(1), 3500);
    QCOMPARE(Toast::duration(0), 2000);
    QCOMPARE(Toast::duration(7), 2000);

    Toast toast;
    toast.showTip(QStringLiteral("第一条"), 0, nullptr);
    QVERIFY(toast.isVisible());
    toast.showTip(QStringLiteral("第二条"), 0, nullptr);
    QCOMPARE(toast.findChild<QLabel *>(QStringLiteral("tlToast"))->text(), QStringLiteral("第二条"));
    QVERIFY(toast.isVisible());
    // the (one) hide timer ends it
    QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), 10000);
    // and a new message shows it again
    toast.showTip(QStringLiteral("第三条"), 1, nullptr);
    QVERIFY(toast.isVisible());
    toast.hide();
}

void TestNotice::toastGrab()
{
    Toast toast;
    const QString text = QStringLiteral("账号或密码错误，请重新输入");
    toast.showTip(QRect(0, 0, 1920, 1080), text, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&toast));
    auto *tl = toast.findChild<QLabel *>(QStringLiteral("tlToast"));
    QVERIFY2(shapedInCjkFont(tl->font(), text), qPrintable(shapingFamilies(tl->font(), text).join(',')));
    QCOMPARE(QFontInfo(tl->font()).family(), FontHelper::cjkFamily());
    QCOMPARE(tl->font().pixelSize(), 16);
    const QImage img = grabTo(&toast, QStringLiteral("toast"));
    QCOMPARE(img.size(), QSize(330, 60));
    QVERIFY(inkPixels(img, tl->geometry()) > 100); // white text on the dark strip
    toast.hide();
}

void TestNotice::floatTips()
{
    QWidget window;
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *tip = new CFloatTipsWidget(&window);
    const QString text = QStringLiteral("当前已有学生在答题，请稍后再试");
    tip->showTips(text, 3000);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), text);
    QVERIFY(tip->height() >= 53 && tip->width() >= 287);
    QVERIFY((tip->geometry().center() - window.rect().center()).manhattanLength() <= 2);
    auto *label = tip->findChild<QLabel *>(QStringLiteral("labelTips"));
    QVERIFY(shapedInCjkFont(label->font(), text));
    QCOMPARE(label->font().pixelSize(), 12);
    const QImage img = grabTo(&window, QStringLiteral("floattips"));
    QVERIFY(inkPixels(img, tip->geometry()) > 100);

    // hidden, it leaves the window so it does not die with it
    QPointer<CFloatTipsWidget> guard(tip);
    tip->hide();
    QVERIFY(!tip->parentWidget());
    delete guard.data();
}

void TestNotice::floatTipsZeroTime()
{
    CFloatTipsWidget tip;
    tip.showTips(QStringLiteral("已发送"), 0);
    QVERIFY(tip.isVisible());
    // centred on the first screen without a parent
    const QRect screen = QGuiApplication::screens().first()->availableGeometry();
    QVERIFY((tip.geometry().center() - screen.center()).manhattanLength() <= 2);
    QTRY_VERIFY(!tip.isVisible());
}

void TestNotice::loadingWidget()
{
    KvLoadingWidget alone;
    QCOMPARE(alone.size(), QSize(167, 167));
    alone.move(50, 50);
    alone.start();
    QCOMPARE(alone.pos(), QPoint(0, 0));
    QVERIFY(alone.findChild<QTimer *>()->isActive());
    QCOMPARE(alone.findChild<QTimer *>()->interval(), 100);

    QWidget window;
    window.resize(500, 400);
    window.setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    auto *spinner = new KvLoadingWidget(&window);
    spinner->start();
    QCOMPARE(spinner->pos(), QPoint((500 - 167) / 2, (400 - 167) / 2));
    QVERIFY(!spinner->isWindow());

    // one turn is nine ticks
    QList<int> angles;
    for (int i = 0; i < 10; ++i) {
        tick(spinner);
        angles << spinner->angle();
    }
    QCOMPARE(angles, (QList<int>{40, 80, 120, 160, 200, 240, 280, 320, 0, 40}));

    // at angle 0: dots at 0, 45, ..., 270 degrees, the eighth place empty
    for (int i = 0; i < 8; ++i)
        tick(spinner);
    QCOMPARE(spinner->angle(), 0);
    spinner->raise();
    spinner->show();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage img = grabTo(spinner, QStringLiteral("loading"));
    const double r = 30 * 167 / 100.0;
    auto at = [&](double degrees) {
        const double rad = degrees * M_PI / 180.0;
        return img.pixelColor(int(83 + r * std::cos(rad)), int(83 + r * std::sin(rad)));
    };
    for (int k = 0; k < 7; ++k)
        QVERIFY2(at(45 * k).lightness() > 150, qPrintable(QString::number(45 * k))); // white at 0.7
    QVERIFY(at(315).lightness() < 100);
    QVERIFY(img.pixelColor(83, 83).lightness() < 100); // the dark square
}

void TestNotice::sendingSvg()
{
    SendingSvgUI w;
    QVERIFY(w.renderer().isValid()); // the picture is in the resources
    w.stop();                        // before any start: nothing
    QVERIFY(!w.isRunning());
    QVERIFY(!w.findChild<QTimer *>());

    w.start();
    QVERIFY(w.isRunning());
    QCOMPARE(w.findChild<QTimer *>()->interval(), 100);
    QList<int> angles;
    for (int i = 0; i < 13; ++i) {
        tick(&w);
        angles << w.angle();
    }
    QCOMPARE(angles, (QList<int>{30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360, 30}));
    w.stop();
    QVERIFY(!w.isRunning());
    w.start();
    QCOMPARE(w.findChildren<QTimer *>().size(), 1); // the one timer again

    w.resize(64, 64);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage img = grabTo(&w, QStringLiteral("sending"));
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 160 && c.blue() < 160)
                ++red;
        }
    QVERIFY(red > 20);
}

QTEST_MAIN(TestNotice)
#include "tst_notice.moc"
