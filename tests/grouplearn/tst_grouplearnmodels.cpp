#include <QtTest>
class TestGroupLearnModels : public QObject { Q_OBJECT };
QTEST_MAIN(TestGroupLearnModels)
#include "tst_grouplearnmodels.moc"
