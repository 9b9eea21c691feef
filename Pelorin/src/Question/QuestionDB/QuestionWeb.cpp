/*
 * Shows web pages in a frameless window with its own title bar and carries out the actions those
 * pages send. After construction init() has to run once, as it creates the web view, the bridge
 * object and the button connections. loadUrl() then puts a loading page in front, and the view
 * appears only when the page itself reports "loadFinished". Page actions arrive through the bridge
 * in slotRcvWebCallBackMsg(), which handles the known ones and emits the rest as a signal. The
 * stack of earlier titles links "setBackTitle" with the ways back, and picture downloads return to
 * the GUI thread before they touch the window.
 */
#include "QuestionWeb.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "AwardItem.h"
#include "ClassSession.h"
#include "DownloadLimits.h"
#include "HttpSession.h"
#include "KvEvaluateDlg.h"
#include "KvNetworkManager.h"
#include "KvPhotoPreviewWidget.h"
#include "NcFramelessHelper.h"
#include "PublicUtils.h"
#include "PageLoadWatcher.h"
#include "SendingSvgUI.h"
#include "UrlConfig.h"
#include "UserSession.h"
#include "WebEngineCallBack.h"

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Makes a 20 by 20 title bar button. The two names are the bare names of the normal and hover
// pictures; the path and the ending are added here.
QPushButton *titleButton(const char *name, const QString &up, const QString &down, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(20, 20);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;border-image:url(:/ToolbarImage/res/%1.svg);}"
                                    "QPushButton:hover{border-image:url(:/ToolbarImage/res/%2.svg);}")
                         .arg(up, down));
    return b;
}

// A page action's arguments are the page's: logged and refused when short.
bool enoughArgs(const QString &method, const QVariantList &args, int needed)
{
    // Longer lists pass too, and the surplus is ignored. Handlers may use args.at() without a test
    // of their own only after this check.
    if (args.size() >= needed)
        return true;
    qWarning().noquote() << "page action" << method << "needs" << needed << "arguments, got" << args.size();
    return false;
}

} // namespace

