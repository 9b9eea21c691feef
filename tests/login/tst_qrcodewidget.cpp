// The QR code widget: what it draws decodes (zbarimg) to the text it was
// given, with whole-pixel modules centred in the square.
#include "QrCodeWidget.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include "SkipUnlessCi.h"

// Renders short texts with QrCodeWidget, grabs the widget as a pixmap and has the external zbarimg
// program read the picture back, so encoding and drawing are checked together. initTestCase()
// looks the program up, and the data rows fix the module size and offset that go with each text
// and widget size. The last test needs no decoder: it inspects the pixels after the text has been
// taken away.
class tst_QrCodeWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decodesToText_data();
    void decodesToText();
    void emptyTextPaintsNothing();

private:
    QTemporaryDir m_dir;
    QString m_zbarimg;
};

void tst_QrCodeWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (m_zbarimg.isEmpty()) {
        SKIP_UNLESS_CI("zbarimg (zbar-tools) is missing");
    }
}

void tst_QrCodeWidget::decodesToText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("moduleSize");
    QTest::addColumn<int>("offset");
    // 208 px: 37 modules (version 5) of 5 px from 12 px; 41 modules of 4 px from 22 px.
    QTest::newRow("1 byte") << "7" << 208 << 5 << 12;
    QTest::newRow("code id, 36 bytes") << "5b0c1f6e-2a3d-4c5b-9e8f-7a6b5c4d3e2f" << 208 << 5 << 12;
    QTest::newRow("60 bytes: still version 5") << QString(60, 'a') << 208 << 5 << 12;
    QTest::newRow("61 bytes: the next version") << QString(61, 'a') << 208 << 4 << 22;
    QTest::newRow("characters beyond ASCII") << QString::fromUtf8("码-ü&#+") << 208 << 5 << 12;
    // Three bytes still take 37 modules. At 3 px they would need 111 px, so 2 px are used: 74 of
    // 101 px, with 13 left before the symbol and 14 after it.
    QTest::newRow("odd widget size") << "odd" << 101 << 2 << 13;
}

void tst_QrCodeWidget::decodesToText()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(int, moduleSize);
    QFETCH(int, offset);

    QrCodeWidget w;
    w.resize(size, size);
    w.setQrStr(text);
    const QPixmap grab = w.grab();
    QCOMPARE(w.moduleSize(), moduleSize);
    QCOMPARE(w.symbolOffset(), offset);

    // A white quiet zone around the grab, as on the login page.
    QImage page(size + 80, size + 80, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.fillRect(QRect(40, 40, size, size), Qt::white);
    p.drawPixmap(40, 40, grab);
    p.end();
    // The data tag becomes part of a file name, so blanks and colons are replaced: "odd widget
    // size" gives qr-odd_widget_size.png.
    const QString file = m_dir.filePath(QString("qr-%1.png").arg(QTest::currentDataTag()).replace(' ', '_').replace(':', '_'));
    QVERIFY(page.save(file));

    QProcess zbar;
    // The order matters: -Sdisable turns off every symbology, then QR codes are turned on again.
    // --raw leaves out the type prefix.
    zbar.start(m_zbarimg, { "--raw", "-q", "-Sdisable", "-Sqrcode.enable", file });
    QVERIFY(zbar.waitForFinished(30000));
    QCOMPARE(zbar.exitCode(), 0);
    QString decoded = QString::fromUtf8(zbar.readAllStandardOutput());
    if (decoded.endsWith('\n'))
        decoded.chop(1);
    QCOMPARE(decoded, text);
}

void tst_QrCodeWidget::emptyTextPaintsNothing()
{
    QrCodeWidget w;
    w.resize(208, 208);
    // A symbol is drawn first, so that the empty text has something to remove.
    w.setQrStr("something");
    w.grab();
    w.setQrStr(QString());
    const QImage img = w.grab().toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            QVERIFY2(qGray(img.pixel(x, y)) > 128, qPrintable(QString("dark pixel at %1,%2").arg(x).arg(y)));
}

QTEST_MAIN(tst_QrCodeWidget)
#include "tst_qrcodewidget.moc"
