// The NVENC availability gate. The driver library is loaded once per process,
// so each case runs this program again as a child with its own library path:
// no library, the stub answering an error code, API 8.0 or the version of the
// headers we build with. The packet copy is checked in process.
#include "nvenc.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs one program in two roles. gate() starts this same executable with the variable set, and
// main() then makes a single call in runChild() and exits instead of running the tests. The mode
// goes in through the environment, the result comes back on standard output and the reason on
// standard error. The packet copy and null handle cases need no child.
const char kChildMode[] = "CASTREL_NVENC_CHILD";

// The child: one call, its result on standard output.
int runChild(const char* mode)
{
    // Any other value takes the create branch, so a misspelt mode in the table is not reported
    // here.
    if (!strcmp(mode, "is_supported")) {
        printf("is_supported=%d\n", is_supported() ? 1 : 0);
    } else {
        NvencData* handle = nvenc_create();
        printf("nvenc_create=%s\n", handle ? "handle" : "null");
        nvenc_close(handle);
    }
    fflush(stdout);
    return 0;
}

}  // namespace

class TestNvencGate : public QObject
{
    Q_OBJECT

private slots:
    void gate_data();
    void gate();
    void copyStopsAtFirstPacketThatDoesNotFit_data();
    void copyStopsAtFirstPacketThatDoesNotFit();
    void nullHandle();
};

void TestNvencGate::gate_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("library");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("text");
    const int ours = nvenc_required_version();
    const QString noLibrary = "[nvenc] Error: NVENC library file is not found. Please ensure NV "
                              "driver is installed. \n";
    const QString tooOld = "[nvenc] Error: Current Driver Version does not support this "
                           "NvEncodeAPI version, please upgrade driver";
    QTest::newRow("no library") << "is_supported" << false << 0 << 0 << "is_supported=0"
                                << noLibrary;
    QTest::newRow("error code") << "is_supported" << true << 10 << 0 << "is_supported=0"
                                << "NvEncodeAPIGetMaxSupportedVersion(&version) returned error 10";
    // The version is the major number times 16 plus the minor one, so 8.0 is 8 * 16 + 0 = 128.
    QTest::newRow("version 8.0") << "is_supported" << true << 0 << 8 * 16 << "is_supported=0"
                                 << tooOld;
    // Together with the next row this pins the limit: ours - 1 is refused, ours itself is enough.
    QTest::newRow("one below ours") << "is_supported" << true << 0 << ours - 1
                                    << "is_supported=0" << tooOld;
    QTest::newRow("our headers' version") << "is_supported" << true << 0 << ours
                                          << "is_supported=1" << "";
    QTest::newRow("create, no library") << "create" << false << 0 << 0 << "nvenc_create=null"
                                        << noLibrary;
    QTest::newRow("create, old driver") << "create" << true << 0 << 8 * 16
                                        << "nvenc_create=null" << tooOld;
    // The version passes here, so creation gets beyond the gate and fails at the device step; the
    // different text tells the two failures apart.
    QTest::newRow("create without libcuda.so.1")
        << "create" << true << 0 << ours << "nvenc_create=null"
        << "[nvenc] Error: Failed to create d3d11 device. \n";
}

void TestNvencGate::gate()
{
    QFETCH(QString, mode);
    QFETCH(bool, library);
    QFETCH(int, status);
    QFETCH(int, version);
    QFETCH(QString, result);
    QFETCH(QString, text);
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QString stubDir = QStringLiteral(CASTREL_TEST_BINARY_DIR "/nvenc-stub");
    // Without this check a stub that was not built would show up as a puzzling "library not found"
    // result.
    QVERIFY2(!library || QFile::exists(stubDir + "/libnvidia-encode.so.1"), "stub not built");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildMode, mode);
    // The loader reads this path when a process starts, so it has to be in the child's environment
    // before start().
    env.insert("LD_LIBRARY_PATH", library ? stubDir : empty.path());
    env.insert("NVENC_STUB_STATUS", QString::number(status));
    env.insert("NVENC_STUB_VERSION", QString::number(version));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    // Compared whole once the line end is trimmed, so the child may print nothing else on standard
    // output.
    QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), result);
    const QString err = QString::fromLatin1(child.readAllStandardError());
    if (text.isEmpty())
        QVERIFY2(!err.contains("[nvenc]") && !err.contains("returned error"), qPrintable(err));
    else
        QVERIFY2(err.contains(text), qPrintable(err));
}

void TestNvencGate::copyStopsAtFirstPacketThatDoesNotFit_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("copied");
    QTest::newRow("all fit") << QList<int>{10, 20, 30} << 100 << 60;
    // 10 + 20 = 30 fits, but the last 30 would bring the total to 60, which is not below 60.
    QTest::newRow("total must stay below") << QList<int>{10, 20, 30} << 60 << 30;
    // 10 is taken and 10 + 50 is too much; the 1 would still fit, but taking it would leave a gap
    // in the stream.
    QTest::newRow("a later small one is not taken") << QList<int>{10, 50, 1} << 20 << 10;
    QTest::newRow("first does not fit") << QList<int>{10} << 10 << 0;
    QTest::newRow("no packets") << QList<int>{} << 10 << 0;
}

void TestNvencGate::copyStopsAtFirstPacketThatDoesNotFit()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, capacity);
    QFETCH(int, copied);
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < sizes.size(); ++i)
        packets.emplace_back(size_t(sizes[i]), uint8_t(i + 1));
    // Packets are filled with 1, 2, 3, so 0xee marks untouched bytes. The 8 extra bytes keep the
    // one behind the copied data readable even if the capacity were used up.
    std::vector<uint8_t> out(size_t(capacity) + 8, 0xee);
    QCOMPARE(nvenc_copy_packets(packets, out.data(), capacity), copied);
    // The packets in order, nothing written behind them.
    size_t at = 0;
    for (const auto& p : packets) {
        if (at + p.size() > size_t(copied))
            break;
        QVERIFY(std::equal(p.begin(), p.end(), out.begin() + long(at)));
        at += p.size();
    }
    // Holds only if the returned count ends exactly on a packet boundary.
    QCOMPARE(at, size_t(copied));
    QCOMPARE(out[size_t(copied)], uint8_t(0xee));
}

void TestNvencGate::nullHandle()
{
    NvencData* none = nullptr;
    uint8_t out[16];
    QVERIFY(!nvenc_init(none, NvencConfig{}));
    // Encoding reports failure as -1, because 0 is what the sequence parameter call gives for
    // nothing written.
    QCOMPARE(nvenc_encode_texture(none, nullptr, out, sizeof(out)), -1);
    QCOMPARE(nvenc_encode_handle(none, nullptr, 0, 0, out, sizeof(out)), -1);
    QCOMPARE(nvenc_get_sequence_params(none, out, sizeof(out)), 0);
    QVERIFY(!nvenc_get_device(none));
    QVERIFY(!nvenc_get_texture(none));
    QVERIFY(!nvenc_get_context(none));
    nvenc_close(none);
    QVERIFY(!none);
}

int main(int argc, char** argv)
{
    // Has to come before the tests: a child that went on would run the suite itself and start
    // further children without end.
    if (const char* mode = getenv(kChildMode))
        return runChild(mode);
    QCoreApplication app(argc, argv);
    TestNvencGate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nvencgate.moc"
