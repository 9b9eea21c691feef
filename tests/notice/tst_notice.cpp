/*
 * Exercises the notice widgets (question dialog, toast, floating tip and two turning indicators)
 * by showing them, reading their children by object name and examining grabbed images. The set-up
 * slot installs fonts, the floating tip and the translators before the other slots run. The image
 * helpers compare the ink found in a grab with the same text drawn freely, which is how cut text
 * is noticed. Animation is stepped by firing the timer's signal by hand, while the hiding of
 * notices is awaited in the event loop. The tip behind CFloatTipsWidget::shared() lives on between
 * slots, so the slots that use it end with it hidden.
 */
#include "AskDlg.h"
#include "CFloatTipsWidget.h"
#include "CHelper.h"
#include "FontHelper.h"
#include "KvLoadingWidget.h"
#include "SendingSvgUI.h"
#include "PublicUtils.h"
#include "Toast.h"
#include "WidgetGrab.h"

#include <QtTest>
#include <QtMath>
#include <QLabel>
#include <QPainter>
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
    void askDlgLongQuestion_data();
    void askDlgLongQuestion();

    void toastWidth_data();
    void toastWidth();
    void toastPlacement();
    void toastHidesAndRestarts();
    void toastGrab_data();
    void toastGrab();

    void floatTips();
    void floatTipsZeroTime();
    void floatTipsShared();
    void floatTipsOutlivesParent();
    void floatTipsRefitsEachText();
    void floatTipsUnderHostSheet();

    void loadingWidget();
    void sendingSvg();

};

using WidgetGrab::grabTo;

