/*
 * Checks which font face draws Chinese text, first by the families the shaper picks for a sample,
 * then by where the ink of a colon lies in a grabbed image. The set-up slot installs the
 * application font before either test, and the family check compares with the name FontHelper
 * gives. One slot builds a widget or a font per data row and reads back its final font; the other
 * measures the program's font beside a Japanese face as a control.
 */
#include "AskDlg.h"
#include "CFloatTipsWidget.h"
#include "CloseLineEdit.h"
#include "FontHelper.h"
#include "Toast.h"
#include "WidgetGrab.h"

#include <QtTest>
#include <QLabel>
#include <QLineEdit>

// Runs under a C locale, a Debian default: the program's Chinese texts must
// still take the simplified-Chinese shapes, which the start-up's font set-up
// decides. Grabs go to grabs/ in the working folder for a look by eye.
class TestChineseGlyphs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void widgetsShapeInSimplifiedFace_data();
    void widgetsShapeInSimplifiedFace();
    void colonDrawnInSimplifiedForm();
};

namespace {

// 直 and 骨 have one code point each but different Chinese and Japanese shapes, so the face chosen
// matters for them.
const QString kSample = QStringLiteral("时间：直骨门");

// Horizontal centre of the ink of a grabbed "：" as a fraction of its advance.
double colonInkCentre(QLabel *label, const QString &name)
{
    label->setText(QStringLiteral("："));
    // Black on white gives the ink measuring full contrast, and the sheet names no font, so the
    // caller's font stays.
    label->setStyleSheet(QStringLiteral("background:#FFFFFF;color:#000000;"));
    label->adjustSize();
    label->show();
    // The -1 lies outside both ranges accepted later, so a window that is not exposed in time
    // fails the test.
    if (!QTest::qWaitForWindowExposed(label))
        return -1;
    const QImage img = WidgetGrab::grabTo(label, name);
    const QRect ink = WidgetGrab::inkBounds(img, img.rect());
    const int advance = label->fontMetrics().horizontalAdvance(label->text());
    const int textLeft = label->contentsRect().left() + (label->contentsRect().width() - advance) / 2;
    // Dividing by the advance removes the font size: ink centred 16 px into a 64 px advance gives
    // 0.25, at 32 px 0.5.
    return (ink.center().x() - textLeft) / double(advance);
}

} // namespace

void TestChineseGlyphs::initTestCase()
{
    // A Chinese locale could lead font matching to the right face unaided, which would prove
    // nothing about the set-up.
    QVERIFY2(qgetenv("LANG") == "C.UTF-8", "this test runs under LANG=C.UTF-8");
    FontHelper::installApplicationFont();
    // QFontInfo names the face really matched, where QFont would repeat the family asked for.
    QCOMPARE(QFontInfo(QGuiApplication::font()).family(), FontHelper::cjkFamily());
}

void TestChineseGlyphs::widgetsShapeInSimplifiedFace_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("plain label") << "label";
    QTest::newRow("sheet with a size only") << "sized";
    QTest::newRow("sheet naming a Windows face") << "yahei";
    QTest::newRow("plain font of the default family") << "default family";
    QTest::newRow("floating tip") << "tip";
    QTest::newRow("tag") << "tag";
    QTest::newRow("toast") << "toast";
    QTest::newRow("question dialog") << "ask";
}

void TestChineseGlyphs::widgetsShapeInSimplifiedFace()
{
    QFETCH(QString, what);

    QWidget owner;
    QWidget *shaped = nullptr;
    QFont font;
    if (what == QLatin1String("label")) {
        shaped = new QLabel(kSample, &owner);
    } else if (what == QLatin1String("sized")) {
        shaped = new QLabel(kSample, &owner);
        shaped->setStyleSheet(QStringLiteral("font-size:14px;"));
    } else if (what == QLatin1String("yahei")) {
        shaped = new QLabel(kSample, &owner);
        shaped->setStyleSheet(QStringLiteral("font-family: 微软雅黑; font-size: 12px;"));
    } else if (what == QLatin1String("default family")) {
        // No widget in this row: the font goes to the shaper as it is, without polishing.
        font = QFont(QStringLiteral("Sans Serif"));
    } else if (what == QLatin1String("tip")) {
        auto *tip = new CFloatTipsWidget(&owner);
        tip->showTips(kSample, 3000);
        shaped = tip->findChild<QLabel *>(QStringLiteral("labelTips"));
    } else if (what == QLatin1String("tag")) {
        shaped = new CloseLineEdit(kSample, QStringLiteral(":/nothing.svg"), &owner);
    } else if (what == QLatin1String("toast")) {
        auto *toast = new Toast(&owner);
        toast->showTip(kSample, 0, nullptr);
        shaped = toast->findChild<QLabel *>(QStringLiteral("tlToast"));
    } else if (what == QLatin1String("ask")) {
        auto *dlg = new AskDlg(&owner);
        dlg->setInfo(kSample);
        shaped = dlg->findChild<QLabel *>(QStringLiteral("label"));
    }
    if (shaped) {
        // A style sheet's font reaches a widget when it is polished; before that, font() could
        // miss the size or family the sheet sets.
        shaped->ensurePolished();
        font = shaped->font();
    }
    const QStringList families = WidgetGrab::shapingFamilies(font, kSample);
    // An empty list would skip the loop below and pass unchecked.
    QVERIFY(!families.isEmpty());
    for (const QString &family : families)
        QVERIFY2(family.compare(FontHelper::cjkFamily(), Qt::CaseInsensitive) == 0,
                 qPrintable(families.join(QLatin1Char(','))));
}

void TestChineseGlyphs::colonDrawnInSimplifiedForm()
{
    // the simplified form sits at the left of its square, the Japanese one
    // in the middle: the face that draws the colon shows in the grab
    QLabel ours;
    QFont big = ours.font();
    big.setPixelSize(64);
    ours.setFont(big);
    const double oursCentre = colonInkCentre(&ours, QStringLiteral("colon_program"));

    QLabel japanese;
    QFont jp(QStringLiteral("Noto Sans CJK JP"));
    jp.setPixelSize(64);
    japanese.setFont(jp);
    const double japaneseCentre = colonInkCentre(&japanese, QStringLiteral("colon_japanese"));

    qInfo() << "ink centre of the colon: program" << oursCentre << "Japanese face" << japaneseCentre;
    // The control comes first: if the Japanese face is absent and a face with a left-hand colon
    // replaces it, the comparison means nothing and stops here.
    QVERIFY2(japaneseCentre > 0.4 && japaneseCentre < 0.6, "the Japanese face centres the colon");
    QVERIFY2(oursCentre > 0 && oursCentre < 0.35, qPrintable(QString::number(oursCentre)));
}

QTEST_MAIN(TestChineseGlyphs)
#include "tst_chineseglyphs.moc"