// The form has to come first, since the lines below use its widgets. No web view exists yet:
// m_view and m_loadWatch stay null until init(), which is why several methods test them.
QuestionWeb::QuestionWeb(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    resize(1310, 750);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_frameless = new NcFramelessHelper(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);
    m_frameless->attachWidget(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // There is nothing to go back to until a page sends "setBackTitle".
    goBackBtn->hide();
}

// The preview is created without a parent, so Qt does not delete it together with this window and
// it has to be released here. It is hidden first because deleteLater() takes effect only once the
// event loop runs again.
QuestionWeb::~QuestionWeb()
{
    qDebug() << "QuestionWeb::~QuestionWeb";
    if (m_preview) {
        m_preview->hide();
        m_preview->deleteLater();
    }
}

// Builds the title bar and the stacked widget with the loading page as index 0. initWeb() adds the
// view behind it; loadUrl() and loading() rely on index 0 being the loading page, so nothing may
// be inserted before it.
void QuestionWeb::setupForm()
{
    setObjectName(QStringLiteral("QuestionWeb"));
    setWindowTitle(tr("Online question bank"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    questionWebBg = new QWidget(this);
    questionWebBg->setObjectName(QStringLiteral("questionWebBg"));
    questionWebBg->setStyleSheet(QStringLiteral("#questionWebBg{border-image:url(:/ToolbarImage/res/backGround.png);}"));
    outer->addWidget(questionWebBg);
    auto *v = new QVBoxLayout(questionWebBg);
    // toggleMaximized() sets these margins and the background again when it restores the window,
    // so a change here has to be made there as well.
    v->setContentsMargins(15, 15, 15, 23);
    v->setSpacing(0);

    auto *titleBar = new QWidget(questionWebBg);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setFixedHeight(44);
    titleBar->setStyleSheet(QStringLiteral("#titleBar{background:#FFFFFF;}"));
    auto *row = new QHBoxLayout(titleBar);
    row->setContentsMargins(15, 0, 15, 0);
    goBackBtn = new QPushButton(titleBar);
    goBackBtn->setObjectName(QStringLiteral("goBackBtn"));
    goBackBtn->setFixedSize(13, 15);
    goBackBtn->setCursor(Qt::PointingHandCursor);
    goBackBtn->setStyleSheet(QStringLiteral("QPushButton{border:none;border-image:url(:/ToolbarImage/res/goBackUp.svg);}"
                                            "QPushButton:hover{border-image:url(:/ToolbarImage/res/goBackDown.svg);}"));
    titleLabel = new QLabel(tr("Online question bank"), titleBar);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // Titles can come from a page through "setBackTitle". Without this the label would render text
    // that looks like markup instead of showing it.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    titleTipLabel = new QLabel(titleBar);
    titleTipLabel->setObjectName(QStringLiteral("titleTipLabel"));
    titleTipLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    minBtn = titleButton("minBtn", QStringLiteral("minUp"), QStringLiteral("minDown"), titleBar);
    maxBtn = titleButton("maxBtn", QStringLiteral("maxUp"), QStringLiteral("maxDown"), titleBar);
    maxBtn->setCheckable(true);
    // Replaces the sheet from titleButton(), because this button needs two more pictures for the
    // checked state, which stands for a maximized window.
    maxBtn->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;border-image:url(:/ToolbarImage/res/maxUp.svg);}"
        "QPushButton:hover{border-image:url(:/ToolbarImage/res/maxDown.svg);}"
        "QPushButton:checked{border-image:url(:/ToolbarImage/res/normalUp.svg);}"
        "QPushButton:checked:hover{border-image:url(:/ToolbarImage/res/normalDown.svg);}"));
    closeBtn = titleButton("closeBtn", QStringLiteral("closeUp"), QStringLiteral("closeDown"), titleBar);
    row->addWidget(goBackBtn);
    row->addSpacing(10);
    row->addWidget(titleLabel);
    row->addWidget(titleTipLabel);
    row->addStretch();
    row->addWidget(minBtn);
    row->addSpacing(15);
    row->addWidget(maxBtn);
    row->addSpacing(15);
    row->addWidget(closeBtn);
    v->addWidget(titleBar);
    auto *line = new QWidget(questionWebBg);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#E0E0E0;"));
    v->addWidget(line);

    stackedWidget = new QStackedWidget(questionWebBg);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    auto *page = new QWidget(stackedWidget);
    page->setObjectName(QStringLiteral("page"));
    page->setStyleSheet(QStringLiteral("#page{background:#FFFFFF;}"));
    auto *pv = new QVBoxLayout(page);
    webLoadingWgt = new SendingSvgUI(page);
    webLoadingWgt->setObjectName(QStringLiteral("webLoadingWgt"));
    webLoadingWgt->setFixedSize(100, 100);
    pv->addWidget(webLoadingWgt, 0, Qt::AlignCenter);
    stackedWidget->addWidget(page);
    v->addWidget(stackedWidget, 1);
}

// Must run once, before the first loadUrl(). A second call would add another view and connect the
// buttons twice, so one click on maximize would toggle there and back.
void QuestionWeb::init()
{
    initWeb();
    initConnect();
}

void QuestionWeb::initWeb()
{
    m_view = new QWebEngineView(this);
    m_bridge = new WebEngineCallBack(this);
    // The direct connection runs the slot inside the bridge's emit. A queued one would drop the
    // returned list, which "getNotCommitStudent" depends on.
    connect(m_bridge, &WebEngineCallBack::sigSendCallBackMsg, this, &QuestionWeb::slotRcvWebCallBackMsg,
            Qt::DirectConnection);
    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("kv"), m_bridge);
    m_view->page()->setWebChannel(channel);
    // Only the classroom server's own pages reach the bridge.
    m_bridge->setPage(m_view->page(), QUrl(WEB_URL));
    stackedWidget->addWidget(m_view);
    // The cast works because setupForm() gives the loading page a QVBoxLayout. With a grid or form
    // layout it would yield null.
    m_loadWatch = new PageLoadWatcher(m_view, qobject_cast<QBoxLayout *>(webLoadingWgt->parentWidget()->layout()),
                                      webLoadingWgt, this);
    // A retry takes the same way as a first load, so the address, the loading page and the watcher
    // are all set afresh.
    connect(m_loadWatch, &PageLoadWatcher::retry, this, [this](const QUrl &url) { loadUrl(url); });
}

