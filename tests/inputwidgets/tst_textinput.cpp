/*
 * Drives real instances of the text edit, the closable line edit, the icon button and the combo
 * box, and compares text, geometry, colours and signals with fixed expectations. Two of the tests
 * are table driven: Qt Test runs the slot ending in _data first, then calls its partner once per
 * row, and the partner fetches the columns by name. The picture test draws its own one-colour SVG
 * files, so a single pixel of a grab tells which picture is showing. Widgets are locals of each
 * test, so no state passes from one to the next.
 */
#include "BkIconButton.h"
#include "CTextEdit.h"
#include "CloseLineEdit.h"
#include "StyledComboBox.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns the path of the new file, or an empty string if it can't be opened. The file is closed
// when f goes out of scope, so its content is on disk before a caller loads the path.
QString writeSvg(const QTemporaryDir &dir, const QString &name, const QString &colour)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"28\" height=\"28\">"
                           "<rect width=\"28\" height=\"28\" fill=\"%1\"/></svg>")
                .arg(colour)
                .toUtf8());
    return path;
}

// Renders the widget off screen and reads the middle pixel. The centre is taken from the image
// size rather than the widget size, so it holds on scaled displays too. Building the QColor from a
// QRgb drops alpha, which lets the result equal plain opaque colours.
QColor centreColour(QWidget *w)
{
    const QImage img = w->grab().toImage();
    return QColor(img.pixel(img.width() / 2, img.height() / 2));
}

// Delivery is synchronous, so the widget has handled the event when this returns. Hover types need
// a real QHoverEvent because receivers cast to that class to read the positions.
void sendEvent(QWidget *w, QEvent::Type type)
{
    if (type == QEvent::HoverEnter || type == QEvent::HoverMove || type == QEvent::HoverLeave) {
        QHoverEvent e(type, QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(type);
        QApplication::sendEvent(w, &e);
    }
}

} // namespace

class TestTextInput : public QObject
{
    Q_OBJECT
private slots:
    void textEditLimit_data();
    void textEditLimit();
    void textEditMaxLengthShowsZero();
    void textEditCounterPlacement();

    void closeLineEdit();

    void iconButtonPictures_data();
    void iconButtonPictures();
    void iconButtonClicksReachOuterButton();

    void comboBox();
};

void TestTextInput::textEditLimit_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCursor");
    QTest::addColumn<QString>("counter");

    const QString a495(495, QLatin1Char('a'));
    const QString paste = QStringLiteral("0123456789ABCDEFGHIJ");
    // Chinese characters count as one each here: 2 present plus 2 inserted gives 4/500.
    QTest::newRow("within the limit") << 500 << QStringLiteral("反馈") << 2 << QStringLiteral("内容")
                                      << QStringLiteral("反馈内容") << 4 << "4/500";
    QTest::newRow("exactly at the limit") << 500 << a495 << 495 << QStringLiteral("12345") << a495 + "12345"
                                          << 500 << "500/500";
    // 495 + 20 = 515 is 15 over the limit, so the last 15 pasted characters go and "01234" stays.
    QTest::newRow("paste 20 at max-5 keeps 5") << 500 << a495 << 495 << paste << a495 + "01234" << 500
                                               << "500/500";
    // The insert gives "abcdXYZWefgh", 12 characters with the cursor at 8. The 2 too many are
    // taken from just before the cursor, so "ZW" goes, the old tail "efgh" survives and the cursor
    // ends at 6.
    QTest::newRow("paste in the middle cuts what ends at the cursor")
        << 10 << QStringLiteral("abcdefgh") << 4 << QStringLiteral("XYZW") << QStringLiteral("abcdXYefgh") << 6
        << "10/10";
    QTest::newRow("small limit, typing past it") << 3 << QStringLiteral("你好吗") << 3 << QStringLiteral("?")
                                                 << QStringLiteral("你好吗") << 3 << "3/3";
}