namespace {

using WidgetGrab::inkBounds;
using WidgetGrab::inkPixels;
using WidgetGrab::shapingFamilies;

// Every glyph run of text in font comes from the simplified-Chinese face.
bool shapedInCjkFont(const QFont &font, const QString &text)
{
    const QStringList families = shapingFamilies(font, text);
    // Without this an empty list would run the loop zero times and count as success.
    if (families.isEmpty())
        return false;
    for (const QString &f : families) {
        if (f.compare(FontHelper::cjkFamily(), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// Ink width of the label's text drawn unclipped in its font and colour.
int referenceInkWidth(const QLabel *label, const QColor &background)
{
    const QFontMetrics fm(label->font());
    // The spare 40 and 20 px leave a margin round the centred text, 20 px at each side and 10
    // above and below, so strokes that reach past the advance are not clipped.
    QImage ref(fm.horizontalAdvance(label->text()) + 40, fm.height() + 20, QImage::Format_ARGB32);
    // The same background as in the grab gives the ink search the same contrast in both pictures.
    ref.fill(background);
    QPainter p(&ref);
    p.setFont(label->font());
    p.setPen(label->palette().color(QPalette::WindowText));
    p.drawText(ref.rect(), Qt::AlignCenter, label->text());
    p.end();
    return inkBounds(ref, ref.rect()).width();
}

// The text's ink lies whole inside the label, as wide as the same text drawn
// without a clip (a cut text is narrower and runs into both edges).
void verifyTextWhole(const QImage &img, const QLabel *label, const QRect &labelRect)
{
    // A failed QVERIFY2 here returns from this helper, not from the test that called it; a caller
    // with more to do has to ask QTest::currentTestFailed().
    const QString text = label->text();
    const QRect ink = inkBounds(img, labelRect);
    QVERIFY2(!ink.isNull(), qPrintable(text));
    // The label's top-left pixel stands for its background, so labelRect must be in the
    // coordinates of img and that corner free of text.
    const int expected = referenceInkWidth(label, img.pixelColor(labelRect.topLeft()));
    // a pixel of slack: the two are placed at different sub-pixel offsets
    QVERIFY2(ink.width() >= expected - 1,
             qPrintable(QStringLiteral("%1: ink %2 px of %3").arg(text).arg(ink.width()).arg(expected)));
    QVERIFY2(labelRect.contains(ink),
             qPrintable(QStringLiteral("%1: ink %2..%3 in label %4..%5")
                            .arg(text)
                            .arg(ink.left())
                            .arg(ink.right())
                            .arg(labelRect.left())
                            .arg(labelRect.right())));
}

// Fires the owner's timer at once instead of waiting for its interval, so a test can count exact
// steps. The search takes the first QTimer found below the owner, which suits widgets that keep a
// single one.
void tick(QObject *owner)
{
    QTimer *timer = owner->findChild<QTimer *>();
    QVERIFY(timer);
    // Invoking the signal by name emits it, and slots connected directly have run when the call
    // returns.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

} // namespace

void TestNotice::initTestCase()
{
    // Fonts come before any widget is built, since the later slots compare label fonts with
    // FontHelper::cjkFamily().
    FontHelper::installApplicationFont();
    // Needed ahead of the slots that call PublicUtils::showFloatTips and then look for the result
    // in CFloatTipsWidget::shared().
    CFloatTipsWidget::installAsFloatTips();
    QVERIFY(CHelper::installTranslators());
    // the substitution reaches the CJK face the machine has
    const QFontInfo info(QFont(QStringLiteral("PingFang SC")));
    // QFontInfo gives the family after matching, so this holds only if asking for the absent name
    // ends at the CJK face.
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

    // Null texts in a question select the default captions, so both buttons show.
    QTest::newRow("question, default buttons") << false << QString() << QString() << "确定" << "取消";
    QTest::newRow("question, own buttons") << false << "退出" << "再想想" << "退出" << "再想想";
    // In a notice an empty cancel text hides the button, where a question would fall back to its
    // default caption.
    QTest::newRow("notice with OK only") << true << "知道了" << QString() << "知道了" << QString();
    QTest::newRow("notice, both texts") << true << "重新登录" << "取消" << "重新登录" << "取消";
}

// Checks one dialog before and after its text is set: the size is fixed from construction, while
// modality comes with setInfo or setNotice.
void TestNotice::askDlgButtons()
{
    QFETCH(bool, notice);
    QFETCH(QString, okText);
    QFETCH(QString, cancelText);
    QFETCH(QString, okShown);
    QFETCH(QString, cancelShown);

    QWidget owner;
    AskDlg dlg(&owner);
    // Size, minimum and maximum are all equal, which makes 350 x 220 a fixed size for a short
    // text.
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

    // isVisible() is false for children of a hidden window, so the dialog has to be shown before
    // the buttons are asked.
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
    // The action doubles as the start of a button's object name: "ok" leads to okBtn and "cancel"
    // to cancelBtn, while "esc" is sent as a key.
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
    // exec() blocks in its own event loop, so the answer is queued beforehand and delivered once
    // that loop runs. With the dialog as context object, the call is dropped if the dialog is
    // gone.
    QTimer::singleShot(0, &dlg, [&dlg, action] {
        if (action == QLatin1String("esc"))
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg.findChild<QPushButton *>(action + QStringLiteral("Btn")), Qt::LeftButton);
    });
    QCOMPARE(dlg.exec(), result);
    // Buttons connected again by the second setInfo could finish the dialog twice for one click;
    // the count rules that out.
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
    // Both fonts are checked after the window is exposed, when any style sheet has been applied to
    // them.
    QVERIFY(shapedInCjkFont(label->font(), text));
    QVERIFY(shapedInCjkFont(ok->font(), ok->text()));

    const QImage img = grabTo(&dlg, QStringLiteral("askdlg"));
    QCOMPARE(img.size(), QSize(350, 220));
    // the text and the buttons are drawn (the background picture loaded)
    QVERIFY(inkPixels(img, label->geometry().translated(label->parentWidget()->pos())) > 100);
    // The panel is grabbed by itself, so the pixel read next is in its own coordinates: half way
    // across and 12 px down, above the text.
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

    // The expected width is worked out here from the face and size the toast should use, without
    // asking the toast.
    QFont cjk(FontHelper::cjkFamily());
    cjk.setPixelSize(16);
    // Rounded up so a fraction of a pixel cannot cut the last glyph: an advance of 300.2 needs
    // 301.
    const int measured = qCeil(QFontMetricsF(cjk).horizontalAdvance(text));
    // Guards the data: a font change that moved a text across the 300 px limit would leave its row
    // testing the wrong case.
    QCOMPARE(measured > 300, wide);
    // Four characters of 16 px measure 64, so the label stays at 300 and the toast at 330; 35 of
    // them measure 560 and give 590.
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
    // Covers three ways to place a toast: in the middle of a given rectangle, in the middle of a
    // window, and at the screen's origin when there is neither.
    Toast toast;
    QVERIFY(toast.windowFlags() & Qt::Popup);
    QVERIFY(toast.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(qAbs(toast.windowOpacity() - 0.7) < 0.01); // kept in 8 bits

    toast.showTip(QRect(100, 200, 800, 600), QStringLiteral("上传失败"), 1);
    // 165 and 30 are half of the 330 x 60 toast, so the rectangle's centre (500, 500) puts its
    // corner at (335, 470).
    QCOMPARE(toast.pos(), QPoint(100 + 400 - 165, 200 + 300 - 30));
    toast.hide();

    QWidget window;
    window.setGeometry(300, 150, 900, 500);
    window.show();
    // A window manager may move the window while mapping it, so its position is used only once it
    // is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    toast.showTip(QStringLiteral("网络异常"), 0, &window);
    // mapToGlobal starts from the client area, which leaves a title bar or frame out of the
    // centring.
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    // The offsets inside the window are (900 - 330) / 2 = 285 and (500 - 60) / 2 = 220.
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
    // A type such as 7 gets the same 2000 ms as type 0, so an unknown value still yields a usable
    // time.
    QCOMPARE(Toast::duration(7), 2000);

    Toast toast;
    toast.showTip(QStringLiteral("第一条"), 0, nullptr);
    QVERIFY(toast.isVisible());
    // The second message arrives while the first is showing and has to replace its text without
    // the toast vanishing in between.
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

void TestNotice::toastGrab_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");   // 0: wider than the Part's 330
    // Thirteen characters of 16 px measure 208, below the 300 px minimum, hence the usual 330.
    QTest::newRow("short") << QStringLiteral("账号或密码错误，请重新输入") << 330;
    // 文 reaches out furthest of the strokes at both ends
    QTest::newRow("long") << QStringLiteral("文件上传失败，网络连接已断开，请检查网络设置后重新提交作文") << 0;
}

void TestNotice::toastGrab()
{
    QFETCH(QString, text);
    QFETCH(int, width);

    Toast toast;
    // The rectangle overload places the toast without any parent window having to exist.
    toast.showTip(QRect(0, 0, 1920, 1080), text, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&toast));
    auto *tl = toast.findChild<QLabel *>(QStringLiteral("tlToast"));
    // On failure the message lists the families really used, which shows the face that stepped in
    // for a missing glyph.
    QVERIFY2(shapedInCjkFont(tl->font(), text), qPrintable(shapingFamilies(tl->font(), text).join(',')));
    QCOMPARE(QFontInfo(tl->font()).family(), FontHelper::cjkFamily());
    QCOMPARE(tl->font().pixelSize(), 16);
    // The row's tag becomes part of the file name, so the rows do not overwrite each other's
    // picture.
    const QImage img = grabTo(&toast, QStringLiteral("toast_%1").arg(QTest::currentDataTag()));
    if (width)
        QCOMPARE(img.size(), QSize(width, 60));
    else
        QVERIFY(img.width() > 330 && img.height() == 60);
    QVERIFY(inkPixels(img, tl->geometry()) > 100); // white text on the dark strip
    verifyTextWhole(img, tl, tl->geometry());
    toast.hide();
}

void TestNotice::floatTips()
{
    QWidget window;
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // As a child of the window the tip has its geometry in window coordinates, which the
    // comparison with window.rect() below relies on.
    auto *tip = new CFloatTipsWidget(&window);
    const QString text = QStringLiteral("当前已有学生在答题，请稍后再试");
    tip->showTips(text, 3000);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), text);
    QVERIFY(tip->height() >= 53 && tip->width() >= 287);
    // Two pixels in all are allowed, since halving odd sizes may round either way on both axes.
    QVERIFY((tip->geometry().center() - window.rect().center()).manhattanLength() <= 2);
    auto *label = tip->findChild<QLabel *>(QStringLiteral("labelTips"));
    QVERIFY(shapedInCjkFont(label->font(), text));
    QCOMPARE(label->font().pixelSize(), 12);
    // The whole window is grabbed, so tip->geometry() can be used directly as the area to search.
    const QImage img = grabTo(&window, QStringLiteral("floattips"));
    QVERIFY(inkPixels(img, tip->geometry()) > 100);

    // hidden, it leaves the window so it does not die with it
    QPointer<CFloatTipsWidget> guard(tip);
    tip->hide();
    // Hiding clears the parent, so from here no window deletes the tip.
    QVERIFY(!tip->parentWidget());
    // The test now owns the tip; the guard would be null, and the delete harmless, had the tip
    // already gone.
    delete guard.data();
}

void TestNotice::floatTipsZeroTime()
{
    CFloatTipsWidget tip;
    tip.showTips(QStringLiteral("已发送"), 0);
    // Even with 0 ms the tip is visible when showTips returns, since the hiding needs a pass of
    // the event loop.
    QVERIFY(tip.isVisible());
    // centred on the first screen without a parent
    const QRect screen = QGuiApplication::screens().first()->availableGeometry();
    QVERIFY((tip.geometry().center() - screen.center()).manhattanLength() <= 2);
    // QTRY_VERIFY runs the event loop while it waits, which lets the pending hide happen.
    QTRY_VERIFY(!tip.isVisible());
}

void TestNotice::floatTipsShared()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    PublicUtils::showFloatTips(QStringLiteral("已发送"), 3000, &window);
    // A QPointer turns null if the tip is deleted, so the later comparisons cannot read a dead
    // object.
    QPointer<CFloatTipsWidget> first = CFloatTipsWidget::shared();
    QVERIFY(first);
    QCOMPARE(first->parentWidget(), &window);
    QVERIFY(first->isVisible());
    // centred on the window (to the pixel: halves may round either way)
    QVERIFY((first->geometry().center() - window.rect().center()).manhattanLength() <= 2);

    PublicUtils::showFloatTips(QStringLiteral("请先选择学生"), 3000, &window);
    // The second call reuses the same widget and changes its text; no further tip is stacked over
    // the first.
    QCOMPARE(CFloatTipsWidget::shared(), first.data());
    QCOMPARE(first->text(), QStringLiteral("请先选择学生"));

    // no parent: a tool window on top
    PublicUtils::showFloatTips(QStringLiteral("网络异常"), 0, nullptr);
    QCOMPARE(CFloatTipsWidget::shared(), first.data());
    QVERIFY(first->isWindow());
    QVERIFY(first->windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt::Tool shares bits with Dialog and Popup, so the type is masked out and compared whole; a
    // plain & test would accept those too.
    QCOMPARE((first->windowFlags() & Qt::WindowType_Mask), Qt::Tool);
    // 0 ms: gone at the next pass of the event loop
    QTRY_VERIFY(!first->isVisible());
}

void TestNotice::floatTipsOutlivesParent()
{
    // On the heap, so the test can delete it while the tip is still showing in it.
    auto *window = new QWidget;
    window->resize(400, 300);
    window->show();
    PublicUtils::showFloatTips(QStringLiteral("已结束"), 3000, window);
    QPointer<CFloatTipsWidget> tip = CFloatTipsWidget::shared();
    // The order inside this delete matters: the window hides its children before it deletes them,
    // and the tip drops its parent on being hidden.
    delete window;
    // hidden with its window, the tip left it and is still the shared one
    QVERIFY(tip);
    QVERIFY(!tip->isVisible());
    PublicUtils::showFloatTips(QStringLiteral("再试一次"), 3000, nullptr);
    QCOMPARE(CFloatTipsWidget::shared(), tip.data());

    // a tip deleted by someone else is made again on the next use
    delete tip.data();
    // shared() reports the present tip or null and makes none; the showFloatTips call below brings
    // a new one.
    QVERIFY(!CFloatTipsWidget::shared());
    QWidget other;
    other.resize(300, 200);
    other.show();
    PublicUtils::showFloatTips(QStringLiteral("新的提示"), 3000, &other);
    QVERIFY(CFloatTipsWidget::shared());
    QCOMPARE(CFloatTipsWidget::shared()->parentWidget(), &other);
    // Hiding detaches the tip before the local window is destroyed.
    CFloatTipsWidget::shared()->hide();
}

void TestNotice::floatTipsRefitsEachText()
{
    QWidget window;
    window.resize(900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // the shared tip, reused: a short text, then a longer one, then short again
    const QStringList texts = {QStringLiteral("已发送"),
                               QStringLiteral("当前已有学生在答题，请稍后再试，或先结束本次答题后再发起"),
                               QStringLiteral("请先选择学生")};
    // Going back to a short text shows that the tip is still centred and whole after having held a
    // longer one.
    for (int i = 0; i < texts.size(); ++i) {
        PublicUtils::showFloatTips(texts.at(i), 3000, &window);
        CFloatTipsWidget *tip = CFloatTipsWidget::shared();
        QVERIFY(tip);
        auto *label = tip->findChild<QLabel *>(QStringLiteral("labelTips"));
        QCOMPARE(label->text(), texts.at(i));
        QVERIFY(tip->width() >= 287);
        QVERIFY((tip->geometry().center() - window.rect().center()).manhattanLength() <= 2);
        const QImage img = grabTo(&window, QStringLiteral("floattips_%1").arg(i + 1));
        // The label sits inside the tip, so its own position is no use in a picture of the window;
        // mapTo converts it.
        const QRect labelRect(label->mapTo(&window, QPoint(0, 0)), label->size());
        verifyTextWhole(img, label, labelRect);
        // A failure inside verifyTextWhole has left that helper alone, so the loop is ended here.
        if (QTest::currentTestFailed())
            return;
    }
    CFloatTipsWidget::shared()->hide();
}

void TestNotice::floatTipsUnderHostSheet()
{
    // a host page whose sheet sets a bare background for everything in it
    QWidget host;
    host.resize(640, 300);
    // A property without a selector applies to the host and its descendants, so it would also
    // paint the tip's label white if the tip did not override it.
    host.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    auto *tip = new CFloatTipsWidget(&host);
    // Five characters of 12 px take about 60 px in a tip at least 287 wide, which leaves bare
    // label beside the text to sample.
    tip->showTips(QStringLiteral("作业已收齐"), 3000);
    auto *label = tip->findChild<QLabel *>(QStringLiteral("labelTips"));
    const QImage img = grabTo(&host, QStringLiteral("floattips_hostsheet"));
    const QRect labelRect(label->mapTo(&host, QPoint(0, 0)), label->size());
    // the label stays on the dark panel: dark beside the text, white text on it
    const QPoint besideText(labelRect.left() + 4, labelRect.center().y());
    QVERIFY2(WidgetGrab::lightness(img.pixelColor(besideText)) < 110,
             qPrintable(img.pixelColor(besideText).name()));
    QVERIFY(WidgetGrab::lightness(img.pixelColor(labelRect.topLeft() + QPoint(2, 2))) < 110);
    // The label's corner also serves as the reference background here; the check above has just
    // shown that it is dark.
    verifyTextWhole(img, label, labelRect);
    // Deleted while the host still exists, which takes it out of the host's list of children.
    delete tip;
}

// The rows cover three cases: one line, several lines that fit the standard height, and more lines
// than that height can hold.
void TestNotice::askDlgLongQuestion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taller");
    QTest::newRow("one line") << QStringLiteral("是否结束本节课？") << false;
    QTest::newRow("wrapped in the dialog")
        << QStringLiteral("当前课堂正在进行中，退出后学生将无法继续答题，本节课的记录会同时保存，确定要退出吗？") << false;
    QTest::newRow("long enough to grow")
        << QStringLiteral("检测到教室盒子的版本较旧，部分功能可能无法正常使用。请联系学校管理员升级教室盒子，"
                          "升级期间请勿断开电源。升级完成后请重新启动本程序，并重新登录您的账号，"
                          "之前保存的课堂记录不会丢失。是否现在继续使用？")
        << true;
}

void TestNotice::askDlgLongQuestion()
{
    QFETCH(QString, text);
    QFETCH(bool, taller);

    QWidget owner;
    AskDlg dlg(&owner);
    dlg.setInfo(text);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Only the height may grow with the text; the width stays fixed, which is why the text wraps.
    QCOMPARE(dlg.width(), 350);
    QCOMPARE(dlg.height() > 220, taller);
    if (!taller)
        QCOMPARE(dlg.height(), 220);

    auto *label = dlg.findChild<QLabel *>(QStringLiteral("label"));
    auto *ok = dlg.findChild<QPushButton *>(QStringLiteral("okBtn"));
    // Spaces in the tag become underscores for the file name: "one line" is saved as
    // askdlg_one_line.
    const QImage img = grabTo(&dlg, QStringLiteral("askdlg_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    const QRect labelRect(label->mapTo(&dlg, QPoint(0, 0)), label->size());
    // the wrapped lines fit the label, the label the painted panel
    const QRect needed = QFontMetrics(label->font())
                             .boundingRect(label->contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, text);
    // The space needed is measured with the same wrapping and alignment in the label's own width,
    // so a line too many shows as a rectangle higher than the label.
    QVERIFY2(label->contentsRect().contains(needed),
             qPrintable(QStringLiteral("%1 x %2 in %3 x %4")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(label->width())
                            .arg(label->height())));
    // Label and panel are both mapped to the dialog, since their own positions are relative to
    // different parents.
    const QRect panel(label->parentWidget()->mapTo(&dlg, QPoint(0, 0)), label->parentWidget()->size());
    QVERIFY(panel.contains(labelRect));
    const QRect ink = inkBounds(img, labelRect);
    QVERIFY(!ink.isNull());
    // Strictly inside: ink touching the first or last column would suggest a line cut at the edge.
    QVERIFY2(ink.left() > labelRect.left() && ink.right() < labelRect.right(),
             qPrintable(QStringLiteral("ink %1..%2, label %3..%4")
                            .arg(ink.left())
                            .arg(ink.right())
                            .arg(labelRect.left())
                            .arg(labelRect.right())));
    const int lineHeight = QFontMetrics(label->font()).height();
    // One and a half line heights separate one line from two: at 20 px the limit is 30, which one
    // line stays under. The 8-character question must stay on one line, texts over 22 characters
    // must wrap.
    QCOMPARE(ink.height() > lineHeight * 3 / 2, text.size() > 22); // wrapped, not cut
    // the buttons stay below the text, inside the dialog
    const QRect okRect(ok->mapTo(&dlg, QPoint(0, 0)), ok->size());
    QVERIFY(okRect.top() > ink.bottom());
    QVERIFY(dlg.rect().contains(okRect));
}

void TestNotice::loadingWidget()
{
    KvLoadingWidget alone;
    QCOMPARE(alone.size(), QSize(167, 167));
    alone.move(50, 50);
    alone.start();
    // Without a parent, start() places the widget at the origin, overriding the move to (50, 50).
    QCOMPARE(alone.pos(), QPoint(0, 0));
    QVERIFY(alone.findChild<QTimer *>()->isActive());
    QCOMPARE(alone.findChild<QTimer *>()->interval(), 100);

    QWidget window;
    window.resize(500, 400);
    window.setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    auto *spinner = new KvLoadingWidget(&window);
    spinner->start();
    // Integer division rounds down: 333 / 2 gives 166 and 233 / 2 gives 116.
    QCOMPARE(spinner->pos(), QPoint((500 - 167) / 2, (400 - 167) / 2));
    QVERIFY(!spinner->isWindow());

    // one turn is nine ticks
    QList<int> angles;
    for (int i = 0; i < 10; ++i) {
        // No event loop runs inside this loop, so the widget's own 100 ms timeouts cannot add
        // steps between the ticks.
        tick(spinner);
        angles << spinner->angle();
    }
    // Each tick adds 40 degrees and a full turn is reported as 0: 320 + 40 = 360 becomes 0, and
    // the tenth tick is back at 40.
    QCOMPARE(angles, (QList<int>{40, 80, 120, 160, 200, 240, 280, 320, 0, 40}));

    // at angle 0: dots at 0, 45, ..., 270 degrees, the eighth place empty
    for (int i = 0; i < 8; ++i)
        tick(spinner);
    // Ten ticks ended at 40; eight more add 320 and complete the turn.
    QCOMPARE(spinner->angle(), 0);
    spinner->raise();
    spinner->show();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage img = grabTo(spinner, QStringLiteral("loading"));
    // The dots lie on a circle of 30 hundredths of the 167 px side, a radius of 50.1 px.
    const double r = 30 * 167 / 100.0;
    // Reads the pixel at an angle on that circle round the centre (83, 83); y grows downwards, so
    // angles run clockwise. At 0 degrees this is pixel (133, 83).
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
    // The timer is made by the first start(), so stop() has to cope with there being none.
    QVERIFY(!w.findChild<QTimer *>());

    w.start();
    QVERIFY(w.isRunning());
    QCOMPARE(w.findChild<QTimer *>()->interval(), 100);
    QList<int> angles;
    for (int i = 0; i < 13; ++i) {
        tick(&w);
        angles << w.angle();
    }
    // Here 360 is kept as a value and the next step gives 30, unlike the loading widget, which
    // returns to 0.
    QCOMPARE(angles, (QList<int>{30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360, 30}));
    w.stop();
    QVERIFY(!w.isRunning());
    w.start();
    // Starting again must not add a second timer, which would double the speed of the turning.
    QCOMPARE(w.findChildren<QTimer *>().size(), 1); // the one timer again

    w.resize(64, 64);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage img = grabTo(&w, QStringLiteral("sending"));
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Counts clearly reddish pixels with wide limits, so smoothed edges and the angle of
            // the picture hardly matter.
            if (c.red() > 180 && c.green() < 160 && c.blue() < 160)
                ++red;
        }
    QVERIFY(red > 20);
}

QTEST_MAIN(TestNotice)
#include "tst_notice.moc"
