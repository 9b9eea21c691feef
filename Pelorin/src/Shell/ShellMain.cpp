/*
 * Builds the application, browser context, translators, font and style of a pass, runs the phases
 * through StatusLoop and hands the final status to PassEnd. When checkDpi asks for it, the pass is
 * destroyed and a new one is built; a start refused by the instance rule returns 0 without
 * reaching PassEnd. The order of the steps matters: the application object comes before what
 * depends on it, the instance rule before the stored login is emptied, and the pass's objects are
 * gone before the process ends.
 */
#include "ShellMain.h"

#include "CFloatTipsWidget.h"
#include "ClassSession.h"
#include "CLog.h"
#include "CHelper.h"
#include "FontHelper.h"
#include "PassEnd.h"
#include "PassState.h"
#include "SecretMask.h"
#include "UrlOpener.h"
#include "PublicUtils.h"
#include "QCefConfig.h"
#include "QCefContext.h"
#include "QCefSetting.h"
#include "QtSingleApplication.h"
#include "ShellStatus.h"
#include "SingleInstanceRule.h"
#include "StartUpQuestion.h"
#include "StatusLoop.h"
#include "UpdateProgramDialog.h"
#include "UrlConfig.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include <memory>

using namespace ShellStatus;

namespace {
int g_loginResets = 0;

// Leaves out the program name, so a start with two arguments gives a list of size 2, the size
// LoginPhase asks for before it logs in by itself.
QStringList commandLine(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

QCefConfig browserConfig()
{
    QCefConfig config;
    config.setUserAgent(QStringLiteral("KvCefView"));
    config.setLogLevel(0);
    config.setBridgeObjectName(QStringLiteral("CallBridge"));
    config.setBackgroundColor(Qt::lightGray);
    for (const char *name : {"enable-media-stream", "use-mock-keychain", "allow-file-access-from-files",
                             "disable-spell-checking", "disable-site-isolation-trials",
                             "enable-aggressive-domstorage-flushing"})
        config.addCommandLineSwitch(QLatin1String(name));
    config.addCommandLineSwitchWithValue(QStringLiteral("renderer-process-limit"), QStringLiteral("1"));
    config.addCommandLineSwitchWithValue(QStringLiteral("disable-features"),
                                         QStringLiteral("BlinkGenPropertyTrees,TranslateUI,site-per-process"));
    // Qt builds this folder from the organization and application names, so the function must be
    // called after both are in place.
    config.setCachePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/WebCache"));
    return config;
}

// Current folder and plug-in paths; returns the restart path.
QString setUpFolders(char *argv0)
{
    const QString program = QString::fromLocal8Bit(argv0);
    const int cut = program.lastIndexOf(QLatin1Char('/'));
    // Without a slash cut is -1, and for a program directly in the root it is 0; in both cases the
    // current folder stays as it is for now.
    if (cut > 0)
        QDir::setCurrent(program.left(cut));
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    // addLibraryPath puts a path in front but ignores one already listed, hence the removal first.
    // The program's folder, added last, is searched before Qt's own plug-in folder.
    QCoreApplication::removeLibraryPath(plugins);
    QCoreApplication::addLibraryPath(plugins);
    QCoreApplication::addLibraryPath(QFileInfo(program).absolutePath());
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QCoreApplication::applicationName();
}

// Everything one pass builds, destroyed in the order the end of a pass wants.
struct PassObjects
{
    std::unique_ptr<QtSingleApplication> app;
    std::unique_ptr<QCefConfig> cefConfig;
    // Turns null by itself if the context is destroyed elsewhere, so the delete in the destructor
    // cannot hit it a second time.
    QPointer<QCefContext> cefContext;
    std::unique_ptr<QCefSetting> cefSetting;
    QTranslator *translators[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QFile> styleFile;
    std::unique_ptr<QFont> font;
    std::unique_ptr<QEventLoop> loop;

    // Sets the order by hand instead of leaving it to the members' declaration: the browser
    // context goes before the configuration it was given, and the application goes last. A pass
    // that ended early has null members here, for which delete and reset do nothing.
    ~PassObjects()
    {
        // Deleted here, while the application still exists (a deleteLater
        // would never run: no event loop follows).
        for (QTranslator *&t : translators) {
            delete t;
            t = nullptr;
        }
        loop.reset();
        styleFile.reset();
        settings.reset();
        font.reset();
        cefSetting.reset();
        delete cefContext.data();
        cefConfig.reset();
        app.reset();
    }
};

// The single-instance rules; false when this start must return 0.
bool applyInstanceRule(QtSingleApplication &app, PassState &state)
{
    // The stored login takes part in the decision, so run() may empty it only after this function
    // has returned.
    const QStringList entry = PublicUtils::readLoginInfo();
    const SingleInstanceRule::Action action =
        SingleInstanceRule::decide(app.isRunning(), state.arguments, entry);
    switch (action) {
    case SingleInstanceRule::NormalStart:
        return true;
    case SingleInstanceRule::Leave:
        qInfo() << "another instance runs: this start ends";
        return false;
    case SingleInstanceRule::Ask:
        if (!StartUpQuestion::askNewAccount())
            return false;
        // A confirmed question continues like TakeOver: the other instance is ended and this one
        // logs in.
        break;
    case SingleInstanceRule::TakeOver:
        break;
    }
    PublicUtils::killOtherProcess();
    // The ended instance's lock is free once it is gone.
    if (!app.claim(5000))
        qWarning() << "single instance: the other instance still holds its lock";
    // Reached only when this start replaces another instance, even if the lock was not obtained
    // within the 5000 ms. NormalStart has returned above with the flag still false.
    state.commandLineLoginPending = true;
    return true;
}
} // namespace

QString ShellMain::styleSheetPath()
{
    return QStringLiteral(":/qss/src/resources/qss/skin.qss");
}

// Takes the text up to the first zero byte, or all of it when there is none: the bytes of "a{}", a
// zero and "b" give "a{}".
QString ShellMain::styleSheetFrom(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

int ShellMain::loginResets()
{
    return g_loginResets;
}

// Returns the path of the log it installed, or an empty string when logging stays off. The
// settings must stand outside any group, because childGroups and the keys are relative to the
// current one.
QString ShellMain::setUpLog(QSettings &settings, const QString &appDir)
{
    if (!settings.childGroups().contains(QStringLiteral("Log"))) {
        // A file without the group gets the switch written as off, so that it is there to be
        // turned on for a later start.
        settings.setValue(QStringLiteral("Log/enable"), false);
        settings.sync();
        return QString();
    }
    if (!settings.value(QStringLiteral("Log/enable"), false).toBool())
        return QString();
    const QString path = appDir + QStringLiteral("/logs/")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"))
                         + QStringLiteral(".log");
    CLog::instance()->installLog(path);
    return path;
}

int ShellMain::run(int argc, char **argv)
{
    // Copied before the application object exists, because Qt takes the options it knows out of
    // argc and argv. Each pass gets this same first reading.
    const QStringList arguments = commandLine(argc, argv);
    // login.ini is reset once per process, and only when this process goes on
    // as the only instance: a refused second start must not wipe the entry
    // of a running lesson.
    bool loginResetDone = !arguments.isEmpty();
    // The lesson session keeps a new-version dialog for network changes.
    ClassSession::setUpdateDialogFactory([] { return new UpdateProgramDialog; });

    // Comes round again only through the continue after checkDpi; the other ways out return. State
    // and pass are new each time, while the arguments and loginResetDone carry over.
    for (;;) {
        PassState state;
        state.arguments = arguments;
        QCoreApplication::setOrganizationName(QStringLiteral("sorvano"));
        QGuiApplication::setApplicationDisplayName(QStringLiteral("岚序PAD教学"));

        auto pass = std::make_unique<PassObjects>();
        CHelper::initApp(argv[0]);
        // QtWebEngine shares its GL contexts with the widgets.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        // Constructed after the attribute above, which Qt requires to be set before the
        // application object exists.
        pass->app = std::make_unique<QtSingleApplication>(argc, argv, true);
        QGuiApplication::setApplicationDisplayName(QStringLiteral("岚序PAD教学"));
        FontHelper::installApplicationFont();
        SecretMask::installMessageFilter();
        // The core's notices show through the common floating tip.
        CFloatTipsWidget::installAsFloatTips();

        // The continue ends the scope of pass, so the old application is destroyed before the next
        // is built; Qt allows one at a time.
        if (CHelper::checkDpi()) {
            state.status = NewPass;
            continue; // pass goes, the next one starts over
        }

        // Kept in the pass because the context below receives a plain pointer to it.
        pass->cefConfig = std::make_unique<QCefConfig>(browserConfig());
        pass->cefContext = new QCefContext(pass->app.get(), argc, argv, pass->cefConfig.get());
        pass->cefSetting = std::make_unique<QCefSetting>();
        pass->cefSetting->setPlugins(false);
        pass->cefSetting->setWindowlessFrameRate(60);
        pass->cefSetting->setBackgroundColor(QColor(255, 255, 220, 255));

        // Must be set before the phases run: the class list phase copies it into the account
        // guard's handler, which restarts the program with it.
        state.restartPath = setUpFolders(argv[0]);

        for (QTranslator *&t : pass->translators)
            t = new QTranslator;
        pass->translators[0]->load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm"));
        pass->translators[1]->load(QStringLiteral(":/Translator/src/resources/widgets.qm"));
        // Qt's own dialogs (the file picker, standard buttons) in Chinese too.
        if (!pass->translators[2]->load(CHelper::qtTranslationFile()))
            qWarning() << "Qt's Chinese translation not found:" << CHelper::qtTranslationFile();
        // Qt asks the translator installed last first, so Qt's own file is consulted before the
        // other two. One that failed to load is installed as well and finds no text.
        for (QTranslator *t : pass->translators)
            QCoreApplication::installTranslator(t);

        if (!applyInstanceRule(*pass->app, state))
            return 0;
        // Done by the first pass that gets past the instance rule. With arguments on the command
        // line the flag starts as true and the stored login is kept.
        if (!loginResetDone) {
            PublicUtils::writeLoginInfo(QString(), QString());
            loginResetDone = true;
            ++g_loginResets;
        }

        // The phases close their windows between one loop and the next; with Qt's default, closing
        // the last one could end the application in the middle of a pass.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Starts from the current application font, so that only the family changes and size and
        // weight stay.
        pass->font = std::make_unique<QFont>(QApplication::font());
        pass->font->setFamily(QStringLiteral("Microsoft YaHei"));
        QApplication::setFont(*pass->font);

        const QString appDir = QCoreApplication::applicationDirPath();
        pass->settings = std::make_unique<QSettings>(kvConfigFilePath(), QSettings::IniFormat);
        pass->settings->setIniCodec("UTF-8");
        setUpLog(*pass->settings, appDir);
        // In front of whichever handler writes the log: no token or password
        // reaches a log line; pages open without passing their address to
        // the program's own output.
        SecretMask::installMessageFilter();
        UrlOpener::install();

        pass->styleFile = std::make_unique<QFile>(styleSheetPath());
        if (pass->styleFile->open(QIODevice::ReadOnly))
            pass->app->setStyleSheet(styleSheetFrom(pass->styleFile->readAll()));
        else
            qWarning() << "init stylesheet error!";

        pass->loop = std::make_unique<QEventLoop>();
        // A borrowed pointer: the pass owns the loop, so the phases can use it only until
        // pass.reset() below.
        state.loop = pass->loop.get();
        state.status = StatusLoop(state).run();

        const int status = state.status;
        const QString restartPath = state.restartPath;
        pass.reset(); // the pass's objects are gone before the process ends
        // No application object is left by now, so the settling second in PassEnd::hardExit is
        // slept through instead of processing events. That function ends the process, which means
        // the return below is reached only with a replacement installed in PassEnd.
        PassEnd::finish(status, restartPath, true);
        return status;
    }
}