void TestTextInput::textEditLimit()
{
    QFETCH(int, max);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, inserted);
    QFETCH(QString, expected);
    QFETCH(int, expectedCursor);
    QFETCH(QString, counter);

    CTextEdit edit;
    // The limit goes in before the text, because setting it puts the counter back to zero and only
    // a later text change counts again.
    edit.setMaxLength(max);
    edit.setPlainText(before);
    QTextCursor c = edit.textCursor();
    c.setPosition(cursor);
    // textCursor() hands out a copy, so moving it has no effect on the editor until it is set
    // back.
    edit.setTextCursor(c);

    edit.insertPlainText(inserted); // what a paste does
    QCOMPARE(edit.toPlainText(), expected);
    QCOMPARE(edit.textCursor().position(), expectedCursor);
    QCOMPARE(edit.counterLabel()->text(), counter);
}

void TestTextInput::textEditMaxLengthShowsZero()
{
    CTextEdit edit;
    QCOMPARE(edit.counterLabel()->text(), QStringLiteral("0/500"));
    edit.setPlainText(QStringLiteral("已有内容"));
    QCOMPARE(edit.counterLabel()->text(), QStringLiteral("4/500"));
    edit.setMaxLength(120);
    // A new limit shows 0 even though four characters are still in the editor. The next edit
    // recounts the whole text, hence 5/120 after one more character.
    QCOMPARE(edit.counterLabel()->text(), QStringLiteral("0/120"));
    edit.insertPlainText(QStringLiteral("!"));
    QCOMPARE(edit.counterLabel()->text(), QStringLiteral("5/120"));

    // text set from code with the cursor at the start: the overflow is cut
    // from the end rather than from a position before the text
    edit.setPlainText(QString(130, QLatin1Char('x')) + QStringLiteral("END"));
    // 133 characters against a limit of 120 leaves 13 to cut: "END" and the last ten x.
    QCOMPARE(edit.toPlainText(), QString(120, QLatin1Char('x')));
    QCOMPARE(edit.counterLabel()->text(), QStringLiteral("120/120"));
}

void TestTextInput::textEditCounterPlacement()
{
    CTextEdit hidden;
    hidden.resize(300, 150);
    hidden.show();
    // The counter stays hidden in a shown editor unless showCounter is set, which the second
    // editor does before it is shown.
    QVERIFY(!hidden.counterLabel()->isVisible());

    CTextEdit edit;
    edit.showCounter = true;
    edit.resize(300, 150);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QVERIFY(edit.counterLabel()->isVisible());
    // The 100 by 26 label sits 10 px from the right edge and 2 px from the bottom, so at (190,
    // 122) in this editor.
    QCOMPARE(edit.counterLabel()->geometry(), QRect(300 - 100 - 10, 150 - 26 - 2, 100, 26));
}

void TestTextInput::closeLineEdit()
{
    CloseLineEdit tag(QStringLiteral("王五"), QStringLiteral(":/nothing.svg"));
    tag.setData(QStringLiteral("stu-3"));
    tag.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tag));
    QCOMPARE(tag.size(), QSize(110, 30));

    QTest::keyClicks(&tag, QStringLiteral("abc"));
    QTest::keyClick(&tag, Qt::Key_Backspace);
    // Neither typing nor backspace may change the text: the field is a label with a close button.
    QCOMPARE(tag.text(), QStringLiteral("王五"));

    QSignalSpy closed(&tag, &CloseLineEdit::closeLineEdit);
    QVERIFY(tag.closeButton()->isVisible());
    // QRect::right() is x + width - 1, so a button flush with the edge of the 110 px field ends at
    // 109.
    QCOMPARE(tag.closeButton()->geometry().right(), tag.width() - 1);
    QCOMPARE(tag.textMargins().right(), 25);
    QTest::mouseClick(tag.closeButton(), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    // The data set by the owner must outlive the close click, so that a receiver of the signal can
    // still ask which entry was closed.
    QCOMPARE(tag.data(), QStringLiteral("stu-3"));
}

