/*
 * Runs the program inside a test process and works its windows from a timer, reporting progress as
 * lines on stdout. ShellChild::run sets the scenario, the log handler and the end hook, then hands
 * over to ShellMain::run. Every application object built from then on triggers onApplication,
 * which creates a Driver that polls the visible windows. The Driver's members start afresh with
 * each application, while the file-level variables last for the whole process.
 */
#include "ShellChild.h"

#include "AccountConflict.h"
#include "CLog.h"
#include "KvAccountMutext.h"
#include "PassEnd.h"
#include "PublicUtils.h"
#include "ShellMain.h"
#include "ToolBar.h"
#include "ToolBarHelper.h"
#include "ToolBarHolder.h"
#include "UserSession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {
QString g_scenario;
int g_passes = 0;
bool g_loginShown = false;
// Stays true across passes, so a later login window is closed instead of starting the conflict
// again.
bool g_conflictStarted = false;
QString g_restartPath;

// Flushes after every line, because stdout is usually buffered when it goes to a pipe and an
// abrupt exit would lose the rest.
void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void logHandler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    say(QStringLiteral("log ") + msg);
}

// Matches the exact class name, so a subclass with its own Q_OBJECT is not found; null means no
// such window is visible.
QWidget *visibleTopLevel(const char *className)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), className) == 0)
            return w;
    return nullptr;
}

void click(QWidget *root, const char *name)
{
    if (auto *b = root->findChild<QPushButton *>(QLatin1String(name)))
        QTest::mouseClick(b, Qt::LeftButton);
    else
        say(QStringLiteral("missing button %1").arg(QLatin1String(name)));
}

// Plays the teacher: looks at the windows every few milliseconds and acts
// as the scenario says.
class Driver : public QObject
{
public:
    // The application is the parent, so the Driver and its timer end with the pass they belong to.
    explicit Driver(QObject *parent) : QObject(parent)
    {
        connect(&m_timer, &QTimer::timeout, this, &Driver::tick);
        m_timer.start(20);
    }

private:
    void tick()
    {
        // Checked first, so a question is answered before any window behind it is touched. If the
        // dialog is still visible at the next tick, it is reported and clicked again.
        if (QWidget *ask = visibleTopLevel("AskDlg")) {
            const QList<QLabel *> labels = ask->findChildren<QLabel *>();
            for (QLabel *l : labels)
                if (!l->text().isEmpty())
                    say(QStringLiteral("asked ") + l->text());
            click(ask, "okBtn");
            return;
        }
        // After an online login: once the guard watches and the teacher's
        // classes are listed, log out. (The list's request is judged by the
        // test, so the log-out must not come before its answer.)
        if (QWidget *classList = visibleTopLevel("KvRoomListMain")) {
            if (!m_classListSeen) {
                m_classListSeen = true;
                say(QStringLiteral("class list shown"));
            }
            auto *view = classList->findChild<QAbstractItemView *>();
            // A missing view or model counts as zero rows, which simply means waiting for another
            // tick.
            const int listed = view && view->model() ? view->model()->rowCount() : 0;
            if (listed > 0 && !m_classesListed) {
                m_classesListed = true;
                say(QStringLiteral("classes listed %1").arg(listed));
            }
            if (!m_loggedOut && m_classesListed && KvAccountMutext::instance()->isWatching()) {
                // Set before the signal goes out, since its slots may run inside this very call.
                m_loggedOut = true;
                QMetaObject::invokeMethod(classList, "sigLogout");
            }
            return;
        }
        if (g_scenario.startsWith(QLatin1String("offline"))) {
            offline();
            return;
        }
        QWidget *login = visibleTopLevel("LoginWindow");
        if (!login)
            return;
        if (!g_loginShown) {
            g_loginShown = true;
            say(QStringLiteral("login window shown"));
        }
        // One action per Driver; without this the scenario would be replayed at every 20 ms tick.
        if (m_acted)
            return;
        m_acted = true;
        if (g_scenario == QLatin1String("password")) {
            click(login, "btnAccount");
            auto *mobile = login->findChild<QLineEdit *>(QStringLiteral("editMobile"));
            auto *password = login->findChild<QLineEdit *>(QStringLiteral("editPassword"));
            if (!mobile || !password) {
                say(QStringLiteral("missing fields"));
                return;
            }
            QTest::keyClicks(mobile, QStringLiteral("13800000000"));
            QTest::keyClicks(password, QStringLiteral("demo1234"));
            click(login, "btnLogin");
        } else if (g_scenario == QLatin1String("conflict") && !g_conflictStarted) {
            g_conflictStarted = true;
            m_acted = false; // close the window once the conflict has been handled
            // Started from its own event, not from inside tick: Qt does not fire a timer again
            // while its handler is still running, so a nested event loop in handle would otherwise
            // stop the polling.
            QTimer::singleShot(0, [] { AccountConflict::handle(g_restartPath); });
        } else {
            click(login, "btnClose");
        }
    }

