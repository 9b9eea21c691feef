// The notices of the login window on a real X server: the notes of an
// installed update, the notice with a web address and the painted border.
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

#include "CHelper.h"
#include "FontHelper.h"
#include "KvBorderShadow.h"
#include "LoginAskDlg.h"
#include "LoginSettings.h"
#include "LoginTestSupport.h"
#include "LoginWindow.h"
#include "UpdateContextDlg.h"

using namespace LoginTestSupport;

// Catches what QDesktopServices would hand to a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Grows with each opened address; a test that compares it clears it first.
    QList<QUrl> urls;
public slots:
    // Has to be a slot taking one QUrl: setUrlHandler is given the name "open" as text and finds
    // it through the meta-object.
    void open(const QUrl &url) { urls << url; }
};

// Each test builds its own dialog or widget; the notes tests share one file on disk, so each of
// them first brings that file into the state it needs.
class TestLoginNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void updateNotes_data();
    void updateNotes();
    void notesShownOnceByTheLoginWindow();
    void askButtons_data();
    void askButtons();
    void addressOpensAndAccepts();
    void ringAlphas();
    void ringsByPixel();
    void secondShadowReplacesFirst();

private:
    // A member, because QDesktopServices keeps a plain pointer to it from initTestCase until
    // cleanupTestCase.
    UrlCatcher catcher;
};

void TestLoginNotice::initTestCase()
{
    FontHelper::installSubstitutes();
    QVERIFY(CHelper::installTranslators());
    // One level above XDG_DATA_HOME, so that variable must be set before this runs.
    setLoginConfigFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/../KvConfig.ini"));
    // Both schemes are caught, so a click on an address starts no browser on the test machine.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDir().mkpath(QFileInfo(UpdateContextDlg::contextFilePath()).absolutePath());
}

void TestLoginNotice::cleanupTestCase()
{
    // The handlers go before the catcher is destroyed with the test object, or QDesktopServices
    // would be left with a dangling pointer.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// Each entry of "keys" becomes one line of the file's Default group. "version" and "notes" are
// compared only in rows with "shown" set, so the other rows leave them empty.
void TestLoginNotice::updateNotes_data()
{
    QTest::addColumn<QStringList>("keys"); // "version=notes"; empty list: no file
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("notes");

    QTest::newRow("no file") << QStringList() << false << "" << "";
    QTest::newRow("same release, other build") << QStringList{"1.0.9.3=修复了<b>投屏</b>卡顿"} << true << "1.0.9.3"
                                               << "修复了<b>投屏</b>卡顿";
    QTest::newRow("older release") << QStringList{"1.0.8.0=old"} << false << "" << "";
    // The older entry in front must neither suppress the notes nor be the one displayed.
    QTest::newRow("last key counts") << QStringList{"1.0.8.0=old", "1.0.9.0=新版"} << true << "1.0.9.0" << "新版";
    QTest::newRow("two parts only") << QStringList{"1.0=short"} << false << "" << "";
    // "=" has nothing before the sign, so updateNotes() stores no key and the group stays empty.
    QTest::newRow("empty group") << QStringList{"="} << false << "" << "";
}

// Writes the file a row describes, lets the dialog read it, then checks what is displayed and what
// became of the file.
void TestLoginNotice::updateNotes()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, shown);
    QFETCH(QString, version);
    QFETCH(QString, notes);
    const QString path = UpdateContextDlg::contextFilePath();
    QFile::remove(path);
    if (!keys.isEmpty()) {
        QSettings s(path, QSettings::IniFormat);
        // Without a codec, Qt 5 writes the Chinese notes as \x escapes; with it they stand in the
        // file as UTF-8.
        s.setIniCodec("UTF-8");
        s.beginGroup(QStringLiteral("Default"));
        for (const QString &kv : keys) {
            const QString key = kv.section(QLatin1Char('='), 0, 0);
            if (!key.isEmpty())
                s.setValue(key, kv.section(QLatin1Char('='), 1));
        }
        s.setValue(QStringLiteral("placeholder"), 1); // the group exists even when empty
        s.remove(QStringLiteral("placeholder"));
        s.endGroup();
        // Forces the write now, since the next check and the dialog both go by the file on disk.
        s.sync();
        // With no key left, QSettings may or may not write a file, so the "=" row accepts both.
        QVERIFY(QFile::exists(path) || keys == QStringList{"="});
    }
    QWidget parent;
    parent.show();
    // On the heap, because closing the dialog deletes it; in rows where it is not closed, the
    // parent deletes it.
    auto *dlg = new UpdateContextDlg(&parent);
    dlg->initUI();
    dlg->showContext();
    QCOMPARE(dlg->hasContent(), shown);
    QCOMPARE(dlg->isVisible(), shown);
    // Shown notes use up the file, while notes that don't qualify leave it: "older release"
    // expects it to exist still. "no file" and "=" expect none afterwards.
    QCOMPARE(QFile::exists(path), !shown && !keys.isEmpty() && keys != QStringList{"="});
    if (shown) {
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("verLabel"))->text(), QStringLiteral("更新至") + version);
        QCOMPARE(dlg->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText(), notes);
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("labelTitle"))->text(), QStringLiteral("更新内容"));
        QCOMPARE(dlg->findChild<QPushButton *>(QStringLiteral("btnOk"))->text(), QStringLiteral("我知道了"));
        QVERIFY(dlg->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dlg->windowModality(), Qt::ApplicationModal);
        QDir().mkpath(QStringLiteral("grabs"));
        dlg->grab().save(QStringLiteral("grabs/update_notes.png"));
        // Closing deletes it.
        QPointer<UpdateContextDlg> guard(dlg);
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
        // The deletion may need a turn of the event loop, so the pointer is polled instead of
        // checked once.
        QTRY_VERIFY(guard.isNull());
    }
}