void TestTextInput::iconButtonPictures_data()
{
    QTest::addColumn<bool>("hoverEnabled");
    QTest::addColumn<bool>("withDisabledPath");
    QTest::addColumn<QColor>("idle");
    QTest::addColumn<QColor>("hovered");
    QTest::addColumn<QColor>("disabled");

    const QColor red(0xff, 0, 0), green(0, 0xff, 0), blue(0, 0, 0xff);
    QTest::newRow("hover on") << true << true << red << green << blue;
    // With hover off the button keeps its idle red under the pointer, while the disabled picture
    // still applies.
    QTest::newRow("hover off") << false << true << red << red << blue;
    // Without a disabled picture the idle one stays, so red is expected again.
    QTest::newRow("no disabled picture") << true << false << red << green << red;
}

void TestTextInput::iconButtonPictures()
{
    QFETCH(bool, hoverEnabled);
    QFETCH(bool, withDisabledPath);
    QFETCH(QColor, idle);
    QFETCH(QColor, hovered);
    QFETCH(QColor, disabled);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString normal = writeSvg(dir, "normal.svg", "#ff0000");
    const QString hover = writeSvg(dir, "hover.svg", "#00ff00");
    const QString off = withDisabledPath ? writeSvg(dir, "off.svg", "#0000ff") : QString();

    BkIconButton button;
    button.hoverEnabled = hoverEnabled;
    button.iconButton()->setFixedSize(28, 28);
    button.setIconPaths(normal, hover, off);
    button.resize(120, 40);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // Vertically the picture is centred: (40 - 28) / 2 = 6.
    QCOMPARE(button.iconButton()->pos(), QPoint(32, 6));

    QCOMPARE(centreColour(button.iconButton()), idle);
    sendEvent(&button, QEvent::HoverEnter);
    QCOMPARE(centreColour(button.iconButton()), hovered);
    // A move inside the button must keep the hover picture, not toggle it back.
    sendEvent(&button, QEvent::HoverMove);
    QCOMPARE(centreColour(button.iconButton()), hovered);
    sendEvent(&button, QEvent::HoverLeave);
    QCOMPARE(centreColour(button.iconButton()), idle);

    button.setEnabled(false);
    button.iconButton()->setEnabled(false); // owners disable both
    QCOMPARE(centreColour(button.iconButton()), disabled);
}

void TestTextInput::iconButtonClicksReachOuterButton()
{
    BkIconButton button;
    button.iconOffset = 0;
    button.setCheckable(true);
    button.iconButton()->setFixedSize(28, 28);
    button.resize(100, 40);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QCOMPARE(button.iconButton()->pos(), QPoint(0, 6));

    QSignalSpy clicked(&button, &QPushButton::clicked);
    // a click right on the picture is the outer button's click
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.iconButton()->geometry().center());
    QCOMPARE(clicked.count(), 1);
    QVERIFY(button.isChecked());
    // The inner button mirrors the checked state of the outer one in both directions, whether a
    // click or code changes it.
    QVERIFY(button.iconButton()->isChecked());
    button.setChecked(false);
    QVERIFY(!button.iconButton()->isChecked());
}

void TestTextInput::comboBox()
{
    // the class filters style their items: 28 px high rows in the popup list
    const QString style = QStringLiteral("QComboBox QAbstractItemView::item{min-height:28px;}");
    StyledComboBox box;
    box.setStyleSheet(style);
    box.addItems({QStringLiteral("全部"), QStringLiteral("一班")});
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The shadow flag belongs to the popup's own top-level window, which is reached through the
    // view.
    QVERIFY(box.view()->window()->windowFlags() & Qt::NoDropShadowWindowHint);
    QVERIFY2(box.view()->sizeHintForRow(0) >= 28, qPrintable(QString::number(box.view()->sizeHintForRow(0))));
    // Style sheet rules for ::item, such as the row height above, take effect only with a styled
    // delegate, not with the combo box's default one.
    QVERIFY(qobject_cast<QStyledItemDelegate *>(box.itemDelegate()));
}

QTEST_MAIN(TestTextInput)
#include "tst_textinput.moc"