void QuestionWeb::initConnect()
{
    connect(closeBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(minBtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(maxBtn, &QPushButton::clicked, this, &QuestionWeb::toggleMaximized);
    connect(goBackBtn, &QPushButton::clicked, this, &QuestionWeb::backToSelectQues);
}

// Starts a load and covers the view with the loading page. What takes the cover away is the page's
// own "loadFinished" action, not the engine's load signal, so a page that never sends it stays
// covered.
void QuestionWeb::loadUrl(const QUrl &url)
{
    qInfo() << "QuestionWeb::loadUrl" << url.toString();
    m_url = url;
    if (m_view)
        m_view->load(url);
    stackedWidget->setCurrentIndex(0);
    webLoadingWgt->start();
    if (m_loadWatch)
        m_loadWatch->started(url);
}

// Index 0 alone is not enough: it is also the current page before the first load, when the
// animation has not been started.
bool QuestionWeb::loading() const
{
    return stackedWidget->currentIndex() == 0 && webLoadingWgt->isRunning();
}

void QuestionWeb::setTitle(const QString &text)
{
    titleLabel->setText(text);
    setWindowTitle(text);
}

void QuestionWeb::hideBackButton()
{
    if (m_view)
        goBackBtn->hide();
}

// Undoes one "setBackTitle". With "Bank" showing, a page that sets "Details" puts "Bank" on the
// stack, and this call takes it off and shows it again.
void QuestionWeb::popTitle()
{
    goBackBtn->hide();
    // A page may go back without having set a title: the title stays.
    if (!m_titles.isEmpty())
        setTitle(m_titles.takeLast());
}

// The way back from the title bar button: the page is told by script and the title is restored at
// once, without waiting for an answer. Should the page answer with the same action when the stack
// is already empty, the title stays as it is.
void QuestionWeb::backToSelectQues()
{
    if (m_view)
        m_view->page()->runJavaScript(QStringLiteral("pcCallJs(\"backToSelectQues\")"));
    popTitle();
}

// Switches between the normal and the maximized look. The button moves away from under the
// pointer, so it may get no leave event and would keep its hover picture; clearing the attribute
// and sending a leave by hand resets it.
void QuestionWeb::toggleMaximized()
{
    maxBtn->setAttribute(Qt::WA_UnderMouse, false);
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-4, -4), QPointF(0, 0));
    QCoreApplication::sendEvent(maxBtn, &leave);
    // A call that comes in while a change is still under way is ignored, so the background,
    // margins and window state of the two looks do not mix.
    if (!m_maximizeReady)
        return;
    m_maximizeReady = false;
    if (isMaximized()) {
        questionWebBg->setStyleSheet(QStringLiteral("#questionWebBg{border-image:url(:/ToolbarImage/res/backGround.png);}"));
        questionWebBg->layout()->setContentsMargins(15, 15, 15, 23);
        showNormal();
        m_frameless->setMovable(true);
    } else {
        questionWebBg->setStyleSheet(QStringLiteral("#questionWebBg{background-color:#FFFFFF;border-image:none;}"));
        questionWebBg->layout()->setContentsMargins(0, 0, 0, 10);
        showMaximized();
        // A maximized window must not be dragged by its title bar; the other branch allows it
        // again.
        m_frameless->setMovable(false);
    }
    // A click has already flipped the checkable button, while a direct call of this slot has not.
    // Setting it from the window's real state makes the picture right in both cases.
    maxBtn->setChecked(isMaximized() || windowState().testFlag(Qt::WindowMaximized));
    m_maximizeReady = true;
}

