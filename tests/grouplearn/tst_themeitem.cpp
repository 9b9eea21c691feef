// The theme card: its title numerals, the text rule, the limits of its
// attachments and the placeholder id it gives its theme.
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include "PublicUtils.h"
#include "ThemeItem.h"

// Each test builds a ThemeItem on a QListWidgetItem declared just before it, so the row outlives
// the card, and calls the card's init() before touching its widgets. The tests then act on the
// child widgets or on addFiles(), setIndex() and setGroups(), and read the result back from
// labels, files(), themeData() or the row's size hint. Messages meant for the user go to a handler
// installed once in initTestCase() and collect in tips, which init() empties before every test
// function and data row. The expected Chinese strings depend on the translator loaded there.
class TstThemeItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void titles_data();
    void titles();
    void textRule_data();
    void textRule();
    void attachments_data();
    void attachments();
    void tenFilesAskNoMore();
    void removingTheLastFileHidesTheList();
    void themeDataAndPlaceholderId();

private:
    // A file of size bytes (sparse: no blocks written) in the scratch folder.
    QString file(const QString &name, qint64 size = 10);

    // One folder serves the whole run and is deleted with its contents when the test object goes.
    // Files of earlier rows therefore stay on disk, and names have to differ from row to row.
    QTemporaryDir dir;
    // A member and not a local of initTestCase(), because installTranslator() keeps only the
    // pointer and a destroyed translator takes its texts away again.
    QTranslator translator;
    QStringList tips;
};

void TstThemeItem::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // The lambda replaces the floating message with an append to tips, so a test can compare both
    // the wording and the number of messages. The other two arguments are ignored.
    PublicUtils::setFloatTipsHandler([this](const QString &text, int, QWidget *) { tips << text; });
}

void TstThemeItem::init()
{
    tips.clear();
}

QString TstThemeItem::file(const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // WriteOnly empties an existing file of that name, then resize() extends it to the wanted
    // length. If either step fails the result is an empty path.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return QString();
    return path;
}

void TstThemeItem::titles_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QString>("title");
    QTest::newRow("1") << 1 << QStringLiteral("主题一");
    QTest::newRow("9") << 9 << QStringLiteral("主题九");
    // Ten is written without a leading one, 11 and 12 add the unit behind it, and 20 and 24 put
    // the tens digit in front. A plain digit-by-digit conversion would fail from this row on.
    QTest::newRow("10") << 10 << QStringLiteral("主题十");
    QTest::newRow("11") << 11 << QStringLiteral("主题十一");
    QTest::newRow("12") << 12 << QStringLiteral("主题十二");
    QTest::newRow("20") << 20 << QStringLiteral("主题二十");
    QTest::newRow("24") << 24 << QStringLiteral("主题二十四");
}

void TstThemeItem::titles()
{
    QFETCH(int, card);
    QFETCH(QString, title);
    QListWidgetItem row;
    ThemeItem item(&row);
    item.init();
    // Cards count from 1 here but setIndex() takes an index from 0, so card 12 is passed as 11.
    // The second argument allows deletion; only the first card is refused it.
    item.setIndex(card - 1, card > 1);
    QCOMPARE(item.themeLabel->text(), title);
    // isHidden() tells whether the button itself was hidden. The card is not shown in this test,
    // so isVisible() would be false for every row.
    QCOMPARE(item.deleteThemeBtn->isHidden(), card == 1);
}

void TstThemeItem::textRule_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("Enter") << QStringLiteral("第一行\n第二行") << QStringLiteral("第一行第二行");
    QTest::newRow("tab and Enter twice") << QStringLiteral("a\tb\n\nc") << QStringLiteral("abc");
    QTest::newRow("1500 pasted characters") << QString(1500, QLatin1Char('x')) << QString(1000, QLatin1Char('x'));
    // The limit counts characters and includes 1000 itself. This character takes three bytes in
    // UTF-8, so a limit in bytes would cut the text short.
    QTest::newRow("1000 exactly") << QString(1000, QChar(0x4E2D)) << QString(1000, QChar(0x4E2D));
    QTest::newRow("markup stays text") << QStringLiteral("<b>x</b> & y") << QStringLiteral("<b>x</b> & y");
}

