#include "CloseLineEdit.h"
#include "FontHelper.h"
#include "PressHoldButton.h"
#include "SpinBox.h"
#include "WidgetGrab.h"

#include <QLineEdit>
#include <QPainterPath>
#include <QPushButton>
#include <QtTest>

// The input widgets as the X server draws them, with the classroom's Chinese
// names. Grabs go to grabs/ in the working folder for a look by eye.
class TestInputLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tagShowsTheNameFromItsStart_data();
    void tagShowsTheNameFromItsStart();
    void spinBoxUnderHostSheet();
};

void TestInputLook::initTestCase()
{
    FontHelper::installApplicationFont();
}

void TestInputLook::tagShowsTheNameFromItsStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elided");
    QTest::newRow("two characters") << QStringLiteral("王五") << false;
    QTest::newRow("four characters") << QStringLiteral("欧阳晓峰") << false;
    QTest::newRow("six characters") << QStringLiteral("慕容欧阳晓峰") << true;
    QTest::newRow("latin name") << QStringLiteral("Alexander Schmidt") << true;
}

void TestInputLook::tagShowsTheNameFromItsStart()
{
    QFETCH(QString, name);
    QFETCH(bool, elided);

    QWidget list;
    list.resize(200, 60);
    auto *tag = new CloseLineEdit(name, QStringLiteral(":/nothing.svg"), &list);
    tag->move(20, 15);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    QCOMPARE(tag->fullText(), name);
    // the room between the 5 px padding (plus QLineEdit's 2 px) and the close button
    const int room = tag->width() - 5 - 25 - 2 * 2;
    const int shownWidth = tag->fontMetrics().horizontalAdvance(tag->text());
    QVERIFY2(shownWidth < room, qPrintable(QStringLiteral("%1 px in %2").arg(shownWidth).arg(room)));
    if (elided) {
        QVERIFY2(tag->text().endsWith(QStringLiteral("…")), qPrintable(tag->text()));
        QVERIFY(tag->text().startsWith(name.left(2)));
        QCOMPARE(tag->toolTip(), name);
    } else {
        QCOMPARE(tag->text(), name);
        QVERIFY(tag->toolTip().isEmpty());
    }

    const QImage img = WidgetGrab::grabTo(&list, QStringLiteral("tag_%1").arg(name));
    const QRect tagRect = tag->geometry();
    const QRect ink = WidgetGrab::inkBounds(img, tagRect.adjusted(2, 2, -2, -2));
    QVERIFY(!ink.isNull());
    // the first character sits at the padding, the text ends before the button
    QVERIFY2(ink.left() - tagRect.left() <= 5 + 2 + 3, qPrintable(QString::number(ink.left() - tagRect.left())));
    QVERIFY(ink.right() < tagRect.left() + tag->closeButton()->x());
}

void TestInputLook::spinBoxUnderHostSheet()
{
    // the same spin box in a plain window and in one whose sheet sets a bare
    // background for everything in it: the buttons and field look the same
    auto build = [](QWidget *host) {
        auto *box = new SpinBox(host);
        box->setupUi(QSize(120, 32), QSize(24, 24), 16);
        box->setRange(1, 10);
        box->move(20, 20);
        return box;
    };
    QWidget plain;
    plain.resize(200, 80);
    SpinBox *reference = build(&plain);
    QWidget host;
    host.resize(200, 80);
    host.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    SpinBox *hosted = build(&host);
    plain.show();
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QImage a = WidgetGrab::grabTo(reference, QStringLiteral("spinbox_plain"));
    const QImage b = WidgetGrab::grabTo(hosted, QStringLiteral("spinbox_hostsheet"));
    // inside the panel's rounded outline (outside it the host's own colour
    // shows, as it should)
    QPainterPath outline;
    outline.addRoundedRect(QRectF(hosted->rect()).adjusted(1.5, 1.5, -1.5, -1.5), 14.5, 14.5);
    int differing = 0;
    for (QWidget *part : {static_cast<QWidget *>(hosted->minusButton()), static_cast<QWidget *>(hosted->plusButton()),
                          static_cast<QWidget *>(hosted->lineEdit())}) {
        const QRect r(part->mapTo(hosted, QPoint(0, 0)), part->size());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (outline.contains(QPointF(x + 0.5, y + 0.5)) && a.pixel(x, y) != b.pixel(x, y))
                    ++differing;
    }
    QCOMPARE(differing, 0);
    // a button's corner, outside its round picture, shows the grey panel
    const QPoint corner = hosted->minusButton()->mapTo(hosted, QPoint(3, 3));
    QCOMPARE(b.pixelColor(corner), QColor(QStringLiteral("#EBEBEB")));
    // and the disabled minus is drawn apart from the enabled plus
    QVERIFY(!hosted->minusButton()->isEnabled());
    QVERIFY(hosted->plusButton()->isEnabled());
    const QPoint minusCentre = hosted->minusButton()->mapTo(hosted, QPoint(12, 6));
    const QPoint plusCentre = hosted->plusButton()->mapTo(hosted, QPoint(12, 6));
    QVERIFY(b.pixelColor(minusCentre) != b.pixelColor(plusCentre));
}

QTEST_MAIN(TestInputLook)
#include "tst_inputlook.moc"