// Runs the action a page asked for. Only "getNotCommitStudent" gives the page data; the other
// actions return an empty list, also when arguments are missing.
QVariantList QuestionWeb::slotRcvWebCallBackMsg(QString method, QVariantList args)
{
    if (method == QLatin1String("loadFinished")) {
        if (m_view)
            stackedWidget->setCurrentWidget(m_view);
        webLoadingWgt->stop();
        if (m_loadWatch)
            m_loadWatch->succeeded();
    } else if (method == QLatin1String("setBackTitle")) {
        if (!enoughArgs(method, args, 1))
            return {};
        // The current title has to be saved before setTitle() overwrites the label it is read
        // from.
        m_titles.append(titleLabel->text());
        goBackBtn->show();
        setTitle(args.at(0).toString());
    } else if (method == QLatin1String("tkzan")) {
        if (!enoughArgs(method, args, 3))
            return {};
        praiseStudents(args);
    } else if (method == QLatin1String("openWebview")) {
        if (!enoughArgs(method, args, 1))
            return {};
        loadUrl(QUrl(args.at(0).toString()));
    } else if (method == QLatin1String("openInBrowser")) {
        if (!enoughArgs(method, args, 1))
            return {};
        const QUrl url = browserUrl(args.at(0).toString(), UserSession::instance()->token);
        if (url.isEmpty())
            qWarning() << "openInBrowser refused, not an http or https address:" << args.at(0).toString();
        else
            QDesktopServices::openUrl(url);
    } else if (method == QLatin1String("previewImg")) {
        if (!enoughArgs(method, args, 1))
            return {};
        previewImage(args.at(0).toString());
    } else if (method == QLatin1String("backToSelectQues")) {
        // Here the page has already gone back by itself, so only the title follows. Calling
        // backToSelectQues() instead would send the command to the page again.
        popTitle();
    } else if (method == QLatin1String("getNotCommitStudent")) {
        return m_notCommitStudents.toVariantList();
    } else {
        QVariantList result;
        // The signal is emitted by name, so its name and argument types are checked only at run
        // time and must be kept in step with the header. The call is direct, which means directly
        // connected receivers are done before the page gets its empty reply.
        QMetaObject::invokeMethod(this, "sigSendWebCallBackMsg", Qt::DirectConnection,
                                  Q_RETURN_ARG(QVariantList, result), Q_ARG(QString, method), Q_ARG(QVariantList, args));
        Q_UNUSED(result)
    }
    return {};
}

QUrl QuestionWeb::browserUrl(const QString &address, const QString &token)
{
    QUrl url(address);
    if (!isWebScheme(url))
        return QUrl();
    if (url.host().compare(QUrl(WEB_URL).host(), Qt::CaseInsensitive) != 0)
        return url; // another host never gets the token
    // QUrlQuery leaves a plus sign as it is, and many servers read that as a space. Encoded
    // beforehand, a token "a+b" goes out as "a%2Bb".
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(token));
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    // With token T, the fragment "/list?id=3" has its mark at 5 and becomes "/list?id=3&key=T",
    // while "/list" becomes "/list?key=T". A fragment without the leading slash is an ordinary
    // anchor and is left alone; the key then goes into the address's query below.
    if (fragment.startsWith(QLatin1Char('/'))) {
        // A hash route reads its own query after the route.
        const int mark = fragment.indexOf(QLatin1Char('?'));
        QUrlQuery query(mark < 0 ? QString() : fragment.mid(mark + 1));
        query.addQueryItem(QStringLiteral("key"), key);
        url.setFragment((mark < 0 ? fragment : fragment.left(mark)) + QLatin1Char('?')
                            + query.toString(QUrl::FullyEncoded),
                        QUrl::TolerantMode);
        return url;
    }
    QUrlQuery query(url.query(QUrl::FullyEncoded));
    query.addQueryItem(QStringLiteral("key"), key);
    url.setQuery(query.toString(QUrl::FullyEncoded), QUrl::TolerantMode);
    return url;
}

// The hash covers the whole address, so two pictures that differ only in their query get different
// files, and the same address gets the same file again. The suffix comes from the path alone:
// "/a/photo.JPG?v=2" ends in "jpg". A missing, long or unusual suffix becomes "img", which keeps
// odd characters out of the file name.
QString QuestionWeb::previewPath(const QUrl &address)
{
    const QByteArray hash = QCryptographicHash::hash(address.toEncoded(), QCryptographicHash::Sha1).toHex();
    QString suffix = QFileInfo(address.path()).suffix().toLower();
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,8}$"));
    if (!plain.match(suffix).hasMatch())
        suffix = QStringLiteral("img");
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Temp/QuestionDB/")
           + QString::fromLatin1(hash) + QLatin1Char('.') + suffix;
}