void TstThemeItem::textRule()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QListWidgetItem row;
    ThemeItem item(&row);
    item.init();
    QSignalSpy changed(&item, &ThemeItem::sigThemeDataChanged);
    item.textEdit->setPlainText(typed);
    QCOMPARE(item.textEdit->toPlainText(), kept);
    // Only a lower bound is checked, which leaves room for a further signal when the typed text is
    // replaced by its kept form.
    QVERIFY(changed.count() >= 1);
}

void TstThemeItem::attachments_data()
{
    QTest::addColumn<QList<qint64>>("held");   // sizes of the files attached first
    QTest::addColumn<QList<qint64>>("chosen"); // sizes of the files chosen next
    QTest::addColumn<int>("duplicates");       // of the chosen, how many are already held
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("tip");
    // The 64-bit type matters: 3072 * mib is 3221225472, beyond the 2147483647 a 32-bit int can
    // hold. Wrapped to a negative number, such a size would slip under the limit.
    const qint64 mib = 1024 * 1024;
    // Eight held and four chosen make twelve, so the first two of the four are taken, the rest
    // dropped and the tip shown once.
    QTest::newRow("eight plus four") << QList<qint64>{10, 10, 10, 10, 10, 10, 10, 10} << QList<qint64>{10, 10, 10, 10}
                                     << 0 << 10
                                     << QStringLiteral("最多可选10个文件");
    QTest::newRow("a duplicate") << QList<qint64>{10, 10} << QList<qint64>{10, 10} << 1 << 3 << QString();
    // 150 + 60 is 210 MiB, over the limit of 200, so the chosen file is left out and the held one
    // stays. The next row lands on exactly 200 and is accepted.
    QTest::newRow("150 MiB plus 60 MiB") << QList<qint64>{150 * mib} << QList<qint64>{60 * mib} << 0 << 1
                                         << QStringLiteral("文件不可超出200M");
    QTest::newRow("200 MiB exactly") << QList<qint64>{150 * mib} << QList<qint64>{50 * mib} << 0 << 2 << QString();
    QTest::newRow("a 3 GiB file alone") << QList<qint64>{} << QList<qint64>{3072 * mib} << 0 << 0
                                        << QStringLiteral("文件不可超出200M");
}

void TstThemeItem::attachments()
{
    QFETCH(QList<qint64>, held);
    QFETCH(QList<qint64>, chosen);
    QFETCH(int, duplicates);
    QFETCH(int, count);
    QFETCH(QString, tip);
    // The counter goes into every file name, since all rows share one folder and would otherwise
    // rewrite each other's files.
    static int run = 0;
    ++run;
    QStringList first, next;
    for (int i = 0; i < held.size(); ++i)
        first << file(QStringLiteral("r%1-held%2.png").arg(run).arg(i), held.at(i));
    // The duplicates are the first held paths handed over again; the loop after it starts at the
    // same index, so the sizes listed for those places in chosen are not used.
    for (int i = 0; i < duplicates; ++i)
        next << first.at(i);
    for (int i = duplicates; i < chosen.size(); ++i)
        next << file(QStringLiteral("r%1-new%2.pdf").arg(run).arg(i), chosen.at(i));
    QListWidgetItem row;
    ThemeItem item(&row);
    item.init();
    if (!first.isEmpty())
        item.addFiles(first);
    // The held files must fit the limits by themselves, so that any tip found later comes from the
    // second call.
    QVERIFY(tips.isEmpty());
    QSignalSpy changed(&item, &ThemeItem::sigThemeDataChanged);
    item.addFiles(next);
    QCOMPARE(item.files().size(), count);
    QCOMPARE(tips, tip.isEmpty() ? QStringList() : QStringList{tip});
    QCOMPARE(item.files().mid(0, first.size()), first);
    // Rows that add nothing skip this part. For eight plus four the new files are next.mid(0, 2);
    // for the duplicate row they are next.mid(1, 1). One batch gives one signal, however many
    // files it adds.
    if (count > first.size()) {
        QCOMPARE(item.files().mid(first.size()), next.mid(duplicates, count - first.size()));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!item.listView->isHidden());
    }
}

