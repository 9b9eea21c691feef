/*
 * Builds a frameless window whose stack holds a loading page and a web page, and answers the
 * messages the web page sends back. initWebView has to run before loadUrl, since a load without a
 * view only records the address and shows the spinner. loadUrl selects the loading page, and
 * showPage turns to the web page, either on the view's own loadFinished signal in preview mode or
 * on a message through the bridge. Those messages all arrive in slotRcvWebCallBackMsg, which
 * compares the page's origin with m_url before it hands out the user's identity. Closing ends in
 * closeEvent, where m_reportState decides whether the state signal goes out as well.
 */
#include "DataDistributionWeb.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "NcFramelessHelper.h"
#include "PageBridgeScript.h"
#include "PublicUtils.h"
#include "PageLoadWatcher.h"
#include "SendingSvgUI.h"
#include "UrlConfig.h"
#include "UserSession.h"
#include "WebEngineCallBack.h"

namespace {

// toggleMaximised swaps these two sheets. Both select by object name, so the child widgets do not
// take over the image.
const char *const framedBack = "#dataDistributionWebBg{border-image:url(:/ToolbarImage/res/backGround.png);}";
const char *const plainBack = "#dataDistributionWebBg{background-color:#FFFFFF;border-image:none;}";

// The name serves as object name and as selector, so the sheet reaches this button alone. With
// minBtn, minUp and minDown the button shows minUp.svg, and minDown.svg while hovered or pressed.
QPushButton *headerButton(QWidget *parent, const char *name, const QString &up, const QString &down)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(20, 20);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("#%1{border:0px;image:url(:/ToolbarImage/res/%2.svg);}"
                                    "#%1:hover,#%1:pressed{image:url(:/ToolbarImage/res/%3.svg);}")
                         .arg(QLatin1String(name), up, down));
    return b;
}

} // namespace

