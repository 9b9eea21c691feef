#pragma once

#include <QByteArray>
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Program-wide helpers. Static functions only; a QObject so that its texts go
// through PublicUtils::tr. Meant for the GUI thread.
class PublicUtils : public QObject
{
    Q_OBJECT

public:
    // Current time in milliseconds since the epoch, as decimal text (message ids).
    static QString currentMsecs();
    // A number from 100000 to 999999 seeded from the current time: the same
    // within one millisecond.
    static int randomId();
    // One of the six default student pictures, chosen by a hash of the name.
    static QString defaultAvatar(const QString &name);
    // Total size of the files; a missing file counts 0.
    static qint64 filesSize(const QStringList &files);

    // IPv4 address of the first connected physical adapter; cached once found.
    static QString localIp();
    // The last dotted part of localIp().
    static QString localIpSuffix();
    // Hardware address ("AA:BB:CC:DD:EE:FF") of the first physical adapter
    // that is up, else of the first other non-loopback link that is up;
    // empty when there is none.
    static QString macAddress();
    // User name from the environment (USERNAME, USER, USERDOMAIN, HOSTNAME, DOMAINNAME).
    static QString userName();
    // Image cache folder (created when missing), with an optional sub-folder.
    static QString imageCacheDir(const QString &sub = QString());

    static QString toBase64(const QString &text);
    static QString fromBase64(const QString &text);

    // login.ini: which account is logged in and whether it is in a lesson.
    // It lies in the folder above the program's folder; where that folder is
    // not writable (an installed program) the same name in the user's config
    // folder stands in. Everything that reads or writes the file uses this path.
    static QString loginIniPath();
    // Points login.ini elsewhere (tests, portable set-ups); empty restores the default.
    static void setLoginIniPath(const QString &path);
    // Fields of the file's last line split at " " (empty parts kept); an empty
    // list when the file cannot be read.
    static QStringList readLoginInfo();
    // Replaces the file's content with account + " " + flag.
    static void writeLoginInfo(const QString &account, const QString &flag);

    // Ends every other process of this program of the same user; returns 1.
    static int killOtherProcess();
    // True when a TCP connection to host:port is made within timeoutMs. The
    // GUI thread keeps delivering events while the probe runs.
    static bool isHostReachable(const QString &host, quint16 port, int timeoutMs);

    // Modal dialog for choosing several existing files; empty when cancelled.
    static QStringList selectFiles(QWidget *parent = nullptr, const QString &caption = QString(),
                                   const QString &dir = QString(), const QString &filter = QString(),
                                   QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());

    // Shows the one floating tip with text for msecs milliseconds over parent
    // (null: a top-level tip centred on the first screen). The tip is a widget
    // of the layers above; they install the handler that draws it, and until
    // then the text only goes to the log.
    static void showFloatTips(const QString &text, int msecs = 2000, QWidget *parent = nullptr);
    using FloatTipsHandler = std::function<void(const QString &text, int msecs, QWidget *parent)>;
    // Replaces the handler of showFloatTips; an empty one removes it.
    static void setFloatTipsHandler(FloatTipsHandler handler);
    // Lays the one dark mask over rect of parent.
    static void showMask(const QRect &rect, QWidget *parent);
    // Removes the mask when there is one.
    static void hideMask();

    static QPointer<QWidget> maskWidget;
    // The dialog selectFiles is running, null when none is open; others may close it.
    static QFileDialog *fileDialog;
    static QByteArray localIpCache;
};
