#include "ClassGroupModel.h"
#include "GroupLearnController.h"
#include "GroupLearnFixtures.h"
#include "KvPhotoPreviewWidget.h"
#include "PublicUtils.h"
#include "TestSupport.h"

#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace GroupLearn;

class TestGroupLearnController : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        GroupLearnController::instance()->reset();
        // Carries out pending deleteLater() requests at once, so a preview widget released by the
        // reset is gone before the test body starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void metaTypesRegisteredByName_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char *name : {"GroupLearn::ClassGroupInfo", "GroupLearn::ClassGroupSelectStatus",
                                 "GroupLearn::GroupSubmitStatus", "GroupLearn::StudentSubmitResult",
                                 "GroupLearn::ThemeSubmitResult", "GroupLearn::GroupSubmitResult",
                                 "GroupLearn::SubmitCompareInfo"})
            QTest::newRow(name) << QByteArray(name);
    }
    void metaTypesRegisteredByName()
    {
        // The lookup goes by string, so the namespace is part of the name. The names have to
        // resolve once the controller exists, which is why the instance is fetched first.
        QFETCH(QByteArray, name);
        GroupLearnController::instance();
        QVERIFY(QMetaType::type(name) != QMetaType::UnknownType);
    }

    void findGroupName_data()
    {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("members");
        // "g1" also exists in the second class with s4 as its member, so the order of the classes
        // decides the result.
        QTest::newRow("in two classes: first wins") << "g1" << QStringLiteral("第一组") << QStringList{"s1", "s2"};
        QTest::newRow("second class only") << "g3" << QStringLiteral("第三组") << QStringList{};
        QTest::newRow("missing") << "g9" << QString() << QStringList{};
        QTest::newRow("case differs") << "G1" << QString() << QStringList{};
    }
    void findGroupName()
    {
        QFETCH(QString, groupId);
        QFETCH(QString, name);
        QFETCH(QStringList, members);
        auto *c = GroupLearnController::instance();
        c->classGroupModel()->setGroups(twoClassGroups());
        const GroupInfo found = c->findGroupName(groupId);
        QCOMPARE(found.groupName, name);
        QCOMPARE(found.studentIds, members);
    }

    void findThemeMissGivesNullId()
    {
        auto *c = GroupLearnController::instance();
        c->setThemeList({{"7", QStringLiteral("讨论一"), "text", {"a.png"}}});
        QCOMPARE(c->findTheme("7").themeName, QStringLiteral("讨论一"));
        const ThemeInfo miss = c->findTheme("8");
        // A miss must give a null id, which is stricter than an empty one: an id set to "" would
        // fail here. The name and the files only need to be empty.
        QVERIFY(miss.themeId.isNull());
        QVERIFY(miss.themeName.isEmpty());
        QVERIFY(miss.files.isEmpty());
    }

    // The count and the member flags are separate. The calls for group "12" leave a count of 2
    // although only s1 ends up flagged, and the call for "13" matches no row, so s2 stays
    // unflagged.
    void markSubmittedCountsEveryNotice()
    {
        auto *c = GroupLearnController::instance();
        GroupSubmitStatus g;
        g.type = 1;
        g.groupId = "12";
        g.members = {{"s1", false}, {"s2", false}};
        c->setGroupList({{"c1", "A", {g}}});
        c->markSubmitted("12", "s1");
        c->markSubmitted("12", "s1");
        c->markSubmitted("12", "ghost");
        c->markSubmitted("13", "s2");
        const auto row = c->groupList().at(0).groups.at(0);
        QCOMPARE(row.submittedCount, 2);
        QVERIFY(row.members.at(0).submitted);
        QVERIFY(!row.members.at(1).submitted);
    }

    void resetKeepsModelObject()
    {
        auto *c = GroupLearnController::instance();
        // The pointer is kept to prove that reset empties the same model in place. A view that was
        // given this model would otherwise be left with a stale one.
        ClassGroupModel *model = c->classGroupModel();
        c->setGroupMode(1);
        c->setActyGuid("acty");
        model->setGroups(twoClassGroups());
        c->setThemeList({{"1", "t", "", {}}});
        c->setGroupList({{"c1", "A", {}}});
        c->reset();
        QCOMPARE(c->classGroupModel(), model);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(c->groupMode(), 0);
        QVERIFY(c->actyGuid().isEmpty());
        QVERIFY(c->themeList().isEmpty());
        QVERIFY(c->groupList().isEmpty());
    }

    void openFileNotOnDiskShowsTip_data()
    {
        QTest::addColumn<QString>("path");
        // All four paths lead to the same tip: a server address or server path counts as not yet
        // on disk, just like a missing file or an empty string.
        QTest::newRow("empty") << QString();
        QTest::newRow("server URL") << "http://127.0.0.1:9000/group/answer.png";
        QTest::newRow("server path") << "/upload/groupstudy/answer.docx";
        QTest::newRow("missing file") << QDir::tempPath() + "/no-such-answer.png";
    }
    void openFileNotOnDiskShowsTip()
    {
        QFETCH(QString, path);
        QWidget parent;
        QStringList tips;
        QList<QWidget *> parents;
        // The handler holds references to local variables, so it must not outlive this function.
        // It is removed straight after the call and before the checks, because a failing check
        // returns early.
        PublicUtils::setFloatTipsHandler([&](const QString &text, int msecs, QWidget *on) {
            tips << text;
            parents << on;
            QCOMPARE(msecs, 2000);
        });
        GroupLearnController::instance()->openFile(path, &parent);
        PublicUtils::setFloatTipsHandler({});
        QCOMPARE(tips, QStringList{QStringLiteral("文件正在下载中，请稍后再试")});
        // value(0) gives a null pointer when no tip came, so the comparison fails in the normal
        // way instead of reading past the end of the list.
        QCOMPARE(parents.value(0), &parent);
        QVERIFY(!GroupLearnController::instance()->imagePreview());
    }

    void openImagesReusePreviewUntilReset()
    {
        QTemporaryDir dir;
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString a = dir.filePath("a.png"), b = dir.filePath("b.png");
        QVERIFY(img.save(a));
        QVERIFY(img.save(b));
        auto *c = GroupLearnController::instance();
        c->openFile(a, nullptr);
        // A QPointer turns null when its widget is destroyed, which lets the test tell a dropped
        // reference from a real deletion.
        QPointer<KvPhotoPreviewWidget> first = c->imagePreview();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        c->openFile(b, nullptr);
        QCOMPARE(c->imagePreview(), first.data());

        c->reset();
        // The controller must forget the preview at once, while the widget itself only has to be
        // gone after the deferred deletes have been delivered.
        QVERIFY(!c->imagePreview());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        c->openFile(a, nullptr);
        QVERIFY(c->imagePreview());
    }

    // Puts a script named xdg-open first in PATH and lets the controller open a document with it.
    // The script writes down its argument and its scale factor, so the test can see the
    // environment the child process was given.
    void openDocumentWithoutScaleFactor()
    {
        QTemporaryDir bin;
        const QString record = bin.filePath("opened.txt");
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The expansion prints "unset" only when the variable is absent; a variable set to an
        // empty string would give an empty line. Writing to a .tmp file and renaming it means the
        // record appears complete, so the wait below cannot read half of it.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "printf '%s\\n%s\\n' \"$1\" \"${QT_SCALE_FACTOR-unset}\" > '%1.tmp'\n"
                                    "mv '%1.tmp' '%1'\n").arg(record).toUtf8());
        script.close();
        // Without the execute permission the search through PATH would pass over the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // The old PATH stays behind the new folder because the script itself needs mv from it.
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + oldPath);
        qputenv("QT_SCALE_FACTOR", "1.5");

        QTemporaryDir docs;
        const QString doc = docs.filePath(QStringLiteral("小组答案.docx"));
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK");
        f.close();

        GroupLearnController::instance()->openFile(doc, nullptr);
        // The variable may be missing for the child only. This process has to keep its 1.5 after
        // the call.
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.5"));
        qputenv("PATH", oldPath);
        qunsetenv("QT_SCALE_FACTOR");
        QVERIFY(!GroupLearnController::instance()->imagePreview());

        // A file appearing raises no event: a ticking timer lets the wait look again.
        QTimer poll;
        poll.start(20);
        QVERIFY(TestSupport::waitUntil([&] { return QFile::exists(record); }, 10000));
        QFile out(record);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(out.readAll()).split('\n');
        // The script receives a URL. Turning it back into a local path makes the comparison
        // independent of how the Chinese file name was percent-encoded.
        QCOMPARE(QUrl(lines.value(0)).toLocalFile(), doc);
        QCOMPARE(lines.value(1), QStringLiteral("unset"));
    }
};

QTEST_MAIN(TestGroupLearnController)
#include "tst_grouplearncontroller.moc"