DataDistributionWeb::DataDistributionWeb(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DataDistributionWeb"));
    // Qt::Window keeps this a top-level window even when a parent is given; the parent then still
    // owns it.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("dataDistributionWebBg"));
    m_background->setAttribute(Qt::WA_StyledBackground);
    m_background->setStyleSheet(QLatin1String(framedBack));
    outer->addWidget(m_background);
    m_backgroundLayout = new QVBoxLayout(m_background);
    m_backgroundLayout->setContentsMargins(15, 15, 15, 14);
    m_backgroundLayout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(15, 8, 10, 9);
    header->setSpacing(12);
    auto *goBack = new QPushButton(m_background);
    goBack->setObjectName(QStringLiteral("goBackBtn"));
    goBack->setFixedSize(13, 15);
    goBack->hide();
    header->addWidget(goBack);
    m_titleLabel = new QLabel(QStringLiteral("教学资源"), m_background);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // setTitle accepts any text; as plain text, markup in a title is shown literally instead of
    // being rendered.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("font-size:16px;font-weight:400;color:#333333;"));
    header->addWidget(m_titleLabel);
    header->addStretch();
    m_minBtn = headerButton(m_background, "minBtn", QStringLiteral("minUp"), QStringLiteral("minDown"));
    m_maxBtn = headerButton(m_background, "maxBtn", QStringLiteral("maxUp"), QStringLiteral("maxDown"));
    // A click flips the checked state by itself, and the sheet below picks the icon from it: maxUp
    // while unchecked, normalUp once checked.
    m_maxBtn->setCheckable(true);
    // setStyleSheet replaces the sheet headerButton gave, so the unchecked rules are repeated
    // here.
    m_maxBtn->setStyleSheet(QStringLiteral(
        "#maxBtn{border:0px;image:url(:/ToolbarImage/res/maxUp.svg);}"
        "#maxBtn:hover,#maxBtn:pressed{image:url(:/ToolbarImage/res/maxDown.svg);}"
        "#maxBtn:checked{image:url(:/ToolbarImage/res/normalUp.svg);}"
        "#maxBtn:checked:hover,#maxBtn:checked:pressed{image:url(:/ToolbarImage/res/normalDown.svg);}"));
    m_closeBtn = headerButton(m_background, "closeBtn", QStringLiteral("closeUp"), QStringLiteral("closeDown"));
    header->addWidget(m_minBtn);
    header->addWidget(m_maxBtn);
    header->addWidget(m_closeBtn);
    auto *headerWidget = new QWidget(m_background);
    headerWidget->setObjectName(QStringLiteral("headerWidget"));
    headerWidget->setAttribute(Qt::WA_StyledBackground);
    headerWidget->setStyleSheet(QStringLiteral("#headerWidget{background-color:#FFFFFF;border-top-left-radius:6px;"
                                               "border-top-right-radius:6px;}"));
    headerWidget->setLayout(header);
    m_backgroundLayout->addWidget(headerWidget);
    auto *line = new QWidget(m_background);
    line->setObjectName(QStringLiteral("line"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("#line{background-color:#E0E0E0;}"));
    m_backgroundLayout->addWidget(line);

    m_stack = new QStackedWidget(m_background);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setStyleSheet(QStringLiteral("#stackedWidget{background-color:#FFFFFF;}"));
    auto *loadPage = new QWidget;
    loadPage->setObjectName(QStringLiteral("loadPage"));
    auto *loadLayout = new QVBoxLayout(loadPage);
    m_spinner = new SendingSvgUI(loadPage);
    m_spinner->setObjectName(QStringLiteral("webLoadingWgt"));
    m_spinner->setMinimumSize(100, 100);
    loadLayout->addStretch();
    loadLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    loadLayout->addStretch();
    // Becomes index 0, the number loadUrl selects; the order of the two addWidget calls on the
    // stack must stay.
    m_stack->addWidget(loadPage);
    auto *webPage = new QWidget;
    webPage->setObjectName(QStringLiteral("webPage"));
    auto *webLayout = new QVBoxLayout(webPage);
    webLayout->setContentsMargins(0, 0, 0, 13);
    m_container = new QWidget(webPage);
    m_container->setObjectName(QStringLiteral("webContainWgt"));
    // Stays empty until initWebView adds the view through container->layout().
    auto *containLayout = new QVBoxLayout(m_container);
    containLayout->setContentsMargins(0, 0, 0, 0);
    webLayout->addWidget(m_container);
    // Becomes index 1, the number showPage selects.
    m_stack->addWidget(webPage);
    m_backgroundLayout->addWidget(m_stack, 1);

    resize(1310, 750);
    m_framelessHelper = new NcFramelessHelper(this);
    m_framelessHelper->attachWidget(this);
    m_framelessHelper->setMovable(true);
    m_framelessHelper->setResizable(false);
    // Lets whatever the background leaves transparent show the desktop behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
}

DataDistributionWeb::~DataDistributionWeb() = default;

// Creates the view, its load watcher and the message receiver once; a second call returns at once.
// The value of m_autoShowOnLoad is read here and decides between preview and bridge, so a later
// change would leave the window half in each mode.
void DataDistributionWeb::initWebView()
{
    if (m_view)
        return;
    m_view = new QWebEngineView(this);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_container->layout()->addWidget(m_view);
    // The watcher gets the loading page's own layout, reached through the spinner's parent. The
    // cast gives null if the spinner is moved to a parent without a box layout.
    m_loadWatch = new PageLoadWatcher(m_view, qobject_cast<QBoxLayout *>(m_spinner->parentWidget()->layout()),
                                      m_spinner, this);
    // A retry takes the full path of loadUrl, so the origin is set again and the spinner restarts.
    connect(m_loadWatch, &PageLoadWatcher::retry, this, [this](const QUrl &url) { loadUrl(url); });
    // A failed load stays on the loading page, which then says so.
    if (m_autoShowOnLoad)
        connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            // In preview mode there is no bridge by which the page could report that it is ready,
            // so the view's signal turns the stack.
            if (ok)
                showPage();
        });
    m_callBack = new WebEngineCallBack(this);
    connect(m_callBack, &WebEngineCallBack::sigSendCallBackMsg, this, &DataDistributionWeb::slotRcvWebCallBackMsg);
    // A link preview shows any page: no origin may reach the bridge there.
    m_callBack->setPage(m_view->page(), QUrl());
    if (m_autoShowOnLoad)
        return;
    auto *channel = new QWebChannel(this);
    // The page-side script built below uses the same name, so both have to change together.
    channel->registerObject(QStringLiteral("kv"), m_callBack);
    m_view->page()->setWebChannel(channel);
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("kv-bridge"));
    // Runs before the page's own scripts and in their world, so what it defines is already there
    // when they start. The channel is set for the main world too.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    // Frames embedded in the page do not get the script.
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(PageBridgeScript::build({{QStringLiteral("kv"), PageBridgeScript::methodNames(m_callBack)}}));
    // Scripts apply to documents created later, one more reason to finish this before loadUrl.
    m_view->page()->scripts().insert(bridge);
}