// The first show of the window consumes the file, so a second show of the same window has nothing
// left to display.
void TestLoginNotice::notesShownOnceByTheLoginWindow()
{
    const QString path = UpdateContextDlg::contextFilePath();
    {
        // The inner scope matters: the QSettings destructor writes the file before the window
        // looks for it.
        QSettings s(path, QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("Default/1.0.9.1"), QStringLiteral("notes"));
    }
    LoginWindow window;
    // Counts visible dialogs instead of children, because the window also creates one when there
    // are no notes.
    auto visibleNotes = [&window] {
        int n = 0;
        for (UpdateContextDlg *d : window.findChildren<UpdateContextDlg *>())
            n += d->isVisible() ? 1 : 0;
        return n;
    };
    window.show();
    QTRY_COMPARE(visibleNotes(), 1);
    QVERIFY(!QFile::exists(path));
    // findChildren returns a list of its own, so closing dialogs does not disturb the loop.
    for (UpdateContextDlg *d : window.findChildren<UpdateContextDlg *>())
        d->close();
    QTRY_COMPARE(visibleNotes(), 0);
    window.hide();
    window.show();
    // The second show makes a notice too, with nothing to show.
    QTRY_COMPARE(window.findChildren<UpdateContextDlg *>().size(), 1);
    // The single child is the new, invisible dialog; the closed one has been deleted by now.
    QCOMPARE(visibleNotes(), 0);
}

// An empty text means that the button is hidden; the four rows cover each combination.
void TestLoginNotice::askButtons_data()
{
    QTest::addColumn<QString>("okText");
    QTest::addColumn<QString>("cancelText");
    QTest::newRow("both") << "知道了" << "取消";
    QTest::newRow("no cancel") << "知道了" << "";
    QTest::newRow("no ok") << "" << "再看看";
    QTest::newRow("none") << "" << "";
}

void TestLoginNotice::askButtons()
{
    QFETCH(QString, okText);
    QFETCH(QString, cancelText);
    LoginAskDlg dlg;
    dlg.setNotice(QStringLiteral("请前往璇澈教育平台登录"), QStringLiteral("http://edu.example.test/"), okText, cancelText);
    // The organization login test expects this same size of the notice, so the grab shows it as
    // users see it.
    dlg.setFixedSize(380, 241);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto *ok = dlg.findChild<QPushButton *>(QStringLiteral("okBtn"));
    auto *cancel = dlg.findChild<QPushButton *>(QStringLiteral("cancelBtn"));
    // isVisible() is true only once the dialog itself is shown, hence the check after show().
    QCOMPARE(ok->isVisible(), !okText.isEmpty());
    QCOMPARE(cancel->isVisible(), !cancelText.isEmpty());
    if (!okText.isEmpty())
        QCOMPARE(ok->text(), okText);
    if (!cancelText.isEmpty())
        QCOMPARE(cancel->text(), cancelText);
    QCOMPARE(dlg.findChild<QLabel *>(QStringLiteral("label_3"))->text(), QStringLiteral("网址:"));
    QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
    // True for the "both" row alone, so the picture is written once and there is a cancel button
    // to click.
    if (!okText.isEmpty() && !cancelText.isEmpty()) {
        QDir().mkpath(QStringLiteral("grabs"));
        dlg.grab().save(QStringLiteral("grabs/login_ask.png"));
        QSignalSpy rejected(&dlg, &QDialog::rejected);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(rejected.size(), 1);
    }
}