// Downloads a picture and shows it once it is complete. The download runs in the background, so
// this returns before anything is visible.
void QuestionWeb::previewImage(const QString &address)
{
    const QUrl url(address);
    if (!isWebScheme(url)) {
        qWarning() << "previewImg refused, not an http or https address:" << address;
        return;
    }
    const QString path = previewPath(url);
    QDir().mkpath(QFileInfo(path).path());
    const QPointer<QuestionWeb> self(this); // made here, read on the GUI thread only
    DownloadFileTask task;
    task.url = url.toString(QUrl::FullyEncoded);
    task.filePath = path;
    task.maxBytes = DownloadLimits::maxBytes(DownloadLimits::Picture);
    task.callback = [self, path](const HttpFileResult &result) {
        // A download that failed or did not finish ends here without a preview.
        if (result.status != 200 || !result.finished || result.filePath.isEmpty()
            || (result.bytesSent == -1 && result.bytesTotal == -1))
            return;
        // The callback may run on another thread, so it only posts the rest to the application
        // object's thread. The window is tested there, because it can be gone by the time the
        // download ends.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, path]() {
            if (self)
                self->showPreview(path);
        }, Qt::QueuedConnection);
    };
    KvNetworkManager::instance()->downloadFile(task);
}

// One preview window is made on first use and reused for later pictures, so a new picture replaces
// the one showing.
void QuestionWeb::showPreview(const QString &path)
{
    if (!m_preview)
        m_preview = new KvPhotoPreviewWidget(nullptr);
    m_preview->setImagePath(path);
    m_preview->show();
}

// Expects the answer, the question id and a JSON array of student ids as text, in that order; the
// caller has checked that there are three. The server request and the animation come first and do
// not depend on whether a listed student is found.
void QuestionWeb::praiseStudents(const QVariantList &args)
{
    bool ok = false;
    // An id that is not a number is sent as 0 and does not stop the praise.
    qint64 qid = args.at(1).toLongLong(&ok);
    if (!ok)
        qid = 0;
    const QByteArray body = HttpSession::formBody({{QStringLiteral("actyguid"), m_actyGuid},
                                                   {QStringLiteral("qid"), QString::number(qid)},
                                                   {QStringLiteral("answer"), args.at(0).toString()},
                                                   {QStringLiteral("source"), QString::number(2)}});
    HttpSession::instance()->httpEvaluate(CLASSROOM_URL + CLASSROOM_API + PATH_IMAGEQUES_EVALUATE, body);

    QString picture;
    QString text;
    KvEvaluateDlg::evaluateInfo(6, picture, text);
    PublicUtils::showMask(QRect(15, 15, width() - 30, height() - 30), this);
    auto *award = new AwardItem(this);
    award->move(rect().center() - award->rect().center());
    award->show();
    // The mask lies over the window until the award item is destroyed, so it is the end of that
    // object that uncovers the page.
    connect(award, &QObject::destroyed, this, []() { PublicUtils::hideMask(); });
    award->showAward(QString(), picture, text);

    // Only listed students who are in the lesson: an empty record would make
    // the list as long as the class and praise everybody.
    QList<KvMqtt::Student> students;
    // Text that is not a JSON array gives an empty array, which ends at the check for an empty
    // list below.
    const QJsonArray ids = QJsonDocument::fromJson(args.at(2).toString().toLocal8Bit()).array();
    for (const QJsonValue &id : ids) {
        const KvMqtt::Student s = UserSession::instance()->findOnlineStudent(id.toString());
        if (!s.uuid.isEmpty())
            students.append(s);
    }
    if (students.isEmpty()) {
        qInfo() << "tkzan: none of the listed students is in the lesson" << args.at(2).toString();
        return;
    }
    UserSession::instance()->evaluate(3, students, ClassSession::instance()->classIds(), 6);
}

// The back button is hidden so that a window shown again does not start with it. The signal comes
// last, when the window has finished its own part.
void QuestionWeb::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    goBackBtn->hide();
    emit sigClose();
}