void TstThemeItem::tenFilesAskNoMore()
{
    QListWidgetItem row;
    ThemeItem item(&row);
    item.init();
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << file(QStringLiteral("ten%1.txt").arg(i));
    item.addFiles(ten);
    QVERIFY(tips.isEmpty());
    // No dialog opens: the release returns at once with the tip.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers the release to the widget before returning, so the tip can be compared
    // on the next line.
    QCoreApplication::sendEvent(item.addFileWgt, &release);
    QCOMPARE(tips, QStringList{QStringLiteral("最多可选10个文件")});
    QVERIFY(!PublicUtils::fileDialog);
}

void TstThemeItem::removingTheLastFileHidesTheList()
{
    QListWidgetItem row;
    ThemeItem item(&row);
    item.init();
    item.show();
    const QString one = file(QStringLiteral("one.png"));
    item.addFiles({one});
    QVERIFY(!item.listView->isHidden());
    const int withList = row.sizeHint().height();
    // The delegate's signal is raised by name because itemDelegate() returns only the base class.
    // With sender and receiver in one thread the call is direct, and the checks can follow without
    // waiting.
    QMetaObject::invokeMethod(item.listView->itemDelegate(), "sigRemoveFile", Q_ARG(QString, one));
    QVERIFY(item.files().isEmpty());
    QVERIFY(item.listView->isHidden());
    QVERIFY2(row.sizeHint().height() < withList, qPrintable(QString("%1 %2").arg(row.sizeHint().height()).arg(withList)));
}

void TstThemeItem::themeDataAndPlaceholderId()
{
    QListWidgetItem row;
    ThemeItem item(&row);
    item.init();
    item.setIndex(0, false);
    GroupLearn::ClassGroupSelectStatus cls;
    cls.classId = QStringLiteral("1");
    cls.className = QStringLiteral("七年级一班");
    cls.groups << GroupLearn::GroupSelectItem{QStringLiteral("501"), false}
               << GroupLearn::GroupSelectItem{QStringLiteral("502"), false};
    item.setGroups({cls});
    QVERIFY(item.listView_2->height() > 1);
    item.textEdit->setPlainText(QStringLiteral("讨论 A&B+C"));
    // Both groups were handed in unselected; this one click has to select them, which themeData()
    // shows below as one class with two groups.
    item.selectAllCheckBox->click();

    GroupLearn::ThemeInfo theme;
    QList<GroupLearn::ClassGroupInfo> groups;
    item.themeData(theme, groups);
    QCOMPARE(theme.themeId.size(), 1);
    // The placeholder id is a single character whose code is the card's index. For the first card
    // that is U+0000, so the string has length 1 and is not empty; passing it through a C string
    // would lose it.
    QCOMPARE(theme.themeId.at(0).unicode(), ushort(0));
    QCOMPARE(theme.themeName, QStringLiteral("主题一"));
    QCOMPARE(theme.themeContent, QStringLiteral("讨论 A&B+C"));
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first().groups.size(), 2);

    item.setIndex(11, true);
    // The same theme object is filled a second time, which also checks that the old id is replaced
    // and not appended to.
    item.themeData(theme, groups);
    QCOMPARE(theme.themeId, QString(QChar(11)));
}

QTEST_MAIN(TstThemeItem)
#include "tst_themeitem.moc"
