// The line that the message handler builds for each message.
#include "LogMessageHandler.h"

#include <QtTest>

// Feeds a table of messages to formatLogLine() and compares each whole line, from the tag to the
// closing CR LF. A row holds the message type, the source place, the text and the expected line;
// format() rebuilds the Qt message context from it and passes a fixed time, so the result doesn't
// depend on when the test runs. The rows cover the tags, missing source details, the conversion to
// UTF-8 and the two message filters.
class TestLogLine : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
};

void TestLogLine::format_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // null: the message is not logged

    // Must match the time set in format(): 8:05:09 and 4 milliseconds, with the milliseconds
    // padded to three digits.
    const QString stamp = QStringLiteral("[2024-01-31 08:05:09-004]");
    // A null file or function becomes a null QByteArray, which format() can tell from an empty one
    // and turn back into a null pointer.
    auto row = [&](const char *name, QtMsgType type, const char *file, int line,
                   const char *function, const QString &text, const QString &expected) {
        QTest::newRow(name) << int(type) << QByteArray(file) << line << QByteArray(function)
                            << text << expected;
    };

    row("warning", QtWarningMsg, "main.cpp", 12, "int main(int,char **)", QStringLiteral("disk full"),
        QStringLiteral("[Warning]") + stamp + QStringLiteral("[main.cpp][12][int main(int,char **)]disk full\r\n"));
    row("debug", QtDebugMsg, "a.cpp", 1, "f", QStringLiteral("x"),
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[a.cpp][1][f]x\r\n"));
    row("critical", QtCriticalMsg, "a.cpp", 2, "f", QStringLiteral("x"),
        QStringLiteral("[Critical]") + stamp + QStringLiteral("[a.cpp][2][f]x\r\n"));
    row("fatal", QtFatalMsg, "a.cpp", 3, "f", QStringLiteral("x"),
        QStringLiteral("[Fatal]") + stamp + QStringLiteral("[a.cpp][3][f]x\r\n"));
    row("info has no tag", QtInfoMsg, "file", 3, "f", QStringLiteral("x"),
        stamp + QStringLiteral("[file][3][f]x\r\n"));
    // An empty text still makes a line; only the filters suppress one.
    row("empty text", QtDebugMsg, "a.cpp", 7, "g", QString(),
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[a.cpp][7][g]\r\n"));
    row("no file or function", QtDebugMsg, nullptr, 0, nullptr, QStringLiteral("y"),
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[][0][]y\r\n"));
    row("text with brackets and non-latin", QtDebugMsg, "b.cpp", 9, "h", QStringLiteral("[x] 日志"),
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[b.cpp][9][h][x] 日志\r\n"));

    // The text goes to UTF-8 as QString::toUtf8 writes it, eight units at a
    // time while they are ASCII: non-ASCII at every place of such a block.
    const QString mixed = QStringLiteral("abcdefg\u00e9hijklmnop\u65e5\u5fd7qrstuvw\U0001F600xyz");
    row("non-latin across blocks", QtDebugMsg, "b.cpp", 9, "h", mixed,
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[b.cpp][9][h]") + mixed + QStringLiteral("\r\n"));
    QString lone = QStringLiteral("a");
    lone += QChar(0xd800);
    lone += QStringLiteral("b");
    lone += QChar(0xdc00);
    lone += QStringLiteral("c");
    lone += QChar(0xd83d);
    row("lone surrogates become question marks", QtDebugMsg, "b.cpp", 9, "h", lone,
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[b.cpp][9][h]a?b?c?\r\n"));
    // The bytes e6 97 a5 are U+65E5 in UTF-8, so the file and function names are expected to be
    // read as UTF-8. A hex digit right after \xa5 would be taken into the escape.
    row("non-latin file and function", QtDebugMsg, "\xe6\x97\xa5.cpp", 9, "void \xe6\x97\xa5()", QStringLiteral("x"),
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[\u65e5.cpp][9][void \u65e5()]x\r\n"));
    row("negative line", QtDebugMsg, "a.cpp", -3, "f", QStringLiteral("x"),
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[a.cpp][-3][f]x\r\n"));

    const QString png = QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile");
    // This filter applies to warnings only; the next row sends the same text as debug and it is
    // kept.
    row("libpng warning dropped", QtWarningMsg, "a.cpp", 1, "f", png, QString());
    row("libpng as debug kept", QtDebugMsg, "a.cpp", 1, "f", png,
        QStringLiteral("[Debug]") + stamp + QStringLiteral("[a.cpp][1][f]") + png + QStringLiteral("\r\n"));
    row("libpng match is case-sensitive", QtWarningMsg, "a.cpp", 1, "f", QStringLiteral("LIBPNG"),
        QStringLiteral("[Warning]") + stamp + QStringLiteral("[a.cpp][1][f]LIBPNG\r\n"));
    const QString hint = QStringLiteral("QPainter::setRenderHint: Painter must be active");
    // Unlike the libpng filter, this one ignores the type. It looks anywhere in the text, but not
    // in the function name, as the last two rows show.
    row("render hint dropped as debug", QtDebugMsg, "a.cpp", 1, "f", hint, QString());
    row("render hint dropped as critical", QtCriticalMsg, "a.cpp", 1, "f", hint, QString());
    row("render hint dropped as info", QtInfoMsg, "a.cpp", 1, "f", hint, QString());
    row("render hint inside a longer text dropped", QtDebugMsg, "a.cpp", 1, "f",
        QStringLiteral("\u65e5 x ") + hint + QStringLiteral(" y"), QString());
    row("render hint in the function name kept", QtDebugMsg, "a.cpp", 1, "QPainter::setRenderHint",
        QStringLiteral("x"), QStringLiteral("[Debug]") + stamp + QStringLiteral("[a.cpp][1][QPainter::setRenderHint]x\r\n"));
}

void TestLogLine::format()
{
    QFETCH(int, type);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QByteArray, function);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    // The context stores bare pointers, so file and function must stay alive until formatLogLine()
    // has returned.
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line,
                                     function.isNull() ? nullptr : function.constData(), "default");
    const QDateTime now(QDate(2024, 1, 31), QTime(8, 5, 9, 4));
    const QString got = formatLogLine(QtMsgType(type), context, text, now);
    // QCOMPARE treats a null and an empty QString as equal, so the null that means "not logged"
    // needs a check of its own.
    QCOMPARE(got.isNull(), expected.isNull());
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestLogLine)
#include "tst_logline.moc"
