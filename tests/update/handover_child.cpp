// Child of tst_updatehandover: downloads a verified package from a server of
// its own (or stages an empty file list) and hands over with runUpdate, which
// may end this process. Prints what it saw on stdout.
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "UpdateMain.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A third value, "changed", takes the same path as "package" and alters the file just before
    // the hand-over.
    const QString mode = app.arguments().value(1);      // "package" or "list"
    const QString program = app.arguments().value(2);   // the package's content
    const QString work = app.arguments().value(3);      // a folder the child may write

    // A modal box runs its own event loop and would wait for a click that nobody makes. The timer
    // keeps firing inside that loop, so the box is printed and closed about 10 ms later.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::printf("box: %s|%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            std::fflush(stdout);
            box->done(0);
        }
    });
    boxCloser.start(10);

    UpdateMain engine;
    engine.setConfigDir(work + "/app");
    if (mode == QLatin1String("list")) {
        engine.settings()->setValue("update/need", 1);
        engine.settings()->setValue("update/isDown", false);
        engine.settings()->sync();
        engine.isUpdateNeeded();
        engine.runUpdate();
        std::printf("still running\n");
        return 0;
    }

    QFile f(program);
    // Each setup step that fails has its own exit code, 2 to 6; the parent expects 0.
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray body = f.readAll();
    FakeHttpServer server;
    if (!server.listen(TestSupport::uniqueLoopbackAddress()))
        return 3;
    // The announced size and MD5 are computed from the very bytes served, so the engine's check of
    // the download can succeed.
    server.route("GET", "/pkg/setup.sh", FakeHttpServer::Reply::text(body, "application/octet-stream"));
    server.route("GET", "/check", FakeHttpServer::Reply::json(
        QStringLiteral(R"({"code":200,"data":{"has_update":true,"update_info":{"url":"%1","app_size":%2,)"
                       R"("app_version_name":"1.2.0","md5":"%3"}}})")
            .arg(server.url("/pkg/setup.sh")).arg(body.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()))
            .toUtf8()));
    bool checked = false, finished = false, ok = false;
    QObject::connect(&engine, &UpdateMain::updateInfo, [&] { checked = true; });
    QObject::connect(&engine, &UpdateMain::downloadFinished, [&](bool r) { finished = true; ok = r; });
    engine.checkNewUpdate("A", "1.0.9", "2", server.url("/check"));
    if (!TestSupport::waitUntil([&] { return checked; }, 10000) || !engine.isPackage())
        return 4;
    engine.onStartDown();
    if (!TestSupport::waitUntil([&] { return finished; }, 20000) || !ok)
        return 5;
    std::printf("verified %s\n", qPrintable(engine.packagePath()));
    // Stdout is a pipe under the test and therefore buffered. Without the flush this line could be
    // lost when runUpdate ends the process.
    std::fflush(stdout);
    // The eight appended bytes leave a valid script, so only a renewed digest check can stop it.
    // The file is closed at the end of the block, before runUpdate looks at it.
    if (mode == QLatin1String("changed")) {
        // Somebody swaps the package between its check and the elevation.
        QFile package(engine.packagePath());
        if (!package.open(QIODevice::WriteOnly | QIODevice::Append))
            return 6;
        package.write("\nexit 0\n");
    }
    engine.runUpdate();
    // Reached only if runUpdate returned, which is what the parent reads from this line.
    std::printf("still running\n");
    return 0;
}