    // Offline mode as soon as the local server has been found (the button
    // refuses until then), then the lesson's end the scenario names.
    void offline()
    {
        ToolBar *bar = ToolBarHolder::instance()->toolBar();
        if (bar && bar->isVisible()) {
            if (!m_toolbarSeen) {
                m_toolbarSeen = true;
                say(QStringLiteral("toolbar shown"));
            }
            // The lesson ends once the tablets are in it.
            if (m_lessonEnded || UserSession::instance()->online.isEmpty())
                return;
            m_lessonEnded = true;
            say(QStringLiteral("a tablet joined"));
            if (g_scenario == QLatin1String("offline-classout"))
                bar->helper()->classOut(false);
            else
                bar->helper()->exitClient(0);
            return;
        }
        QWidget *login = visibleTopLevel("LoginWindow");
        // Counts only ticks with a visible login window and clicks on the 1st, 26th, 51st and so
        // on, about every half second at 20 ms a tick.
        if (login && ++m_offlineTicks % 25 == 1)
            click(login, "btnOffline");
    }

    QTimer m_timer;
    bool m_acted = false;
    bool m_lessonEnded = false;
    bool m_toolbarSeen = false;
    bool m_classListSeen = false;
    bool m_classesListed = false;
    bool m_loggedOut = false;
    int m_offlineTicks = 0;
};

// Qt calls this for each application object constructed, so g_passes counts them.
void onApplication()
{
    ++g_passes;
    say(QStringLiteral("pass %1").arg(g_passes));
    new Driver(QCoreApplication::instance());
}
} // namespace

// At global scope: the resource's functions are global.
static void dropStyleSheetResource()
{
    Q_CLEANUP_RESOURCE(shell);
}

// Needs the scenario in argv[2]. The handler, pre-routine and hook must be in place before
// ShellMain::run, or the first pass would go unwatched.
int ShellChild::run(int argc, char **argv)
{
    g_scenario = QString::fromLocal8Bit(argv[2]);
    qInstallMessageHandler(logHandler);
    qAddPreRoutine(onApplication);
    if (g_scenario == QLatin1String("no-style"))
        dropStyleSheetResource();

    // Only reports: it neither exits nor starts restartPath. The bool prints as 1 or 0.
    PassEnd::install([](int status, const QString &restartPath, bool settle) {
        CLog::instance()->flush();
        say(QStringLiteral("end %1 settle=%2 restart=%3").arg(status).arg(settle).arg(restartPath));
    });
    g_restartPath = QString::fromLocal8Bit(argv[0]);

    // The program's own command line: its name, then what follows the scenario.
    QVector<char *> args{argv[0]};
    for (int i = 3; i < argc; ++i)
        args.append(argv[i]);
    // Keeps the argv convention of a closing null, which the count leaves out: with argc 5, args
    // holds the name, two arguments and the null, so 3 is passed.
    args.append(nullptr);
    const int status = ShellMain::run(args.size() - 1, args.data());
    say(QStringLiteral("returned %1 resets=%2 passes=%3").arg(status).arg(ShellMain::loginResets()).arg(g_passes));
    // The program's own status appears only in the line above; the process result is 0 whatever it
    // was.
    return 0;
}