// The header buttons do nothing until this is called. It must run once only: a second set of
// connections would run toggleMaximised twice per click and so undo it.
void DataDistributionWeb::buildConnect()
{
    connect(m_closeBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(m_minBtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(m_maxBtn, &QPushButton::clicked, this, &DataDistributionWeb::toggleMaximised);
}

// Reads the window state before changing it, then adapts background, margins and dragging to the
// new state. Maximised, the frame image goes and with it the side margins, and the window can no
// longer be dragged.
void DataDistributionWeb::toggleMaximised()
{
    if (isMaximized()) {
        m_background->setStyleSheet(QLatin1String(framedBack));
        m_backgroundLayout->setContentsMargins(15, 15, 15, 23);
        showNormal();
        m_framelessHelper->setMovable(true);
    } else {
        m_background->setStyleSheet(QLatin1String(plainBack));
        m_backgroundLayout->setContentsMargins(0, 0, 0, 10);
        showMaximized();
        m_framelessHelper->setMovable(false);
    }
}

// Starts a load and shows the spinner until showPage is reached. Each call, a retry included,
// emits sigStateChanged(true).
void DataDistributionWeb::loadUrl(const QUrl &url)
{
    // Kept as the reference for onLoadedOrigin, which later compares the page's current address
    // with it.
    m_url = url;
    if (m_view) {
        // Set before the load, so the receiver knows the new origin by the time the page can call.
        // A preview keeps the empty address from initWebView.
        if (!m_autoShowOnLoad)
            m_callBack->setPage(m_view->page(), url);
        m_view->load(url);
    }
    m_stack->setCurrentIndex(0);
    m_spinner->start();
    if (m_loadWatch)
        m_loadWatch->started(url);
    emit sigStateChanged(true);
}

void DataDistributionWeb::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    setWindowTitle(title);
}

QString DataDistributionWeb::titleText() const { return m_titleLabel->text(); }
int DataDistributionWeb::currentPage() const { return m_stack->currentIndex(); }

// Ends the loading state: web page in front, spinner stopped, watcher told of the success.
void DataDistributionWeb::showPage()
{
    m_stack->setCurrentIndex(1);
    m_spinner->stop();
    if (m_loadWatch)
        m_loadWatch->succeeded();
}

// Looks at the address the page has now, which a redirect or a followed link may have changed
// since loadUrl. False without a view.
bool DataDistributionWeb::onLoadedOrigin() const
{
    return m_view && WebEngineCallBack::sameOrigin(m_view->page()->url(), m_url);
}

// Encodes twice, so the page receives one string holding JSON. An info of {"userId":"7"} gives
// kvGetInfo("{\"userId\":\"7\"}"). Quotes and backslashes inside a value are escaped and cannot
// end the literal early.
QString DataDistributionWeb::infoScript(const QJsonObject &info)
{
    const QString json = QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
    // The JSON text as one JSON string literal: ["..."] without its brackets.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact));
    // Drops the first and last character. This relies on the compact form, as the indented one
    // puts line breaks and blanks around the string.
    literal = literal.mid(1, literal.size() - 2);
    return QStringLiteral("kvGetInfo(%1)").arg(literal);
}

// Dispatches on the method name; an unknown name does nothing. Every path returns an empty list,
// and answers to the page go through runJavaScript instead.
QVariantList DataDistributionWeb::slotRcvWebCallBackMsg(const QString &method, const QVariantList &args)
{
    if (method == QLatin1String("loadFinished")) {
        // Comes before the origin check, so a page that moved elsewhere is still shown but gets no
        // identity.
        showPage();
        if (!onLoadedOrigin()) {
            qWarning() << "page left its origin: no identity handed to it";
            return {};
        }
        const UserSession *user = UserSession::instance();
        const QJsonObject info{{QStringLiteral("token"), user->token},
                               {QStringLiteral("subjectId"), user->subjectId},
                               {QStringLiteral("subjectName"), user->subjectName},
                               {QStringLiteral("schoolId"), user->schoolId},
                               {QStringLiteral("userId"), user->user.uuid}};
        qDebug() << "kvGetInfo called in the resource page";
        // Runs asynchronously; nothing here waits for the page to take the data.
        m_view->page()->runJavaScript(infoScript(info));
    } else if (method == QLatin1String("updateFinished")) {
        showPage();
    } else if (method == QLatin1String("teachingResources")) {
        QJsonArray chosen;
        for (const QVariant &arg : args) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(arg.toString().toUtf8(), &error);
            // Each argument is the text of one JSON object. Broken text, arrays and empty objects
            // are skipped and the rest goes on: {"id":1}, [] and {} leave one entry in chosen.
            if (error.error != QJsonParseError::NoError || !doc.isObject() || doc.object().isEmpty()) {
                qWarning() << "json解析出错: " << error.errorString() << "object" << doc.isObject() << "array"
                           << doc.isArray();
                continue;
            }
            chosen.append(doc.object());
        }
        // With no usable entry the window stays open, so the user can choose again.
        if (chosen.isEmpty()) {
            PublicUtils::showFloatTips(QStringLiteral("数据有误，请联系管理员核对"), 2000, this);
            return {};
        }
        // Must precede close(), which runs closeEvent before it returns: that close then emits
        // sigClose without sigStateChanged(false).
        m_reportState = false;
        emit sigSendResource(chosen);
        close();
    } else if (method == QLatin1String("jumpUrl")) {
        // A missing argument or broken JSON ends as an empty address, which the check below
        // refuses.
        const QJsonObject o = QJsonDocument::fromJson(args.value(0).toString().toUtf8()).object();
        QUrl target(o.value(QStringLiteral("url")).toString());
        const QString scheme = target.scheme().toLower();
        // openUrl would pass other schemes, such as file, to whatever program the desktop has
        // registered for them.
        if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            qWarning() << "jumpUrl not opened, only http and https are:" << target.toString().left(200);
            return {};
        }
        // The teacher's token only goes to our own web host.
        if (target.host() == QUrl(WEB_URL).host()) {
            // Encoded here: QUrlQuery leaves a "+" of the token as it is, which
            // the server would read as a blank.
            QUrlQuery query(target);
            // A token a+b is added as a%2Bb. The query starts from the target's own, so its
            // existing items survive setQuery.
            query.addQueryItem(QStringLiteral("key"),
                               QString::fromLatin1(QUrl::toPercentEncoding(UserSession::instance()->token)));
            target.setQuery(query);
        }
        // Opens in the user's default browser, not in this window's view.
        QDesktopServices::openUrl(target);
    } else if (method == QLatin1String("closeWindow")) {
        close();
    }
    return {};
}

// sigClose goes out on every close, after the optional state signal.
void DataDistributionWeb::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (m_reportState)
        emit sigStateChanged(false);
    emit sigClose();
}