void TestLoginNotice::addressOpensAndAccepts()
{
    catcher.urls.clear();
    LoginAskDlg dlg;
    dlg.setNotice(QStringLiteral("请前往璇澈教育平台登录"), QStringLiteral("http://edu.example.test/login"),
                  QStringLiteral("知道了"), QString());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("addressBtn")), Qt::LeftButton);
    // The handler runs within the click on the same thread, so no wait is needed. Comparing the
    // whole list also catches a second opening.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("http://edu.example.test/login"))});
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void TestLoginNotice::ringAlphas()
{
    // The values fit 150 - 50 * sqrt(i) cut to a whole number: ring 2 gives 79.3, so 79, and ring
    // 9 gives 0.
    const QList<int> expected{150, 100, 79, 63, 50, 38, 27, 17, 8, 0};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(KvBorderShadow::ringAlpha(i), expected.at(i));
}

void TestLoginNotice::ringsByPixel()
{
    // A widget that paints nothing itself: what is drawn is the shadow.
    QWidget widget;
    // Both attributes keep the widget's background out of the picture, so any alpha found comes
    // from the shadow.
    widget.setAttribute(Qt::WA_TranslucentBackground);
    widget.setAttribute(Qt::WA_NoSystemBackground);
    widget.resize(200, 120);
    auto *shadow = new KvBorderShadow();
    shadow->install(&widget);
    // The shadow was made without a parent; install() hands it to the widget, which then deletes
    // it.
    QCOMPARE(shadow->parent(), &widget);
    QImage img(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and render() paints over what is there, so it has to be
    // cleared first.
    img.fill(Qt::transparent);
    widget.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    QDir().mkpath(QStringLiteral("grabs"));
    img.save(QStringLiteral("grabs/border_shadow.png"));

    // Down the middle of the top edge ring i is a one-pixel line on row
    // 10 - i; antialiased, each line covers half of the row above and half of
    // its own, so row r shows rings 10 - r and 9 - r at half strength each.
    const int x = 100;
    // Alpha / 255 is the opacity, and half of that is alpha / 510: ring 0 gives 150 / 510 = 0.294.
    // Indexes outside 0 to 9 count as no ring, which covers the rows at both ends.
    auto half = [](int ring) { return ring >= 0 && ring < 10 ? KvBorderShadow::ringAlpha(ring) / 510.0 : 0.0; };
    for (int r = 0; r <= 12; ++r) {
        // Two layers painted over each other let through the product of what each lets through.
        // Row 9 has rings 1 and 0: 1 - 0.804 * 0.706 = 0.433, times 255 is 110. Row 10 has ring 0
        // alone: 75.
        const int expected = qRound(255 * (1 - (1 - half(10 - r)) * (1 - half(9 - r))));
        // Two steps of tolerance absorb the rounding of 8-bit blending.
        QVERIFY2(qAbs(qAlpha(img.pixel(x, r)) - expected) <= 2,
                 qPrintable(QStringLiteral("row %1: %2, expected %3").arg(r).arg(qAlpha(img.pixel(x, r))).arg(expected)));
    }
    // The outermost row is clear, and so is the inside.
    QCOMPARE(qAlpha(img.pixel(x, 0)), 0);
    QCOMPARE(qAlpha(img.pixel(100, 60)), 0);
    // The ring colour is light grey.
    const QColor ring = QColor::fromRgba(img.pixel(x, 10));
    // Equal channels mean grey; the tolerance is for the rounding when pixel() undoes the
    // premultiplied alpha.
    QVERIFY(qAbs(ring.red() - ring.green()) <= 2 && qAbs(ring.green() - ring.blue()) <= 2);
}

void TestLoginNotice::secondShadowReplacesFirst()
{
    QWidget widget;
    // A QPointer turns null when the object is deleted, which is how the replacement is noticed.
    QPointer<KvBorderShadow> first = new KvBorderShadow();
    first->install(&widget);
    auto *second = new KvBorderShadow(&widget);
    second->install(&widget);
    // The widget's property names the shadow in force, and it must already point to the second one
    // when install() returns.
    QCOMPARE(widget.property("CustomBorderShadow").value<QObject *>(), static_cast<QObject *>(second));
    QTRY_VERIFY(first.isNull());
}

int main(int argc, char **argv)
{
    // Comes before QApplication and the tests, so that no path is worked out from the user's own
    // data folder.
    LoginTestSupport::usePrivateDataFolder();
    QApplication app(argc, argv);
    TestLoginNotice tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_loginnotice.moc"
